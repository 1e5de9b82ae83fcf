#pragma once

#include <string_view>

namespace corvinelle::motion::MotionPath {

// Direction of a motion from a clip id: −1 when the id's 64-bit FNV-1a hash is odd, +1 when
// even, so a clip keeps its direction in the preview, the export and every reopening.
double sign(std::string_view forText);

// sin(π·x) of t limited to 0...1: 0 at both ends, 1 in the middle.
double arc(double t);

}  // namespace corvinelle::motion::MotionPath
