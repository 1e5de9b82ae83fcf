#include "app/looks/TitleSlideMotion.h"

#include <algorithm>
#include <cmath>

#include "app/motion/PhysicsMotion.h"

namespace corvinelle::looks::TitleSlideMotion {

namespace {

constexpr double kMinDurationSecs = 0.001;
constexpr double kMinFadeSecs = 0.35;
constexpr double kFadeMarginSecs = 0.15;  // kept free between the end of the fade and the end
constexpr double kMinExitSecs = 0.45;
constexpr double kMaxExitSecs = 0.85;
constexpr double kExitShare = 0.24;  // of the duration
constexpr double kEaseOutPower = 2.6;

// Durations below the floor, NaN included, take the floor.
double floored(double duration) { return duration >= kMinDurationSecs ? duration : kMinDurationSecs; }

// v limited to lo...hi, NaN taking lo.
double limited(double v, double lo, double hi) { return v > lo ? std::min(v, hi) : lo; }

double fadeWindow(double d, double delay) {
    return std::min(fadeInDuration, std::max(kMinFadeSecs, d - delay - kFadeMarginSecs));
}

double exitWindow(double d) { return std::min(kMaxExitSecs, std::max(kMinExitSecs, kExitShare * d)); }

double finiteOrZero(double v) { return std::isnan(v) ? 0.0 : v; }

}  // namespace

double easeOut(double x) { return 1.0 - std::pow(1.0 - limited(x, 0.0, 1.0), kEaseOutPower); }

double textExitFactor(double localTime, double duration) {
    const double d = floored(duration);
    const double t = limited(localTime, 0.0, d);
    const double e = exitWindow(d);
    if (t <= d - e) return 1.0;
    // Measured back from the end, so the last instant is exactly 0.
    return 1.0 - motion::PhysicsMotion::conceal(limited(1.0 - (d - t) / e, 0.0, 1.0));
}

Sample sample(double localTime, double duration, bool animated, double delay) {
    const double d = floored(duration);
    const double t = limited(localTime, 0.0, d);
    const double exit = textExitFactor(t, d);
    if (!animated) return {exit, 0.0};
    const double delaySecs = finiteOrZero(delay);
    const double since = std::max(0.0, t - delaySecs);
    const double e = easeOut(limited(since / fadeWindow(d, delaySecs), 0.0, 1.0));
    return {e * exit, driftPoints * (1.0 - e)};  // the drift takes no part in the exit
}

std::optional<double> KeyframeAnimation::valueAt(double hostTime) const {
    const double u = (hostTime - beginTime) / floored(duration);
    if (!(u >= 0.0)) return std::nullopt;
    if (u >= 1.0) return values.back();
    // The first segment whose end lies after u; zero-length segments are passed over.
    std::size_t k = 0;
    while (k + 1 < keyTimes.size() - 1 && !(u < keyTimes[k + 1])) ++k;
    const double span = keyTimes[k + 1] - keyTimes[k];
    const double p = span > 0.0 ? (u - keyTimes[k]) / span : 1.0;
    return values[k] + (values[k + 1] - values[k]) * motion::map(segmentCurves[k], p);
}

EnterAnimations enterAnimations(double localTime, double duration, double delay, double hostTime) {
    const double d = floored(duration);
    const double delaySecs = finiteOrZero(delay);
    const double fadeEnd = delaySecs + fadeWindow(d, delaySecs);
    const double exitStart = std::max(fadeEnd, d - exitWindow(d));
    // A delay near the duration or a title shorter than the fade puts instants past the end;
    // the layer tree needs times within the animation.
    const std::array<double, 5> keyTimes{0.0, limited(delaySecs / d, 0.0, 1.0), limited(fadeEnd / d, 0.0, 1.0),
                                         limited(exitStart / d, 0.0, 1.0), 1.0};
    using motion::TimingCurve;
    const std::array<TimingCurve, 4> curves{TimingCurve::linear, TimingCurve::easeOut, TimingCurve::linear,
                                            TimingCurve::easeIn};
    const double begin = hostTime - localTime;

    EnterAnimations a;
    a.opacity = {opacityKey, "opacity", {0.0, 0.0, 1.0, 1.0, 0.0}, keyTimes, curves, begin, d, true};
    a.drift = {positionKey,
               "transform.translation.y",
               {-driftPoints, -driftPoints, 0.0, 0.0, 0.0},
               keyTimes,
               curves,
               begin,
               d,
               true};
    return a;
}

}  // namespace corvinelle::looks::TitleSlideMotion
