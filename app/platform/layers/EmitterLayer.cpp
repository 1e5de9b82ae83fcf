/*
 * Computes an emitter's living particles directly from a list of birth stretches, with no
 * simulation state carried between frames. The setters edit that list: a rate change closes a
 * cell's open stretch and appends a new one, while new cells start the list afresh. particlesAt()
 * then works out which birth numbers can still be alive, reseeds the draws for each and evaluates
 * its motion at its age. A stretch's place in the list feeds the seed, so reordering or erasing
 * stretches would change particles already in flight.
 */
#include "app/platform/layers/EmitterLayer.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::layers {

namespace {

// Births a stretch may hold at most; a larger rate times duration is cut there.
constexpr double kMaxBirthsPerStretch = 100000.0;

std::uint64_t mixBits(std::uint64_t z) {  // splitmix64's finaliser
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The particle's random draws in order, each in -1...1.
class Draws {
public:
    // Mixing between the inputs keeps their roles apart, so stretch 1, birth 2 does not simply
    // share a seed with stretch 2, birth 1.
    Draws(std::uint64_t seed, std::uint64_t stretch, std::uint64_t k)
        : state_(mixBits(mixBits(mixBits(seed) ^ stretch) ^ k)) {}
    double next() {
        state_ = mixBits(state_);
        // The top 53 bits fit a double exactly, giving 0 up to but excluding 1, then -1 up to but
        // excluding 1.
        return double(state_ >> 11) * 0x1.0p-53 * 2.0 - 1.0;
    }

private:
    std::uint64_t state_;
};

double unit(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

std::shared_ptr<EmitterLayer> EmitterLayer::create(std::string name) {
    // std::make_shared could not reach the private constructor.
    return std::shared_ptr<EmitterLayer>(new EmitterLayer(std::move(name)));
}

std::shared_ptr<Layer> EmitterLayer::cloneNode() const {
    return std::shared_ptr<EmitterLayer>(new EmitterLayer(*this));
}

void EmitterLayer::setCells(std::vector<EmitterCell> cells, double h) {
    cells_ = std::move(cells);
    stretches_.clear();
    for (std::size_t i = 0; i < cells_.size(); ++i) stretches_.push_back({i, h, std::numeric_limits<double>::infinity(), cells_[i].birthRate});
}

void EmitterLayer::setCellBirthRate(const std::string& name, double rate, double h) {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (cells_[i].name != name) continue;
        cells_[i].birthRate = rate;
        // A stretch starting after h is closed at its own start, which leaves it empty but keeps
        // its index.
        for (auto& s : stretches_)
            if (s.cell == i && s.end > h) s.end = std::max(s.start, h);
        stretches_.push_back({i, h, std::numeric_limits<double>::infinity(), rate});
    }
}

std::vector<Particle> EmitterLayer::particlesAt(double h) const {
    std::vector<Particle> out;
    if (!std::isfinite(h)) return out;
    for (std::size_t si = 0; si < stretches_.size(); ++si) {
        const Stretch& s = stretches_[si];
        const EmitterCell& cell = cells_[s.cell];
        const double rate = s.rate * birthRate;
        if (!(rate > 0.0) || !std::isfinite(rate)) continue;
        const double longest = cell.lifetime + std::fabs(cell.lifetimeRange);
        // Births in [start, min(end, h)], only those young enough to live at h.
        const double last = std::min(s.end, h);
        if (last < s.start) continue;
        // With start 0, rate 10, longest life 2 and h = 5, k runs from 30 to 49, births at 3.0 to
        // 4.9 s.
        const double firstK = std::max(0.0, std::ceil((h - longest - s.start) * rate));
        const double endK = std::min(std::ceil((last - s.start) * rate), kMaxBirthsPerStretch);
        for (double k = firstK; k < endK; ++k) {
            const double birth = s.start + k / rate;
            // Rounding in k / rate can put a birth on or past a limit that the index range meant
            // to exclude.
            if (!(birth < s.end) || birth > h) continue;
            Draws d(seed, si, std::uint64_t(k));
            const double life = cell.lifetime + cell.lifetimeRange * d.next();
            const double age = h - birth;
            // Every draw is taken in a fixed order, drawn or not, so neighbours keep theirs.
            const double px = d.next(), py = d.next(), angle = d.next(), speed = d.next(), size = d.next(),
                         spin = d.next(), r = d.next(), g = d.next(), b = d.next(), a = d.next();
            if (!(age < life)) continue;
            const double theta = cell.emissionLongitude + cell.emissionRange / 2.0 * angle;
            const double v = cell.velocity + cell.velocityRange * speed;
            Particle p;
            // Points into cells_, so the particle must not be used after setCells() or the layer's
            // destruction.
            p.cell = &cell;
            // Constant acceleration integrates to v t + a t² / 2, so no earlier frame is needed.
            p.position = {emitterPosition.x + emitterSize.width / 2.0 * px + v * std::cos(theta) * age +
                              0.5 * cell.xAcceleration * age * age,
                          emitterPosition.y + emitterSize.height / 2.0 * py + v * std::sin(theta) * age +
                              0.5 * cell.yAcceleration * age * age};
            p.scale = std::max(0.0, cell.scale + cell.scaleRange * size + cell.scaleSpeed * age);
            p.rotation = (cell.spin + cell.spinRange * spin) * age;
            p.red = unit(cell.red + cell.redRange * r);
            p.green = unit(cell.green + cell.greenRange * g);
            p.blue = unit(cell.blue + cell.blueRange * b);
            p.alpha = unit(cell.alpha + cell.alphaRange * a + cell.alphaSpeed * age);
            if (p.alpha > 0.0 && p.scale > 0.0) out.push_back(p);
        }
    }
    return out;
}

bool EmitterLayer::isActive(double h) const {
    for (const Stretch& s : stretches_) {
        const EmitterCell& cell = cells_[s.cell];
        if (!(s.rate * birthRate > 0.0)) continue;
        if (s.end == std::numeric_limits<double>::infinity()) return true;
        // Uses the longest possible life, so this can stay true briefly after the last particle
        // has gone.
        if (h < s.end + cell.lifetime + std::fabs(cell.lifetimeRange)) return true;
    }
    return false;
}

}  // namespace corvinelle::layers
