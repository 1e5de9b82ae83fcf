#pragma once

namespace corvinelle::motion {

// The named timing curves of the deck poses and the tilt gain.
enum class TimingCurve { linear, easeIn, easeOut, easeInEaseOut, easeOutCubic, easeInCubic };

// The eased progress of t limited to 0...1; 0 at t <= 0 and 1 at t >= 1 for every curve.
double map(TimingCurve curve, double t);

// map() for one curve as a plain function, for callers below the motion code (the layer
// tree's keyframe tracks) that take an easing as a function pointer.
using EasingFunction = double (*)(double);
EasingFunction easingFunction(TimingCurve curve);

}  // namespace corvinelle::motion
