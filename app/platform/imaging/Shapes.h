#pragma once

#include "app/platform/imaging/Color.h"
#include "app/platform/imaging/Image.h"
#include "app/platform/imaging/Mask.h"

#include <cmath>
#include <optional>
#include <utility>

namespace corvinelle::imaging {

// A rounded rectangle for per-pixel coverage: a pixel is covered by clamp(0.5 - d, 0, 1), d
// being the signed distance of its centre from the outline (negative inside). That is the
// exact covered share of a pixel along straight edges at any fractional position.
class RoundedRectShape {
public:
    // The radius is held in 0 ... min(width, height) / 2; NaN counts as 0.
    RoundedRectShape(const RectD& rect, double radius);

    const RectD& rect() const { return rect_; }
    double radius() const { return radius_; }

    double distanceAt(double x, double y) const {
        const double qx = std::fabs(x - cx_) - innerX_, qy = std::fabs(y - cy_) - innerY_;
        const double ox = qx > 0.0 ? qx : 0.0, oy = qy > 0.0 ? qy : 0.0;
        const double inside = std::min(std::max(qx, qy), 0.0);
        return (oy == 0.0 ? ox : ox == 0.0 ? oy : std::sqrt(ox * ox + oy * oy)) + inside - radius_;
    }
    double coverageAt(double x, double y) const {
        const double c = 0.5 - distanceAt(x, y);
        return c > 0.0 ? (c < 1.0 ? c : 1.0) : 0.0;
    }
    using Span = std::optional<std::pair<double, double>>;
    // The x interval of the row at height y where coverage is 1, if any.
    Span fullSpanAt(double y) const { return spanAt(y, 0.5); }
    // The x interval of the row at height y where coverage is above 0, if any.
    Span coveredSpanAt(double y) const { return spanAt(y, -0.5); }

private:
    // Where the distance is at most -inset.
    Span spanAt(double y, double inset) const;

    RectD rect_;
    double radius_;
    double cx_, cy_;          // centre
    double innerX_, innerY_;  // half sizes less the radius
};

// The coverage of the rounded rectangle, on the pixels that hold `rect`, with `rect` as extent.
// An empty or NaN rectangle gives an empty mask.
Mask roundedRectCoverage(const RectD& rect, double radius);

// The rounded rectangle filled with a straight colour (components held in 0...1), on the pixels
// that hold `rect`, with `rect` as extent.
Image roundedRect(const Rgba& color, const RectD& rect, double radius);

}  // namespace corvinelle::imaging
