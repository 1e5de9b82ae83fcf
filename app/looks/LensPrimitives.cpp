/*
 * Provides the building blocks of the lens effects: a seeded generator, a build-up curve, gradient
 * shapes, a painted hexagon, and the composing of such pieces into one overlay. planOverlay()
 * clips each piece to the canvas, composeRows() lays the pieces over one another row by row in
 * floats, and the finished rows become a raster cropped to the pieces, a bitmap of the whole
 * canvas, or a change screened onto a frame in place. Coordinates have y running up while raster
 * rows run down, so a row is found from maxY() - 1 - y.
 */
#include "app/looks/LensPrimitives.h"

#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Gradients.h"
#include "app/platform/imaging/KernelRunner.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <new>
#include <stdexcept>
#include <vector>

namespace corvinelle::looks::LensEffects {

using imaging::Image;
using imaging::PixelRect;
using imaging::PointD;
using imaging::RectD;
using imaging::Rgba;
using imaging::SizeD;

namespace {

constexpr std::uint64_t kLcgMultiplier = 0x5851f42d4c957f2dULL;
// Equal to the 23-bit mask in rand01(), so the result can be exactly 1.
constexpr double kRandMax = 0x7fffff;

constexpr double kDiscInnerFraction = 0.15;
constexpr double kStreakInnerFraction = 0.05;
constexpr double kHexStrokeMinPixels = 1.2;
constexpr double kHexStrokeFraction = 0.08;
constexpr double kHexFillAlpha = 0.35;


// Keeps the colour and drops the alpha, so a fade to it thins out without turning dark.
Rgba clearOf(const Rgba& c) { return {c.r, c.g, c.b, 0.0}; }

}  // namespace

double rand01(std::uint64_t& state) {
    // The caller's state moves on with every call. Bits 33 to 55 are used because the low bits of
    // such a generator repeat after short cycles. From state 0 the next state is 1, whose upper
    // bits are 0, so the result is 0.
    state = state * kLcgMultiplier + 1;  // unsigned: wraps modulo 2^64
    return double((state >> 33) & 0x7fffff) / kRandMax;
}

double flareStagger(double intensity, double lag) {
    const double i = clampUnit(intensity), l = clampUnit(lag);
    // A smooth step over 0.22 of intensity that starts at 0.28 * lag. For intensity 0.25 and lag
    // 0.5, t is (0.25 - 0.14) / 0.22 = 0.5 and the result 0.5; even lag 1 is fully up at intensity
    // 0.5.
    const double t = clampUnit((i - 0.28 * l) / 0.22);
    return t * t * (3.0 - 2.0 * t);
}

PixelRect canvasGrid(SizeD canvas) {
    if (!(canvas.width > 0.0) || !(canvas.height > 0.0)) return {};
    return imaging::pixelCover({0.0, 0.0, canvas.width, canvas.height});
}

RectD canvasRect(SizeD canvas) { return {0.0, 0.0, canvas.width, canvas.height}; }

PixelRect onCanvas(const RectD& bounds, SizeD canvas) {
    return imaging::intersected(imaging::pixelCover(bounds), canvasGrid(canvas));
}

SoftShape softDiscShape(PointD centre, double radius, const Rgba& color) {
    if (!std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y)) return {};
    // A radius below 1, negative ones included, becomes 1, so the gradient's two radii stay apart;
    // radius 200 runs from full colour at 30 to clear at 200.
    const double r = std::max(radius, 1.0);
    return {imaging::RadialGradient(centre, kDiscInnerFraction * r, r, color, clearOf(color)),
            {centre.x - r, centre.y - r, 2.0 * r, 2.0 * r}};
}

SoftShape horizontalStreakShape(PointD centre, double halfWidth, double halfHeight, const Rgba& color) {
    if (!std::isfinite(halfWidth) || !std::isfinite(halfHeight) || !std::isfinite(centre.x) ||
        !std::isfinite(centre.y))
        return {};
    const double hh = std::max(halfHeight, 1.0), hw = std::max(halfWidth, 1.0);
    // Scaling must come before the move, or the centre would be stretched as well. With halfWidth
    // 400 and halfHeight 20 the circle of radius 20 is widened 20 times and its edge lands at 400.
    const auto stretch = imaging::AffineD::scaling(hw / hh, 1.0).then(imaging::AffineD::translation(centre.x, centre.y));
    return {imaging::RadialGradient({0.0, 0.0}, kStreakInnerFraction * hh, hh, color, clearOf(color), stretch),
            {centre.x - hw, centre.y - hh, 2.0 * hw, 2.0 * hh}};
}

namespace {

// A shape alone on the pixels of its bounds on the canvas.
Image shapeImage(const SoftShape& shape, SizeD canvas) {
    const PixelRect box = onCanvas(shape.bounds, canvas);
    if (box.isEmpty()) return {};
    Image out = Image::transparent(box, {double(box.x), double(box.y), double(box.width), double(box.height)});
    std::vector<float> row(std::size_t(box.width) * 4);
    uchar* bits = out.bits();
    for (int r = 0; r < box.height; ++r) {
        // overRow() lays the gradient over what the row holds, so the previous row's pixels must
        // go first.
        std::fill(row.begin(), row.end(), 0.0f);
        shape.gradient.overRow(row.data(), box.width, box.x, box.maxY() - 1 - r, 0, box.width);
        imaging::storeRow(row.data(), box.width, bits + r * out.bytesPerLine());
    }
    return out;
}

}  // namespace

Image softDisc(PointD centre, double radius, const Rgba& color, SizeD canvas) {
    return shapeImage(softDiscShape(centre, radius, color), canvas);
}

Image horizontalStreak(PointD centre, double halfWidth, double halfHeight, const Rgba& color, SizeD canvas) {
    return shapeImage(horizontalStreakShape(centre, halfWidth, halfHeight, color), canvas);
}

namespace {

// The 1.2 pixel minimum decides below a radius of 15, where 0.08 * 15 = 1.2.
double hexLineWidth(double radius) { return std::max(kHexStrokeMinPixels, kHexStrokeFraction * std::fabs(radius)); }

}  // namespace

RectD hexagonBounds(PointD centre, double radius) {
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(radius)) return {};
    // Half the stroke lies outside the hexagon, and 1 more pixel leaves room for smoothed edges:
    // radius 100 has a stroke of 8 and a reach of 105.
    const double reach = std::fabs(radius) + hexLineWidth(radius) / 2.0 + 1.0;
    return {centre.x - reach, centre.y - reach, 2.0 * reach, 2.0 * reach};
}

Image hexagonImage(PointD centre, double radius, const Rgba& color, SizeD canvas) {
    if (!(canvas.width > 1.0) || !(canvas.height > 1.0)) return {};
    const double lineWidth = hexLineWidth(radius);
    const PixelRect box = onCanvas(hexagonBounds(centre, radius), canvas);
    if (box.isEmpty()) return {};
    QImage raster(box.width, box.height, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) throw std::bad_alloc();
    raster.fill(Qt::transparent);
    {
        // Rows count down from the box's top edge.
        auto toRaster = [&](double x, double y) { return QPointF(x - box.x, box.maxY() - y); };
        QPainterPath path;
        for (int k = 0; k < 6; ++k) {
            // Corners at -30, 30, 90 degrees and so on: one points straight up and two sides stand
            // upright.
            const double angle = (k * 60.0 - 30.0) * std::numbers::pi / 180.0;
            const QPointF p = toRaster(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
            if (k == 0) path.moveTo(p);
            else path.lineTo(p);
        }
        path.closeSubpath();
        path.setFillRule(Qt::WindingFill);
        // Lives in this block so that it has finished before the raster is moved into the result.
        QPainter painter(&raster);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor stroke = QColor::fromRgbF(float(clampUnit(color.r)), float(clampUnit(color.g)),
                                               float(clampUnit(color.b)), float(clampUnit(color.a)));
        QColor fill = stroke;
        fill.setAlphaF(float(clampUnit(color.a) * kHexFillAlpha));
        // The fill goes over the inner half of the stroke: with alpha 0.8 the fill has 0.28, and
        // the overlap comes to 1 - 0.2 * 0.72 = 0.856.
        painter.strokePath(path, QPen(stroke, lineWidth));
        painter.fillPath(path, fill);
    }
    return Image(std::move(raster), box.x, box.y,
                 {double(box.x), double(box.y), double(box.width), double(box.height)});
}

namespace {

// Where each piece shows on the canvas, and the union of those places.
struct OverlayPlan {
    struct Placed {
        // Borrowed from the caller's vector, which must outlive the plan.
        const OverlayPiece* piece;
        PixelRect box;
    };
    std::vector<Placed> placed;
    PixelRect box;
};

OverlayPlan planOverlay(const std::vector<OverlayPiece>& pieces, SizeD canvas) {
    OverlayPlan plan;
    const PixelRect grid = canvasGrid(canvas);
    // By reference, since the plan keeps pointers to the elements. Their order is kept as well,
    // and it is the order of drawing.
    for (const OverlayPiece& p : pieces) {
        const PixelRect b = p.raster.isEmpty() ? (p.shape.gradient.drawsNothing() ? PixelRect{} : onCanvas(p.shape.bounds, canvas))
                                               : imaging::intersected(p.raster.grid(), grid);
        if (b.isEmpty()) continue;
        plan.box = imaging::united(plan.box, b);
        plan.placed.push_back({&p, b});
    }
    return plan;
}

// Composites the plan's rows in floats, premultiplied in 0...255, and hands each to
// sink(r, row, scratch): r counts down from the top of the plan's box; `row` holds the B, G, R
// and A planes of box.width pixels; `scratch` has room for box.width packed pixels.
template <class Sink>
void composeRows(const OverlayPlan& plan, Sink sink) {
    const PixelRect box = plan.box;
    // The buffers belong to one call of the lambda, so row ranges running side by side do not
    // share them. sink serves all ranges and must write only to the row it is given.
    imaging::KernelRunner::forRows(box.height, [&](int r0, int r1) {
        std::vector<float> row(std::size_t(box.width) * 4);
        std::vector<uchar> bytes(std::size_t(box.width) * 4);
        for (int r = r0; r < r1; ++r) {
            const int y = box.maxY() - 1 - r;
            auto covers = [y](const OverlayPlan::Placed& p) { return y >= p.box.y && y < p.box.maxY(); };
            auto first = std::find_if(plan.placed.begin(), plan.placed.end(), covers);
            // A gradient across the whole row is laid over a clear row by writing it: the row
            // is neither cleared first nor read.
            if (first != plan.placed.end() && first->piece->raster.isEmpty() && first->box.x == box.x &&
                first->box.maxX() == box.maxX()) {
                first->piece->shape.gradient.setRow(row.data(), box.width, box.x, y);
                ++first;
            } else {
                // Also taken by a row no piece covers, in a gap between pieces: the sink then gets
                // clear pixels.
                imaging::clearRow(row.data(), box.width);
            }
            for (auto p = first; p != plan.placed.end(); ++p) {
                if (!covers(*p)) continue;
                const int from = p->box.x - box.x, to = p->box.maxX() - box.x;
                const Image& raster = p->piece->raster;
                if (raster.isEmpty()) {
                    p->piece->shape.gradient.overRow(row.data(), box.width, box.x, y, from, to);
                } else {
                    const PixelRect g = raster.grid();
                    // The raster may stick out of the canvas, so its row and first column are
                    // found from its own grid g, not from the clipped box.
                    const uchar* source = raster.constBits() + (g.maxY() - 1 - y) * raster.bytesPerLine();
                    imaging::overRow(row.data(), box.width, from, source + 4 * (p->box.x - g.x), to - from);
                }
            }
            sink(r, row.data(), bytes.data());
        }
    });
}

}  // namespace

Image composeOverlay(const std::vector<OverlayPiece>& pieces, SizeD canvas) {
    const OverlayPlan plan = planOverlay(pieces, canvas);
    const PixelRect box = plan.box;
    if (box.isEmpty()) return {};
    // Every row is written whole below: no need to clear the raster first.
    QImage raster(box.width, box.height, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) throw std::bad_alloc();
    uchar* bits = raster.bits();
    const qsizetype stride = raster.bytesPerLine();
    composeRows(plan, [&](int r, const float* row, uchar*) { imaging::storeRow(row, box.width, bits + r * stride); });
    return Image(std::move(raster), box.x, box.y, {double(box.x), double(box.y), double(box.width), double(box.height)});
}

QImage composeOverlayBitmap(const std::vector<OverlayPiece>& pieces, SizeD canvas, QImage reuse) {
    const PixelRect grid = canvasGrid(canvas);
    if (grid.isEmpty()) return {};
    constexpr auto kFormat = QImage::Format_ARGB32_Premultiplied;
    // isDetached() is false for a null image and for one whose pixels another QImage shares;
    // writing to the latter would force a copy of pixels about to be replaced.
    const bool fits = reuse.isDetached() && reuse.format() == kFormat && reuse.width() == grid.width &&
                      reuse.height() == grid.height;
    QImage out = fits ? std::move(reuse) : QImage(grid.width, grid.height, kFormat);
    if (out.isNull()) throw std::bad_alloc();
    uchar* bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const OverlayPlan plan = planOverlay(pieces, canvas);
    const PixelRect box = plan.box;
    // Rows count from the top of the canvas; the plan's box lies within it.
    const int top = box.isEmpty() ? grid.height : grid.maxY() - box.maxY();
    // On a canvas 1080 high, a box from y 200 to 500 takes rows 580 to 879. With no box, top and
    // bottom equal the height and the loop clears all rows.
    const int bottom = box.isEmpty() ? grid.height : top + box.height;
    for (int r = 0; r < grid.height; ++r)
        if (r < top || r >= bottom) std::memset(bits + r * stride, 0, std::size_t(4) * std::size_t(grid.width));
    if (box.isEmpty()) return out;
    // A reused or new bitmap holds old or undefined pixels, so the sides of each row are cleared
    // along with the rows above and below the box.
    const std::size_t before = std::size_t(4) * std::size_t(box.x - grid.x);
    const std::size_t after = std::size_t(4) * std::size_t(grid.maxX() - box.maxX());
    composeRows(plan, [&](int r, const float* row, uchar*) {
        uchar* to = bits + (top + r) * stride;
        std::memset(to, 0, before);
        imaging::storeRow(row, box.width, to + before);
        std::memset(to + before + std::size_t(4) * std::size_t(box.width), 0, after);
    });
    return out;
}

void screenOverlayOnto(Image& frame, const std::vector<OverlayPiece>& pieces, SizeD canvas) {
    const PixelRect grid = canvasGrid(canvas);
    // The row and column offsets below are worked out from the canvas grid and would miss the
    // right pixels of a frame on another one.
    if (frame.isEmpty() || frame.grid() != grid) throw std::invalid_argument("screenOverlayOnto: frame off the canvas");
    const OverlayPlan plan = planOverlay(pieces, canvas);
    const PixelRect box = plan.box;
    if (box.isEmpty()) return;
    uchar* bits = frame.bits();  // detached here, on this thread
    const qsizetype stride = frame.bytesPerLine();
    composeRows(plan, [&](int r, const float* row, uchar* bytes) {
        // The overlay's row exactly as composeOverlay stores it, screened straight onto the frame.
        imaging::storeRow(row, box.width, bytes);
        const int y = box.maxY() - 1 - r;
        imaging::screenRow(bits + (grid.maxY() - 1 - y) * stride + 4 * (box.x - grid.x), bytes, box.width);
    });
}

Image onCanvasRaster(Image frame, SizeD canvas) {
    const PixelRect grid = canvasGrid(canvas);
    if (grid.isEmpty()) return {};
    // On the same grid only the extent changes; any other frame is rendered anew onto the canvas
    // grid.
    if (frame.grid() == grid) return std::move(frame).withExtent(canvasRect(canvas));
    return Image(frame.rendered(grid), grid.x, grid.y, canvasRect(canvas));
}

}  // namespace corvinelle::looks::LensEffects
