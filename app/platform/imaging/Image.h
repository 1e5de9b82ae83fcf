#pragma once

#include "app/platform/imaging/Geometry.h"

#include <QImage>
#include <opencv2/core/mat.hpp>

namespace corvinelle::imaging {

// An image value: a premultiplied BGRA raster (QImage::Format_ARGB32_Premultiplied, bytes
// B, G, R, A, row 0 at the top) placed on the y-up pixel grid by its lower-left pixel, plus its
// extent, the region it stands for: possibly fractional, always inside the raster.
// Raster pixel (col, row) has its centre at (x + col + 0.5, y + rows - row - 0.5).
// Nothing lies outside the raster: every operation reads pixels there as transparent.
//
// Copies share pixels until one of them is written (QImage's implicit sharing), so an Image
// is cheap to pass by value and may be read from several threads at once. Writers call
// bits() or mat() once, on one thread, before they hand rows to workers: QImage's detach is
// not safe to call concurrently.
class Image {
public:
    Image() = default;
    // Takes `raster` as it is when it is already premultiplied ARGB32, else converts it.
    // Throws std::bad_alloc when a conversion cannot allocate.
    Image(QImage raster, int originX, int originY, RectD extent);

    // The image at the origin with its own size as extent; no copy when `image` is already
    // premultiplied ARGB32. A null QImage gives an empty Image.
    static Image fromQImage(QImage image);
    // A transparent raster on `grid`. Throws std::bad_alloc when it cannot be allocated.
    static Image transparent(PixelRect grid, RectD extent);

    bool isEmpty() const { return raster_.isNull(); }
    PixelRect grid() const { return {x_, y_, raster_.width(), raster_.height()}; }
    RectD extent() const { return extent_; }
    int width() const { return raster_.width(); }
    int height() const { return raster_.height(); }
    PointD pixelCentre(int col, int row) const {
        return {x_ + col + 0.5, y_ + raster_.height() - row - 0.5};
    }

    // The raster itself, sharing pixels.
    const QImage& toQImage() const { return raster_; }
    // A new bitmap of exactly `region`, transparent where the raster does not reach; the
    // raster itself when it already is that region. Throws std::bad_alloc.
    QImage rendered(PixelRect region) const;
    // The same, written over `reuse` when that is a premultiplied bitmap of the region's size
    // that nothing else holds: a frame's overlay made in the bitmap of two frames before, with
    // neither a new allocation nor its first-touch faults.
    QImage rendered(PixelRect region, QImage reuse) const;

    // Writable pixels: detaches from every copy first.
    uchar* bits();
    const uchar* constBits() const { return raster_.constBits(); }
    qsizetype bytesPerLine() const { return raster_.bytesPerLine(); }
    // A CV_8UC4 view of the same bytes, detached first. It is valid until this image is next
    // copied, assigned or destroyed: take it for one operation.
    cv::Mat mat();
    // A read-only view; writing through it would change every copy.
    cv::Mat constMat() const;

    Image withExtent(RectD extent) const&;
    Image withExtent(RectD extent) &&;

private:
    QImage raster_;
    int x_ = 0;
    int y_ = 0;
    RectD extent_;
};

}  // namespace corvinelle::imaging
