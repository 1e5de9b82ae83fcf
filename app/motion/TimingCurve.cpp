/*
 * Evaluates a chosen easing curve, directly through map or as a one-argument function from
 * easingFunction. Those functions call map too, so both ways give equal values.
 */
#include "app/motion/TimingCurve.h"

#include "app/motion/Clamp.h"
#include "app/motion/UnitBezier.h"

namespace corvinelle::motion {

double map(TimingCurve curve, double t) {
    const double x = clamped(t, 0.0, 1.0);
    switch (curve) {
    case TimingCurve::linear: return x;
    case TimingCurve::easeIn: return UnitBezier::caEaseIn.value(x);
    case TimingCurve::easeOut: return UnitBezier::caEaseOut.value(x);
    case TimingCurve::easeInEaseOut: return UnitBezier::caEaseInEaseOut.value(x);
    case TimingCurve::easeOutCubic: {
        // Mirrors easeInCubic: x = 0.5 gives 1 − 0.125 = 0.875, against 0.125 there.
        const double r = 1.0 - x;
        return 1.0 - r * r * r;
    }
    case TimingCurve::easeInCubic: return x * x * x;
    }
    return x;  // not reached for a valid enumerator
}

namespace {

// The curve is a template argument because a plain function's address cannot carry a captured
// value.
template <TimingCurve curve>
double eased(double t) {
    return map(curve, t);
}

}  // namespace

EasingFunction easingFunction(TimingCurve curve) {
    switch (curve) {
    case TimingCurve::linear: return &eased<TimingCurve::linear>;
    case TimingCurve::easeIn: return &eased<TimingCurve::easeIn>;
    case TimingCurve::easeOut: return &eased<TimingCurve::easeOut>;
    case TimingCurve::easeInEaseOut: return &eased<TimingCurve::easeInEaseOut>;
    case TimingCurve::easeOutCubic: return &eased<TimingCurve::easeOutCubic>;
    case TimingCurve::easeInCubic: return &eased<TimingCurve::easeInCubic>;
    }
    // An invalid enumerator gets linear, matching the fallback in map.
    return &eased<TimingCurve::linear>;
}

}  // namespace corvinelle::motion
