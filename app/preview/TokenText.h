#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace corvinelle::preview {

// A number with a fixed count of decimals, the same in every locale (animation tokens compare
// these texts); a value that is not finite writes as 0.
inline std::string fixedText(double value, int decimals) {
    char buffer[64];
    const double v = std::isfinite(value) && std::fabs(value) < 1e15 ? value : 0.0;
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals).ptr;
    return std::string(buffer, end);
}

}  // namespace corvinelle::preview
