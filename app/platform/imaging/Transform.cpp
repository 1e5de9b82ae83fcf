#include "app/platform/imaging/Transform.h"

#include "app/platform/imaging/KernelRunner.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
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

Image scaled(const Image& image, double factor) {
    if (!(factor > 0.0) || !std::isfinite(factor)) throw std::invalid_argument("scale factor out of range");
    if (image.isEmpty() || factor == 1.0) return image;
    const PixelRect g = image.grid();
    const double x0 = std::round(g.x * factor), y0 = std::round(g.y * factor);
    const double w = std::max(1.0, std::round(g.width * factor)), h = std::max(1.0, std::round(g.height * factor));
    for (double v : {x0, y0, x0 + w, y0 + h})
        if (!(std::fabs(v) <= kMaxPixelCoordinate)) throw std::invalid_argument("scaled image out of range");
    const PixelRect grid{int(x0), int(y0), int(w), int(h)};
    const RectD e = image.extent();
    const RectD extent = intersected(RectD{e.x * factor, e.y * factor, e.width * factor, e.height * factor},
                                     RectD{x0, y0, w, h});
    Image out = Image::transparent(grid, extent);
    cv::Mat dst = out.mat();
    KernelRunner::clearUpperVectorHalves();
    cv::resize(image.constMat(), dst, dst.size(), 0.0, 0.0, factor < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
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

Image perspectiveWarp(const Image& image, const std::array<PointD, 4>& corners, const RectD& outRect) {
    const PixelRect grid = pixelCover(outRect);
    const RectD e = image.extent();
    if (image.isEmpty() || grid.isEmpty() || e.isEmpty()) return {};
    for (const PointD& p : corners)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {};
    // OpenCV counts pixel centres as whole numbers, rows downwards.
    const PixelRect from = image.grid();
    auto sourcePoint = [&](double x, double y) {
        return cv::Point2f(float(x - from.x - 0.5), float(from.maxY() - y - 0.5));
    };
    auto targetPoint = [&](PointD p) { return cv::Point2f(float(p.x - grid.x - 0.5), float(grid.maxY() - p.y - 0.5)); };
    const cv::Point2f src[4] = {sourcePoint(e.minX(), e.maxY()), sourcePoint(e.maxX(), e.maxY()),
                                sourcePoint(e.maxX(), e.minY()), sourcePoint(e.minX(), e.minY())};
    const cv::Point2f dst[4] = {targetPoint(corners[0]), targetPoint(corners[1]), targetPoint(corners[2]),
                                targetPoint(corners[3])};
    cv::Mat toTarget;
    try {
        toTarget = cv::getPerspectiveTransform(src, dst);
    } catch (const cv::Exception&) {
        return {};  // three corners in a line
    }
    const double det = cv::determinant(toTarget);
    if (!std::isfinite(det) || det == 0.0) return {};
    Image out = Image::transparent(grid, outRect);
    cv::Mat target = out.mat();
    KernelRunner::clearUpperVectorHalves();
    cv::warpPerspective(image.constMat(), target, toTarget, target.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    return out;
}

bool perspectiveWarpInto(const Image& image, const Projective& map, const PixelRect& grid, QImage& raster) {
    if (image.isEmpty() || grid.isEmpty() || raster.width() != grid.width || raster.height() != grid.height ||
        raster.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    for (const double v : map)
        if (!std::isfinite(v)) return false;
    // In OpenCV's pixel space (centres on whole numbers, rows downwards) on both sides:
    // target = toTargetPixels · map · fromSourcePixels.
    const PixelRect from = image.grid();
    const cv::Matx33d fromSource(1, 0, from.x + 0.5, 0, -1, from.maxY() - 0.5, 0, 0, 1);
    const cv::Matx33d toTarget(1, 0, -grid.x - 0.5, 0, -1, grid.maxY() - 0.5, 0, 0, 1);
    const cv::Matx33d m(map[0], map[1], map[2], map[3], map[4], map[5], map[6], map[7], map[8]);
    const cv::Matx33d whole = toTarget * m * fromSource;
    const double det = cv::determinant(whole);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    uchar* bits = raster.bits();  // detaches a shared raster first
    if (!bits) throw std::bad_alloc();
    cv::Mat target(raster.height(), raster.width(), CV_8UC4, bits, std::size_t(raster.bytesPerLine()));
    KernelRunner::clearUpperVectorHalves();
    if (map[6] == 0.0 && map[7] == 0.0) {
        const cv::Matx23d affine(whole(0, 0) / whole(2, 2), whole(0, 1) / whole(2, 2), whole(0, 2) / whole(2, 2),
                                 whole(1, 0) / whole(2, 2), whole(1, 1) / whole(2, 2), whole(1, 2) / whole(2, 2));
        cv::warpAffine(image.constMat(), target, affine, target.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar::all(0));
    } else {
        cv::warpPerspective(image.constMat(), target, cv::Mat(whole), target.size(), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
    return true;
}

Image perspectiveWarp(const Image& image, const Projective& map, const RectD& outRect) {
    const PixelRect grid = pixelCover(outRect);
    if (image.isEmpty() || grid.isEmpty()) return {};
    // Not cleared: the warp writes every pixel.
    QImage raster(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) throw std::bad_alloc();
    if (!perspectiveWarpInto(image, map, grid, raster)) return {};
    return Image(std::move(raster), grid.x, grid.y, outRect);
}

}  // namespace corvinelle::imaging
