#include "app/looks/LensPrimitives.h"

#include "app/platform/imaging/Gradients.h"
#include "app/platform/imaging/KernelRunner.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <new>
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
constexpr double kRandMax = 0x7fffff;

constexpr double kDiscInnerFraction = 0.15;
constexpr double kStreakInnerFraction = 0.05;
constexpr double kHexStrokeMinPixels = 1.2;
constexpr double kHexStrokeFraction = 0.08;
constexpr double kHexFillAlpha = 0.35;


Rgba clearOf(const Rgba& c) { return {c.r, c.g, c.b, 0.0}; }

}  // namespace

double rand01(std::uint64_t& state) {
    state = state * kLcgMultiplier + 1;  // unsigned: wraps modulo 2^64
    return double((state >> 33) & 0x7fffff) / kRandMax;
}

double flareStagger(double intensity, double lag) {
    const double i = clampUnit(intensity), l = clampUnit(lag);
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
    const double r = std::max(radius, 1.0);
    return {imaging::RadialGradient(centre, kDiscInnerFraction * r, r, color, clearOf(color)),
            {centre.x - r, centre.y - r, 2.0 * r, 2.0 * r}};
}

SoftShape horizontalStreakShape(PointD centre, double halfWidth, double halfHeight, const Rgba& color) {
    if (!std::isfinite(halfWidth) || !std::isfinite(halfHeight) || !std::isfinite(centre.x) ||
        !std::isfinite(centre.y))
        return {};
    const double hh = std::max(halfHeight, 1.0), hw = std::max(halfWidth, 1.0);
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

double hexLineWidth(double radius) { return std::max(kHexStrokeMinPixels, kHexStrokeFraction * std::fabs(radius)); }

}  // namespace

RectD hexagonBounds(PointD centre, double radius) {
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(radius)) return {};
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
            const double angle = (k * 60.0 - 30.0) * std::numbers::pi / 180.0;
            const QPointF p = toRaster(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
            if (k == 0) path.moveTo(p);
            else path.lineTo(p);
        }
        path.closeSubpath();
        path.setFillRule(Qt::WindingFill);
        QPainter painter(&raster);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor stroke = QColor::fromRgbF(float(clampUnit(color.r)), float(clampUnit(color.g)),
                                               float(clampUnit(color.b)), float(clampUnit(color.a)));
        QColor fill = stroke;
        fill.setAlphaF(float(clampUnit(color.a) * kHexFillAlpha));
        painter.strokePath(path, QPen(stroke, lineWidth));
        painter.fillPath(path, fill);
    }
    return Image(std::move(raster), box.x, box.y,
                 {double(box.x), double(box.y), double(box.width), double(box.height)});
}

Image composeOverlay(const std::vector<OverlayPiece>& pieces, SizeD canvas) {
    struct Placed {
        const OverlayPiece* piece;
        PixelRect box;
    };
    std::vector<Placed> placed;
    PixelRect box;
    const PixelRect grid = canvasGrid(canvas);
    for (const OverlayPiece& p : pieces) {
        const PixelRect b = p.raster.isEmpty() ? (p.shape.gradient.drawsNothing() ? PixelRect{} : onCanvas(p.shape.bounds, canvas))
                                               : imaging::intersected(p.raster.grid(), grid);
        if (b.isEmpty()) continue;
        box = imaging::united(box, b);
        placed.push_back({&p, b});
    }
    if (box.isEmpty()) return {};
    Image overlay = Image::transparent(box, {double(box.x), double(box.y), double(box.width), double(box.height)});
    uchar* bits = overlay.bits();
    const qsizetype stride = overlay.bytesPerLine();
    imaging::KernelRunner::forRows(box.height, [&](int r0, int r1) {
        std::vector<float> row(std::size_t(box.width) * 4);
        for (int r = r0; r < r1; ++r) {
            const int y = box.maxY() - 1 - r;
            imaging::clearRow(row.data(), box.width);
            for (const Placed& p : placed) {
                if (y < p.box.y || y >= p.box.maxY()) continue;
                const int from = p.box.x - box.x, to = p.box.maxX() - box.x;
                const Image& raster = p.piece->raster;
                if (raster.isEmpty()) {
                    p.piece->shape.gradient.overRow(row.data(), box.width, box.x, y, from, to);
                } else {
                    const PixelRect g = raster.grid();
                    const uchar* source = raster.constBits() + (g.maxY() - 1 - y) * raster.bytesPerLine();
                    imaging::overRow(row.data(), box.width, from, source + 4 * (p.box.x - g.x), to - from);
                }
            }
            imaging::storeRow(row.data(), box.width, bits + r * stride);
        }
    });
    return overlay;
}

Image onCanvasRaster(Image frame, SizeD canvas) {
    const PixelRect grid = canvasGrid(canvas);
    if (grid.isEmpty()) return {};
    if (frame.grid() == grid) return std::move(frame).withExtent(canvasRect(canvas));
    return Image(frame.rendered(grid), grid.x, grid.y, canvasRect(canvas));
}

}  // namespace corvinelle::looks::LensEffects
