#pragma once

#include "app/platform/layers/Layer.h"

#include <QImage>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace corvinelle::layers {

// One kind of particle an emitter gives birth to. Ranges spread a value evenly on both sides
// of it per particle; speeds change it per second of the particle's age. Angles are radians in
// the emitter's own space (y down when the layer is geometryFlipped).
struct EmitterCell {
    std::string name;
    QImage contents;  // drawn at its pixel size in points, times the particle's scale
    double birthRate = 0.0;  // particles per second
    double lifetime = 0.0, lifetimeRange = 0.0;
    double emissionLongitude = 0.0, emissionRange = 0.0;  // the cone is longitude +- range / 2
    double velocity = 0.0, velocityRange = 0.0;
    double xAcceleration = 0.0, yAcceleration = 0.0;
    double scale = 1.0, scaleRange = 0.0, scaleSpeed = 0.0;
    double spin = 0.0, spinRange = 0.0;  // radians per second
    double red = 1.0, green = 1.0, blue = 1.0, alpha = 1.0;
    double redRange = 0.0, greenRange = 0.0, blueRange = 0.0, alphaRange = 0.0, alphaSpeed = 0.0;
};

// One living particle at one host time, in the emitter's space.
struct Particle {
    const EmitterCell* cell = nullptr;
    imaging::PointD position;
    double scale = 1.0;
    double rotation = 0.0;
    double red = 1.0, green = 1.0, blue = 1.0, alpha = 1.0;
};

// A particle emitter drawn additively: particles leave a rectangle (emitterPosition its
// centre, emitterSize its size) in the layer's sublayer space.
//
// Every change carries the host time it takes effect at, and the particles at any host time
// are a closed form of those changes: births fall at start + k / rate within each stretch of
// constant rate, and each particle's random draws hash (seed, stretch, k). So a frame shows the
// same particles whatever frames came before it, at any frame rate.
//
// Threads: main thread only.
class EmitterLayer : public Layer {
public:
    static std::shared_ptr<EmitterLayer> create(std::string name = {});

    imaging::PointD emitterPosition;
    imaging::SizeD emitterSize;
    double birthRate = 1.0;  // multiplies every cell's rate
    std::uint64_t seed = 0;

    // Replaces the cells from host time h on; the particles of the old cells are gone.
    void setCells(std::vector<EmitterCell> cells, double h);
    // From host time h on, the named cell is born at `rate`; particles born before live on.
    void setCellBirthRate(const std::string& name, double rate, double h);

    const std::vector<EmitterCell>& cells() const { return cells_; }
    std::vector<Particle> particlesAt(double h) const;
    // Whether a particle lives at h or may still be born after it.
    bool isActive(double h) const;

protected:
    std::shared_ptr<Layer> cloneNode() const override;

private:
    explicit EmitterLayer(std::string name) : Layer(std::move(name)) {}
    EmitterLayer(const EmitterLayer&) = default;

    // A stretch of one cell's births at one rate.
    struct Stretch {
        std::size_t cell;
        double start;
        double end = std::numeric_limits<double>::infinity();
        double rate;
    };
    std::vector<EmitterCell> cells_;
    std::vector<Stretch> stretches_;
};

}  // namespace corvinelle::layers
