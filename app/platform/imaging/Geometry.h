#pragma once

#include <algorithm>
#include <cmath>

// Qt-free geometry shared by the motion math and the imaging layer.
// Coordinates are y-up with the origin at the lower left, as the motion math is written;
// the flip to Qt's y-down happens once, in the layer rasteriser.
namespace corvinelle::imaging {

struct SizeD {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const SizeD&) const = default;
};

struct PointD {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const PointD&) const = default;
};

struct RectD {
    double x = 0.0;  // lower-left corner
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    bool operator==(const RectD&) const = default;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2.0; }
    double midY() const { return y + height / 2.0; }
    bool isEmpty() const { return !(width > 0.0) || !(height > 0.0); }
};

// An affine map of the plane: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineD {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;
    bool operator==(const AffineD&) const = default;

    static AffineD translation(double dx, double dy) { return {1.0, 0.0, 0.0, 1.0, dx, dy}; }
    static AffineD scaling(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }

    PointD map(PointD p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // This map followed by `next`.
    AffineD then(const AffineD& next) const {
        return {next.a * a + next.c * b, next.b * a + next.d * b, next.a * c + next.c * d,
                next.b * c + next.d * d, next.a * tx + next.c * ty + next.tx, next.b * tx + next.d * ty + next.ty};
    }
    double determinant() const { return a * d - b * c; }
    // The inverse map; only meaningful when the determinant is finite and not 0.
    AffineD inverted() const {
        const double det = determinant();
        const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    }
};

// A block of whole pixels in the same y-up space: columns x ... x + width - 1 and rows
// y ... y + height - 1 counted upwards from the lower-left pixel.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;

    int maxX() const { return x + width; }
    int maxY() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

// The block with `by` more pixels on every side.
inline PixelRect grown(const PixelRect& r, int by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// The block as a rectangle of the same space.
inline RectD rectOf(const PixelRect& r) { return {double(r.x), double(r.y), double(r.width), double(r.height)}; }

// The overlap of two rectangles; an empty rectangle when they do not overlap.
inline RectD intersected(const RectD& a, const RectD& b) {
    const double x0 = std::max(a.minX(), b.minX()), x1 = std::min(a.maxX(), b.maxX());
    const double y0 = std::max(a.minY(), b.minY()), y1 = std::min(a.maxY(), b.maxY());
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// The bounding rectangle of both; an empty one does not count.
inline RectD united(const RectD& a, const RectD& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

inline PixelRect intersected(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x), x1 = std::min(a.maxX(), b.maxX());
    const int y0 = std::max(a.y, b.y), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

inline PixelRect united(const PixelRect& a, const PixelRect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

// Pixel positions are kept well inside int, so that sums of a position and a size never wrap.
inline constexpr double kMaxPixelCoordinate = 1 << 29;

// The pixels of `within` whose centres lie inside `rect` (left and bottom edges included,
// right and top excluded). NaN or empty rectangles select nothing.
inline PixelRect pixelsCentredIn(const RectD& rect, const PixelRect& within) {
    if (rect.isEmpty() || within.isEmpty()) return {};
    auto first = [](double edge, int lo, int hi) {  // first index whose centre is >= edge
        const double v = std::ceil(edge - 0.5);
        if (!(v > lo)) return lo;  // NaN lands here too
        return v < hi ? int(v) : hi;
    };
    const int x0 = first(rect.minX(), within.x, within.maxX());
    const int x1 = first(rect.maxX(), within.x, within.maxX());
    const int y0 = first(rect.minY(), within.y, within.maxY());
    const int y1 = first(rect.maxY(), within.y, within.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// The smallest block of whole pixels that holds `rect`; empty for an empty or NaN rectangle
// and for one reaching beyond kMaxPixelCoordinate.
inline PixelRect pixelCover(const RectD& rect) {
    if (rect.isEmpty()) return {};
    const double x0 = std::floor(rect.minX()), x1 = std::ceil(rect.maxX());
    const double y0 = std::floor(rect.minY()), y1 = std::ceil(rect.maxY());
    for (double v : {x0, x1, y0, y1})
        if (!(std::fabs(v) <= kMaxPixelCoordinate)) return {};
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

}  // namespace corvinelle::imaging
