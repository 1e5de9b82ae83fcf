#pragma once

#include <algorithm>
#include <type_traits>

namespace corvinelle::motion {

// Limits v to lo...hi: the larger of v and lo, then the smaller of that and hi.
// Value first, so a NaN comes back unchanged (every comparison with it is false),
// and unlike std::clamp nothing is undefined when lo > hi: hi wins.
// The bounds take the value's type, so clamped(x, 0, 1) works for a double x.
template <class T>
constexpr T clamped(T v, std::type_identity_t<T> lo, std::type_identity_t<T> hi) {
    return std::min(std::max(v, lo), hi);
}

}  // namespace corvinelle::motion
