#include "app/platform/imaging/Shapes.h"

#include "app/platform/imaging/KernelRunner.h"

#include <algorithm>

namespace corvinelle::imaging {

namespace {

double unit(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }  // NaN goes to 0

}  // namespace

RoundedRectShape::RoundedRectShape(const RectD& rect, double radius) : rect_(rect) {
    const double limit = std::min(rect.width, rect.height) / 2.0;
    radius_ = radius > 0.0 ? (limit > 0.0 ? std::min(radius, limit) : 0.0) : 0.0;
    cx_ = rect.midX();
    cy_ = rect.midY();
    innerX_ = rect.width / 2.0 - radius_;
    innerY_ = rect.height / 2.0 - radius_;
}

RoundedRectShape::Span RoundedRectShape::spanAt(double y, double inset) const {
    // {d <= -t} is the rectangle inset by t with its radius less t; where the radius would
    // drop below 0 its corners are square.
    const double halfX = innerX_ + radius_ - inset, halfY = innerY_ + radius_ - inset;
    const double ay = std::fabs(y - cy_);
    if (!(halfX > 0.0) || !(ay <= halfY)) return std::nullopt;
    double half = halfX;
    const double r = radius_ - inset;
    if (r > 0.0) {
        const double q = ay - innerY_;
        if (q > 0.0) half = innerX_ + std::sqrt(std::max(0.0, r * r - q * q));
    }
    return std::pair{cx_ - half, cx_ + half};
}

Mask roundedRectCoverage(const RectD& rect, double radius) {
    const PixelRect grid = pixelCover(rect);
    if (grid.isEmpty()) return {};
    const RoundedRectShape shape(rect, radius);
    return KernelRunner::mask(grid, rect, [&](PointD p) { return shape.coverageAt(p.x, p.y); });
}

Image roundedRect(const Rgba& color, const RectD& rect, double radius) {
    const PixelRect grid = pixelCover(rect);
    if (grid.isEmpty()) return {};
    const RoundedRectShape shape(rect, radius);
    const double a = unit(color.a);
    const Rgba premultiplied{unit(color.r) * a, unit(color.g) * a, unit(color.b) * a, a};
    return KernelRunner::image(grid, rect, [&](PointD p) {
        const double c = shape.coverageAt(p.x, p.y);
        return Rgba{premultiplied.r * c, premultiplied.g * c, premultiplied.b * c, premultiplied.a * c};
    });
}

}  // namespace corvinelle::imaging
