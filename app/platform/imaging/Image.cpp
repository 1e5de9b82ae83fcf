/*
 * Holds a placed raster and hands out its pixels in other frames or as OpenCV views. The
 * constructor converts its raster to one format, so the byte arithmetic further down can count on
 * four bytes a pixel. Reading paths share the pixels, while bits() and mat() detach first.
 * Allocation failures in converting, creating or detaching a raster surface as std::bad_alloc.
 */
#include "app/platform/imaging/Image.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace corvinelle::imaging {

namespace {

constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;

// A null raster passes through unconverted, so the null check after the conversion can only mean
// that it failed.
QImage premultiplied(QImage raster) {
    if (raster.isNull() || raster.format() == kFormat) return raster;
    QImage converted = std::move(raster).convertToFormat(kFormat);
    if (converted.isNull()) throw std::bad_alloc();
    return converted;
}

}  // namespace

Image::Image(QImage raster, int originX, int originY, RectD extent)
    : raster_(premultiplied(std::move(raster))), x_(originX), y_(originY), extent_(extent) {}

Image Image::fromQImage(QImage image) {
    if (image.isNull()) return {};
    // Measured before the move below empties `image`.
    const RectD extent{0.0, 0.0, double(image.width()), double(image.height())};
    return Image(std::move(image), 0, 0, extent);
}

Image Image::transparent(PixelRect grid, RectD extent) {
    if (grid.isEmpty()) return {};
    QImage raster(grid.width, grid.height, kFormat);
    if (raster.isNull()) throw std::bad_alloc();
    raster.fill(Qt::transparent);
    return Image(std::move(raster), grid.x, grid.y, extent);
}

QImage Image::rendered(PixelRect region) const { return rendered(region, QImage()); }

QImage Image::rendered(PixelRect region, QImage reuse) const {
    if (region == grid()) return raster_;
    if (region.isEmpty()) return {};
    // A caller must move its bitmap in: a copy it kept would leave the pixels shared, and a new
    // raster would be allocated.
    const bool fits = reuse.isDetached() && reuse.format() == kFormat && reuse.width() == region.width &&
                      reuse.height() == region.height;
    QImage out = fits ? std::move(reuse) : QImage(region.width, region.height, kFormat);
    if (out.isNull()) throw std::bad_alloc();
    const PixelRect own = grid();
    const int x0 = std::max(region.x, own.x), x1 = std::min(region.maxX(), own.maxX());
    const int y0 = std::max(region.y, own.y), y1 = std::min(region.maxY(), own.maxY());
    if (x0 >= x1 || y0 >= y1) {
        out.fill(Qt::transparent);
        return out;
    }
    // Rows counted from the top in each raster; only what the raster does not cover is cleared.
    const std::size_t before = std::size_t(4) * std::size_t(x0 - region.x);
    const std::size_t inside = std::size_t(4) * std::size_t(x1 - x0);
    // For a region from x = -2 to 4 over a raster from 0 to 3, before, inside and after are 8, 12
    // and 4 bytes, together the 24 of a six-pixel row.
    const std::size_t after = std::size_t(4) * std::size_t(region.maxX() - x1);
    for (int r = 0; r < region.height; ++r) {
        // Grid y grows upwards and rows run downwards, so row 0 is y = maxY - 1.
        const int y = region.maxY() - 1 - r;
        uchar* dst = out.scanLine(r);
        if (y < y0 || y >= y1) {
            std::memset(dst, 0, before + inside + after);
            continue;
        }
        std::memset(dst, 0, before);
        std::memcpy(dst + before, raster_.constScanLine(own.maxY() - 1 - y) + 4 * (x0 - own.x), inside);
        std::memset(dst + before + inside, 0, after);
    }
    return out;
}

uchar* Image::bits() {
    if (raster_.isNull()) return nullptr;
    uchar* p = raster_.bits();
    if (!p) throw std::bad_alloc();  // the detaching copy failed
    return p;
}

cv::Mat Image::mat() {
    if (raster_.isNull()) return {};
    uchar* p = bits();
    return cv::Mat(raster_.height(), raster_.width(), CV_8UC4, p, std::size_t(raster_.bytesPerLine()));
}

cv::Mat Image::constMat() const {
    if (raster_.isNull()) return {};
    // constBits() does not detach, so the view shows the shared pixels; cv::Mat takes only a
    // mutable pointer, hence the cast.
    return cv::Mat(raster_.height(), raster_.width(), CV_8UC4, const_cast<uchar*>(raster_.constBits()),
                   std::size_t(raster_.bytesPerLine()));
}

Image Image::withExtent(RectD extent) const& {
    Image copy = *this;
    copy.extent_ = extent;
    return copy;
}

Image Image::withExtent(RectD extent) && {
    extent_ = extent;
    return std::move(*this);
}

}  // namespace corvinelle::imaging
