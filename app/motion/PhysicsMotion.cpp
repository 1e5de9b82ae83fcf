/*
 * Blends smootherstep with a power curve whose exponent grows with the energy; the weights sum to
 * 1, so the ends stay at 0 and 1.
 */
#include "app/motion/PhysicsMotion.h"

#include <cmath>

#include "app/motion/Clamp.h"
#include "app/motion/MotionEasing.h"

namespace corvinelle::motion::PhysicsMotion {

double arrive(double t, double energy) {
    const double x = clamped(t, 0.0, 1.0);
    const double e = DynamicsProfile::clamp(energy);
    return 0.65 * MotionEasing::smootherstep(x) + 0.35 * (1.0 - std::pow(1.0 - x, 1.8 + 0.5 * e));
}

double depart(double t, double energy) {
    const double x = clamped(t, 0.0, 1.0);
    const double e = DynamicsProfile::clamp(energy);
    // At t = 0.5 and energy 1: 0.275 + 0.45 · 0.5^2.1 ≈ 0.38, behind linear.
    return 0.55 * MotionEasing::smootherstep(x) + 0.45 * std::pow(x, 1.7 + 0.4 * e);
}

double reveal(double t) { return MotionEasing::smootherstep(t); }

double conceal(double t) { return MotionEasing::smootherstep(t); }

}  // namespace corvinelle::motion::PhysicsMotion
