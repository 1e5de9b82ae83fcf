/*
 * Works out what a keyframe track shows at a host time: valueAt() settles the times outside the
 * track first, then finds the segment around the time and has mixed() blend its two values.
 */
#include "app/platform/layers/KeyframeAnimation.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::layers {

namespace {

// t is not clamped, so an easing that returns 1.2 carries a segment from 10 to 20 on to 22.
KeyValue mixed(const KeyValue& a, const KeyValue& b, double t) {
    if (const auto* x = std::get_if<double>(&a)) {
        if (const auto* y = std::get_if<double>(&b)) return *x + (*y - *x) * t;
    } else if (const auto* x = std::get_if<Transform2D>(&a)) {
        if (const auto* y = std::get_if<Transform2D>(&b)) return Transform2D::interpolated(*x, *y, t);
    } else if (const auto* x = std::get_if<imaging::PointD>(&a)) {
        if (const auto* y = std::get_if<imaging::PointD>(&b))
            return imaging::PointD{x->x + (y->x - x->x) * t, x->y + (y->y - x->y) * t};
    }
    return t < 1.0 ? a : b;  // mismatched kinds step
}

}  // namespace

std::optional<KeyValue> KeyframeAnimation::valueAt(double h) const {
    if (values.empty() || keyTimes.size() != values.size() || !std::isfinite(h) || !std::isfinite(beginTime))
        return std::nullopt;
    const double end = beginTime + std::max(duration, 0.0);
    if (h < beginTime) {
        if (fillMode == FillMode::backwards || fillMode == FillMode::both) return values.front();
        return std::nullopt;
    }
    // The end itself still counts as active, so h == end shows a value under any fill mode. A zero
    // or NaN duration stops here, before the division.
    if (h > end || !(duration > 0.0)) {
        if (fillMode == FillMode::forwards || fillMode == FillMode::both) return values.back();
        return std::nullopt;
    }
    const double u = (h - beginTime) / duration;
    if (u <= keyTimes.front()) return values.front();
    // With both ends handled, upper_bound lands strictly inside the list, so i and i + 1 are valid
    // below. Key times 0, 0.5, 1 and u = 0.75 give i = 1 and t = 0.5.
    if (u >= keyTimes.back()) return values.back();
    // The last segment that starts at or before u: a zero-length segment is passed over, so a
    // step shows its later value.
    const auto upper = std::upper_bound(keyTimes.begin(), keyTimes.end(), u);
    const std::size_t i = std::size_t(upper - keyTimes.begin()) - 1;
    const double span = keyTimes[i + 1] - keyTimes[i];
    if (!(span > 0.0)) return values[i + 1];
    double t = (u - keyTimes[i]) / span;
    if (i < easings.size() && easings[i]) t = easings[i](t);
    return mixed(values[i], values[i + 1], t);
}

}  // namespace corvinelle::layers
