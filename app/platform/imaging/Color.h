#pragma once

namespace corvinelle::imaging {

// A colour with components 0...1. Whether r, g, b are premultiplied by a is said wherever one
// is passed: generator colours are straight, kernel results premultiplied.
struct Rgba {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
    bool operator==(const Rgba&) const = default;
};

}  // namespace corvinelle::imaging
