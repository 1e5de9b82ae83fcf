#pragma once

#include <string>

namespace corvinelle::bridge {

// The application's one way of writing a length of time: "m:ss" below an hour, "h:mm:ss" from an
// hour on, hours uncapped, fractions of a second always dropped. Negative lengths and NaN read
// "0:00"; +inf and lengths of 2^63 s or more saturate at INT64_MAX seconds. Any thread may call.
std::string formatDuration(double secs);

}  // namespace corvinelle::bridge
