/*
 * Stateless progress curves that first limit t through unit() and then evaluate a polynomial or a
 * power, the piecewise ones choosing their formula by where t falls.
 */
#include "engine/core/Easing.h"

#include <algorithm>
#include <cmath>

namespace tessaline::easing {
namespace {

constexpr double kMinOvershoot = 1.01;
constexpr double kBounceFactor = 7.5625;
constexpr double kEnergeticBasePower = 2.2;
constexpr double kEnergeticPowerPerEnergy = 5.3;

double unit(double t) { return std::clamp(t, 0.0, 1.0); }

}  // namespace

double ease_out_back(double t, double overshoot) {
    t = unit(t);
    // std::max(NaN, x) would keep the NaN; an unreadable overshoot takes the gentlest one.
    const double c = std::isnan(overshoot) ? kMinOvershoot : std::max(overshoot, kMinOvershoot);
    const double u = t - 1.0;
    // At t = 0, u is -1 and the sum is 1 - (c + 1) + c = 0; at t = 1, u is 0 and leaves 1,
    // whatever c is.
    return 1.0 + (c + 1.0) * u * u * u + c * u * u;
}

double ease_in_out_cubic(double t) {
    t = unit(t);
    if (t < 0.5) return 4.0 * t * t * t;
    const double v = 2.0 - 2.0 * t;
    return 1.0 - v * v * v / 2.0;
}

double ease_out_bounce_soft(double t) {
    t = unit(t);
    // 7.5625 is (11/4)², so this arc reaches 1 at t = 4/11, where the next starts at 0.25 + 0.75 =
    // 1.
    if (t < 4.0 / 11.0) return kBounceFactor * t * t;
    if (t < 8.0 / 11.0) {
        const double v = t - 6.0 / 11.0;
        return kBounceFactor * v * v + 0.75;
    }
    if (t < 10.0 / 11.0) {
        const double v = t - 9.0 / 11.0;
        return kBounceFactor * v * v + 0.9375;
    }
    const double v = t - 21.0 / 22.0;
    return kBounceFactor * v * v + 0.984375;
}

double ease_in_out_energetic(double t, double energy) {
    t = unit(t);
    // The exponent runs from 2.2 to 7.5.
    const double p = kEnergeticBasePower + kEnergeticPowerPerEnergy * std::clamp(energy, 0.0, 1.0);
    if (t < 0.5) return 0.5 * std::pow(2.0 * t, p);
    return 1.0 - 0.5 * std::pow(2.0 - 2.0 * t, p);
}

}  // namespace tessaline::easing
