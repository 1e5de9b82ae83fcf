/*
 * Takes a direction from the lowest bit of a text's hash, and a rise and fall from a clamped half
 * sine.
 */
#include "app/motion/MotionPath.h"

#include <cmath>
#include <numbers>

#include "app/looks/Fnv1a.h"
#include "app/motion/Clamp.h"

namespace corvinelle::motion::MotionPath {

double sign(std::string_view forText) {
    return (looks::fnv1a64(forText) & 1U) != 0 ? -1.0 : 1.0;
}

double arc(double t) { return std::sin(std::numbers::pi * clamped(t, 0.0, 1.0)); }

}  // namespace corvinelle::motion::MotionPath
