#pragma once

namespace corvinelle::looks {

// A colour as four fractions in the order red, green, blue, alpha. Plain values, so look
// settings and constants stay free of drawing types; a renderer turns it into a QColor
// (QColor::fromRgbF) where it draws.
struct Rgba {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    constexpr bool operator==(const Rgba&) const = default;
};

}  // namespace corvinelle::looks
