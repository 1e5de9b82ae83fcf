#include "app/bridge/DurationFormatting.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace corvinelle::bridge {

namespace {

// Floor to whole seconds without ever converting a non-finite or out-of-range double (undefined
// behaviour): everything at or above 2^63 saturates.
std::int64_t wholeSeconds(double secs) {
    if (!(secs > 0.0)) return 0;  // NaN, -inf and every non-positive length
    if (secs >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::floor(secs));
}

}  // namespace

std::string formatDuration(double secs) {
    const std::int64_t whole = wholeSeconds(secs);
    const std::int64_t minutes = whole / 60;
    const std::int64_t seconds = whole % 60;
    char text[48];
    if (minutes < 60) {
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, minutes, seconds);
    } else {
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, minutes / 60, minutes % 60,
                      seconds);
    }
    return text;
}

}  // namespace corvinelle::bridge
