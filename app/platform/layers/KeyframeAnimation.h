#pragma once

#include "app/platform/layers/Transform2D.h"

#include <optional>
#include <variant>
#include <vector>

namespace corvinelle::layers {

// The layer properties a keyframe track can drive.
enum class AnimatedProperty {
    opacity,
    zPosition,
    transform,
    translationY,  // "transform.translation.y": ty of the transform only
    shadowOpacity,
    shadowRadius,
    shadowOffset,
};

// What a track shows outside its active time.
enum class FillMode { none, forwards, backwards, both };

// A number (opacity, z, ty, shadow opacity and radius), a transform or a point (shadow offset).
using KeyValue = std::variant<double, Transform2D, imaging::PointD>;

using Easing = double (*)(double);

// A keyframe track on the host clock: values at key times 0...1 of [begin, begin + duration],
// interpolated per segment through its easing (null is linear). A segment of zero length takes
// its later value. Tracks are never removed at their end; outside their time they show the
// first or last value as the fill mode says, or nothing (the layer's own value).
struct KeyframeAnimation {
    AnimatedProperty property = AnimatedProperty::opacity;
    std::vector<double> keyTimes;
    std::vector<KeyValue> values;
    std::vector<Easing> easings;  // per segment; missing entries are linear
    double beginTime = 0.0;       // host seconds
    double duration = 0.0;
    FillMode fillMode = FillMode::none;

    // The value at host time h, or none where the track shows nothing (or is malformed:
    // no values, key times not matching them, a non-finite time).
    std::optional<KeyValue> valueAt(double h) const;
};

}  // namespace corvinelle::layers
