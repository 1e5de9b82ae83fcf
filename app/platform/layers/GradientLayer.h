#pragma once

#include "app/platform/layers/Layer.h"

#include <QColor>

#include <memory>
#include <vector>

namespace corvinelle::layers {

// A layer filled with a radial gradient (the vignette): centred at startPoint (unit
// coordinates of the bounds, y up), an ellipse whose radii are |endPoint - startPoint| times
// the bounds' width and height. Colours are interpolated premultiplied between the locations
// (spread evenly when none are given); the last colour extends beyond the ellipse.
//
// Threads: main thread only.
class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> create(std::string name = {});

    std::vector<QColor> colors;
    std::vector<double> locations;
    imaging::PointD startPoint{0.5, 0.5};
    imaging::PointD endPoint{1.0, 1.0};

protected:
    explicit GradientLayer(std::string name) : Layer(std::move(name)) {}
    GradientLayer(const GradientLayer&) = default;
    std::shared_ptr<Layer> cloneNode() const override;
};

}  // namespace corvinelle::layers
