#include "app/motion/MotionEasing.h"

#include <cmath>
#include <numbers>

#include "app/motion/Clamp.h"

namespace corvinelle::motion::MotionEasing {

double cinematicTravel(double t, double dynamics) {
    constexpr double pi = std::numbers::pi;
    const double x = clamped(t, 0.0, 1.0);
    const double d = DynamicsProfile::clamp(dynamics);
    // A floor of constant speed (0.08 ... 0.18) under a sine that speeds up both ends.
    const double b = 0.08 + 0.1 * d;
    const double v = b * x + (1.0 - b) * (x / 2.0 + std::sin(2.0 * pi * x) / (4.0 * pi));
    return v / (b + (1.0 - b) * 0.5);  // the value at x = 1, so the curve ends at 1
}

double smootherstep(double t) {
    const double x = clamped(t, 0.0, 1.0);
    return x * x * x * (x * (6.0 * x - 15.0) + 10.0);
}

}  // namespace corvinelle::motion::MotionEasing
