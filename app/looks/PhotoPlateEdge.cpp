#include "app/looks/PhotoPlateEdge.h"

#include "app/looks/PlateNormalisation.h"
#include "app/motion/Clamp.h"
#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/Shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <utility>

namespace corvinelle::looks::PhotoPlateEdge {

using imaging::Image;
using imaging::PixelRect;
using imaging::RectD;
using imaging::RoundedRectShape;
using imaging::SizeD;

namespace {

constexpr double kMinCornerRadiusPixels = 6.0;
constexpr double kCornerRadiusShortSideShare = 0.02;
constexpr double kMinWidthLimitPixels = 2.0;
constexpr double kWidthLimitShortSideShare = 0.12;
// The ring's inner corners are less round than its outer ones, so the band looks even.
constexpr double kInnerRadiusLossPerWidth = 0.4;
constexpr double kMinInnerRadiusPixels = 3.0;
// Interior spans are narrowed by this much so rounding never copies a pixel that needs work.
constexpr double kSpanSafetyPixels = 0.01;

// Opacity NaN draws no ring rather than a NaN alpha that would blank the photo as well.
double unit(double v) { return std::isnan(v) ? 0.0 : motion::clamped(v, 0.0, 1.0); }

// Columns [first, end) whose centres lie in `span` shrunk (margin > 0) or grown (margin < 0)
// by |margin| on both sides, held within `grid`.
std::pair<int, int> columns(const RoundedRectShape::Span& span, double margin, const PixelRect& grid) {
    if (!span) return {grid.x, grid.x};
    const double lo = span->first + margin, hi = span->second - margin;
    if (!(hi >= lo)) return {grid.x, grid.x};
    auto held = [&](double v) { return v <= grid.x ? grid.x : v >= grid.maxX() ? grid.maxX() : int(v); };
    const int first = held(std::ceil(lo - 0.5));
    return {first, std::max(first, held(std::floor(hi - 0.5) + 1.0))};
}

// Rounds the photo to the outer outline and lays the ring over it in one pass:
//   ring = colour co (1 - ci),  result = ring + photo co (1 - ring alpha),
// co and ci being the outer and inner coverage. Most pixels need none of that: outside the
// outline the result is clear, inside the inner shape it is the photo (copied, or left in place
// when the photo already sits on the output grid), and on the solid part of the band it is a
// fixed function of each channel. Only the anti-aliased edges and corners take the formula.
Image borderPass(Image photo, PixelRect grid, const RectD& extent, const RoundedRectShape& outer,
                 const RoundedRectShape& inner, double grey, double alpha) {
    const bool inPlace = photo.grid() == grid;
    Image out = inPlace ? std::move(photo).withExtent(extent) : Image::transparent(grid, extent);
    uchar* base = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const PixelRect src = inPlace ? grid : photo.grid();
    const uchar* srcBits = inPlace ? base : photo.constBits();
    const qsizetype srcStride = inPlace ? stride : photo.bytesPerLine();

    // The solid band, by table: the same expressions as the formula with co = 1 and ci = 0.
    const double ringC = 255.0 * grey * alpha, ringA = 255.0 * alpha, keepSolid = 1.0 - alpha;
    uchar solidColour[256], solidAlpha[256];
    for (int v = 0; v < 256; ++v) {
        solidColour[v] = imaging::toByte(ringC + v * keepSolid);
        solidAlpha[v] = imaging::toByte(ringA + v * keepSolid);
    }
    const bool opaqueRing = keepSolid == 0.0;
    std::uint32_t opaqueRingPixel = 0;
    const uchar opaqueBytes[4] = {solidColour[0], solidColour[0], solidColour[0], solidAlpha[0]};
    std::memcpy(&opaqueRingPixel, opaqueBytes, 4);

    imaging::KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        static const uchar clear[4] = {0, 0, 0, 0};
        for (int r = r0; r < r1; ++r) {
            const int y = grid.maxY() - 1 - r;
            const double yc = y + 0.5;
            uchar* row = base + r * stride;
            const bool srcRowInside = srcBits && y >= src.y && y < src.maxY();
            const uchar* srcRow = srcRowInside ? srcBits + (src.maxY() - 1 - y) * srcStride : nullptr;
            auto photoAt = [&](int x) {
                return srcRow && x >= src.x && x < src.maxX() ? srcRow + 4 * (x - src.x) : clear;
            };
            auto solidBand = [&](uchar* o, int x0, int x1) {
                if (opaqueRing) {  // the photo does not show through
                    std::fill_n(reinterpret_cast<std::uint32_t*>(o), x1 - x0, opaqueRingPixel);
                    return;
                }
                for (int x = x0; x < x1; ++x, o += 4) {
                    const uchar* p = photoAt(x);
                    o[0] = solidColour[p[0]];
                    o[1] = solidColour[p[1]];
                    o[2] = solidColour[p[2]];
                    o[3] = solidAlpha[p[3]];
                }
            };

            // Sure regions of this row; anything between them is worked out per pixel.
            const auto [coveredA, coveredB] = columns(outer.coveredSpanAt(yc), -kSpanSafetyPixels, grid);
            const auto [fullA, fullB] = columns(outer.fullSpanAt(yc), kSpanSafetyPixels, grid);
            const auto [innerAnyA, innerAnyB] = columns(inner.coveredSpanAt(yc), -kSpanSafetyPixels, grid);
            const auto [innerFullA, innerFullB] = columns(inner.fullSpanAt(yc), kSpanSafetyPixels, grid);
            const int copyA = std::max(innerFullA, fullA), copyB = std::min(innerFullB, fullB);

            // Each condition is an interval of columns, so the kind of work is constant between
            // consecutive boundaries.
            int cuts[] = {grid.x, coveredA, coveredB, fullA, fullB, innerAnyA, innerAnyB, copyA, copyB, grid.maxX()};
            std::sort(std::begin(cuts), std::end(cuts));
            for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
                const int x0 = cuts[i], x1 = cuts[i + 1];
                if (x0 >= x1) continue;
                uchar* o = row + 4 * (x0 - grid.x);
                if (x0 < coveredA || x0 >= coveredB) {
                    std::memset(o, 0, std::size_t(4) * std::size_t(x1 - x0));
                } else if (x0 >= copyA && x0 < copyB) {
                    const int c0 = std::max(x0, src.x), c1 = std::min(x1, src.maxX());
                    if (!inPlace && srcRow && c0 < c1)
                        std::memcpy(row + 4 * (c0 - grid.x), srcRow + 4 * (c0 - src.x),
                                    std::size_t(4) * std::size_t(c1 - c0));
                } else if (x0 >= fullA && x0 < fullB && (x0 < innerAnyA || x0 >= innerAnyB)) {
                    solidBand(o, x0, x1);
                } else {
                    for (int x = x0; x < x1; ++x, o += 4) {
                        const uchar* p = photoAt(x);
                        const double xc = x + 0.5;
                        const double co = outer.coverageAt(xc, yc);
                        const double ci = inner.coverageAt(xc, yc);
                        const double a = alpha * co * (1.0 - ci);
                        const double c = 255.0 * grey * a;
                        const double keep = co * (1.0 - a);
                        const uchar pb = p[0], pg = p[1], pr = p[2], pa = p[3];
                        o[0] = imaging::toByte(c + pb * keep);
                        o[1] = imaging::toByte(c + pg * keep);
                        o[2] = imaging::toByte(c + pr * keep);
                        o[3] = imaging::toByte(255.0 * a + pa * keep);
                    }
                }
            }
        }
    });
    return out;
}

}  // namespace

double cornerRadius(SizeD plate) {
    return std::max(kMinCornerRadiusPixels, kCornerRadiusShortSideShare * std::min(plate.width, plate.height));
}

bool isVisible(PhotoBorderStyle style, double width) { return style != PhotoBorderStyle::none && width > 0.0; }

double clampedWidth(double width, SizeD plate) {
    const double limit = std::max(kMinWidthLimitPixels, kWidthLimitShortSideShare * std::min(plate.width, plate.height));
    return motion::clamped(width, 0.0, limit);
}

Image apply(Image image, PhotoBorderStyle style, double width, SizeD plateSize, double opacity) {
    const double w = clampedWidth(width, plateSize);
    if (!isVisible(style, w)) return image;
    const double W = plateSize.width, H = plateSize.height;
    const RectD plate{0.0, 0.0, W, H};
    const PixelRect cover = imaging::pixelCover(plate);
    if (cover.isEmpty()) {
        // A plate of no area draws nothing; one too large for any raster cannot be drawn.
        if (plate.isEmpty()) return {};
        throw std::bad_alloc();
    }
    const PixelRect grid = imaging::pixelsCentredIn(plate, cover);
    if (grid.isEmpty()) return {};
    const RectD extent = imaging::intersected(
        plate, RectD{double(grid.x), double(grid.y), double(grid.width), double(grid.height)});

    const double r = cornerRadius(plateSize);
    const double innerRadius = std::max(kMinInnerRadiusPixels, r - kInnerRadiusLossPerWidth * w);
    const RoundedRectShape outer(plate, r);
    const RoundedRectShape inner({w, w, std::max(1.0, W - 2.0 * w), std::max(1.0, H - 2.0 * w)}, innerRadius);
    const double grey = style == PhotoBorderStyle::white ? 1.0 : 0.0;
    return borderPass(normalisedPlate(std::move(image), plateSize), grid, extent, outer, inner, grey, unit(opacity));
}

std::optional<QImage> applyCG(const QImage& bitmap, PhotoBorderStyle style, double width, double opacity) {
    if (!isVisible(style, width) || bitmap.isNull()) return bitmap;
    try {
        const SizeD plate{double(bitmap.width()), double(bitmap.height())};
        const Image out = apply(Image::fromQImage(bitmap), style, width, plate, opacity);
        QImage result = out.rendered({0, 0, bitmap.width(), bitmap.height()});
        if (result.isNull()) return std::nullopt;
        return result;
    } catch (const std::exception&) {
        // Out of memory, in Qt or in OpenCV: the preview keeps the plate without a border.
        return std::nullopt;
    }
}

}  // namespace corvinelle::looks::PhotoPlateEdge
