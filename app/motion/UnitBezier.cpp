#include "app/motion/UnitBezier.h"

#include <cmath>

#include "app/motion/Clamp.h"

namespace corvinelle::motion {

namespace {
constexpr double tolerance = 1e-6;
constexpr int maxNewtonSteps = 8;
constexpr int maxBisectionSteps = 12;  // leaves a bracket 1/4096 wide
}  // namespace

double UnitBezier::value(double x) const { return sampleY(solveX(clamped(x, 0.0, 1.0))); }

double UnitBezier::solveX(double x) const {
    // Newton's method from s = x; each step is kept inside the curve's parameter range.
    double s = x;
    for (int i = 0; i < maxNewtonSteps; ++i) {
        const double error = sampleX(s) - x;
        if (std::fabs(error) < tolerance) return s;
        const double slope = sampleDX(s);
        if (std::fabs(slope) < tolerance) break;  // flat: a Newton step would overshoot
        s = clamped(s - error / slope, 0.0, 1.0);
    }
    // Bisection starts again from x over the whole range, not from where Newton stopped.
    double lo = 0.0;
    double hi = 1.0;
    s = x;
    for (int i = 0; i < maxBisectionSteps; ++i) {
        const double v = sampleX(s);
        if (std::fabs(v - x) < tolerance) return s;
        if (x <= v) {
            hi = s;
        } else {
            lo = s;
        }
        s = (lo + hi) / 2.0;
    }
    return s;
}

}  // namespace corvinelle::motion
