#include "app/looks/PhotoPlateEdge.h"

#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/Shapes.h"
#include "app/platform/imaging/Transform.h"

#include <opencv2/core/saturate.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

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
// An image this close to the origin and to the plate's width is only cropped, never resampled.
constexpr double kOriginTolerancePixels = 0.5;
constexpr double kWidthTolerancePixels = 1.0;
// Interior spans are narrowed by this much so rounding never copies a pixel that needs work.
constexpr double kSpanSafetyPixels = 0.01;

double unit(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }  // NaN goes to 0

Image normalised(Image image, SizeD plate) {
    const RectD e = image.extent();
    if (std::fabs(e.x) > kOriginTolerancePixels || std::fabs(e.y) > kOriginTolerancePixels ||
        std::fabs(e.width - plate.width) > kWidthTolerancePixels) {
        image = imaging::translated(std::move(image), -e.x, -e.y);
    }
    return imaging::cropped(std::move(image), {0.0, 0.0, plate.width, plate.height});
}

// Rounds the photo to the outer outline and lays the ring over it in one pass:
//   ring = colour co (1 - ci),  result = ring + photo co (1 - ring alpha),
// co and ci being the outer and inner coverage. Where both are 1 the result is the photo
// itself, so only the band and the corners are computed; the rest is copied, or left in place
// when the photo already sits on the output grid.
Image borderPass(Image photo, PixelRect grid, const RectD& extent, const RoundedRectShape& outer,
                 const RoundedRectShape& inner, double grey, double alpha) {
    const bool inPlace = photo.grid() == grid;
    Image out = inPlace ? std::move(photo).withExtent(extent) : Image::transparent(grid, extent);
    uchar* base = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const PixelRect src = inPlace ? grid : photo.grid();
    const uchar* srcBits = inPlace ? base : photo.constBits();
    const qsizetype srcStride = inPlace ? stride : photo.bytesPerLine();

    imaging::KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        static const uchar clear[4] = {0, 0, 0, 0};
        for (int r = r0; r < r1; ++r) {
            const int y = grid.maxY() - 1 - r;
            const double yc = y + 0.5;
            uchar* row = base + r * stride;
            const bool srcRowInside = y >= src.y && y < src.maxY();
            const uchar* srcRow = srcRowInside && srcBits ? srcBits + (src.maxY() - 1 - y) * srcStride : nullptr;

            // Interior columns [xa, xb) of this row.
            int xa = grid.x, xb = grid.x;
            const auto spanOuter = outer.fullSpanAt(yc);
            const auto spanInner = inner.fullSpanAt(yc);
            if (spanOuter && spanInner) {
                const double lo = std::max(spanOuter->first, spanInner->first) + kSpanSafetyPixels;
                const double hi = std::min(spanOuter->second, spanInner->second) - kSpanSafetyPixels;
                if (hi > lo) {
                    xa = std::clamp(int(std::ceil(lo - 0.5)), grid.x, grid.maxX());
                    xb = std::clamp(int(std::floor(hi - 0.5)) + 1, xa, grid.maxX());
                }
            }

            auto work = [&](int x) {
                const uchar* p = srcRow && x >= src.x && x < src.maxX() ? srcRow + 4 * (x - src.x) : clear;
                uchar* o = row + 4 * (x - grid.x);
                const double xc = x + 0.5;
                const double co = outer.coverageAt(xc, yc);
                const double ci = inner.coverageAt(xc, yc);
                const double ringA = alpha * co * (1.0 - ci);
                const double ringC = 255.0 * grey * ringA;
                const double keep = co * (1.0 - ringA);
                const uchar b = p[0], g = p[1], red = p[2], a = p[3];
                o[0] = cv::saturate_cast<uchar>(ringC + b * keep);
                o[1] = cv::saturate_cast<uchar>(ringC + g * keep);
                o[2] = cv::saturate_cast<uchar>(ringC + red * keep);
                o[3] = cv::saturate_cast<uchar>(255.0 * ringA + a * keep);
            };
            for (int x = grid.x; x < xa; ++x) work(x);
            for (int x = xb; x < grid.maxX(); ++x) work(x);
            if (!inPlace && srcRow && xa < xb) {
                const int c0 = std::max(xa, src.x), c1 = std::min(xb, src.maxX());
                if (c0 < c1)
                    std::memcpy(row + 4 * (c0 - grid.x), srcRow + 4 * (c0 - src.x), std::size_t(4) * std::size_t(c1 - c0));
            }
        }
    });
    return out;
}

}  // namespace

double cornerRadius(SizeD plate) {
    return std::max(kMinCornerRadiusPixels, kCornerRadiusShortSideShare * std::min(plate.width, plate.height));
}

bool isVisible(std::optional<double> grey, double width) { return grey.has_value() && width > 0.0; }

double clampedWidth(double width, SizeD plate) {
    const double limit = std::max(kMinWidthLimitPixels, kWidthLimitShortSideShare * std::min(plate.width, plate.height));
    return std::min(std::max(width, 0.0), limit);
}

Image apply(Image image, std::optional<double> grey, double width, SizeD plateSize, double opacity) {
    const double w = clampedWidth(width, plateSize);
    if (!isVisible(grey, w)) return image;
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
    return borderPass(normalised(std::move(image), plateSize), grid, extent, outer, inner, unit(*grey),
                      unit(opacity));
}

std::optional<QImage> applyCG(const QImage& bitmap, std::optional<double> grey, double width, double opacity) {
    if (!isVisible(grey, width) || bitmap.isNull()) return bitmap;
    try {
        const SizeD plate{double(bitmap.width()), double(bitmap.height())};
        const Image out = apply(Image::fromQImage(bitmap), grey, width, plate, opacity);
        QImage result = out.rendered({0, 0, bitmap.width(), bitmap.height()});
        if (result.isNull()) return std::nullopt;
        return result;
    } catch (const std::exception&) {
        // Out of memory, in Qt or in OpenCV: the preview keeps the plate without a border.
        return std::nullopt;
    }
}

}  // namespace corvinelle::looks::PhotoPlateEdge
