#include "app/platform/imaging/Transform.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <new>
#include <stdexcept>

namespace corvinelle::imaging {

Image translated(Image image, double dx, double dy) {
    if (!(std::fabs(dx) <= kMaxPixelCoordinate) || !(std::fabs(dy) <= kMaxPixelCoordinate))
        throw std::invalid_argument("image offset out of range");
    if (image.isEmpty()) return image;
    const double wholeX = std::floor(dx), wholeY = std::floor(dy);
    const double fracX = dx - wholeX, fracY = dy - wholeY;
    const PixelRect grid = image.grid();
    if (!(std::fabs(grid.x + wholeX) <= kMaxPixelCoordinate) ||
        !(std::fabs(grid.y + wholeY) <= kMaxPixelCoordinate))
        throw std::invalid_argument("image offset out of range");
    const RectD e = image.extent();
    const RectD extent{e.x + dx, e.y + dy, e.width, e.height};
    if (fracX == 0.0 && fracY == 0.0) {
        return Image(image.toQImage(), grid.x + int(wholeX), grid.y + int(wholeY), extent);
    }
    // A fractional shift spreads each pixel over two columns (rows): one more along that axis.
    // Moving up by fracY puts the new top row above the old one, so source row = r - 1 + fracY.
    const int growX = fracX > 0.0 ? 1 : 0, growY = fracY > 0.0 ? 1 : 0;
    const PixelRect outGrid{grid.x + int(wholeX), grid.y + int(wholeY), grid.width + growX,
                            grid.height + growY};
    Image out = Image::transparent(outGrid, extent);
    cv::Mat dst = out.mat();
    const cv::Matx23d toSource(1.0, 0.0, -fracX, 0.0, 1.0, fracY - growY);
    cv::warpAffine(image.constMat(), dst, toSource, dst.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

Image cropped(Image image, const RectD& rect) {
    const PixelRect grid = image.grid();
    const PixelRect kept = pixelsCentredIn(rect, grid);
    if (kept.isEmpty()) return {};
    const RectD keptArea{double(kept.x), double(kept.y), double(kept.width), double(kept.height)};
    const RectD extent = intersected(intersected(image.extent(), rect), keptArea);
    if (extent.isEmpty()) return {};
    if (kept == grid) return std::move(image).withExtent(extent);
    // QImage rows count from the top.
    const QRect area(kept.x - grid.x, grid.maxY() - kept.maxY(), kept.width, kept.height);
    QImage raster = image.toQImage().copy(area);
    if (raster.isNull()) throw std::bad_alloc();
    return Image(std::move(raster), kept.x, kept.y, extent);
}

}  // namespace corvinelle::imaging
