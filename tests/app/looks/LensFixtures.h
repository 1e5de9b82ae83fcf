#pragma once

// Small images and reads for the lens-look tests: frames filled with one colour, pixels by
// y-up grid position, and the largest channel difference of two rasters.
#include "app/platform/imaging/Image.h"

#include <opencv2/core.hpp>

#include <QColor>
#include <QImage>

namespace corvinelle::looks::lensfixtures {

// A frame of w x h filled with an opaque colour.
inline imaging::Image filledFrame(int w, int h, QColor color) {
    QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
    q.fill(color);
    return imaging::Image::fromQImage(q);
}

// (B, G, R, A) at (x, y) counted up from the grid's lower-left pixel; clear outside.
inline cv::Vec4b at(const imaging::Image& image, int x, int y) {
    const imaging::PixelRect g = image.grid();
    if (x < g.x || x >= g.maxX() || y < g.y || y >= g.maxY()) return {0, 0, 0, 0};
    return image.constMat().at<cv::Vec4b>(g.maxY() - 1 - y, x - g.x);
}

// The largest difference of any channel, both drawn on `region` (clear where a raster is
// missing).
inline int maxDifference(const imaging::Image& a, const imaging::Image& b, imaging::PixelRect region) {
    const QImage qa = a.rendered(region), qb = b.rendered(region);
    const cv::Mat ma(qa.height(), qa.width(), CV_8UC4, const_cast<uchar*>(qa.constBits()), qa.bytesPerLine());
    const cv::Mat mb(qb.height(), qb.width(), CV_8UC4, const_cast<uchar*>(qb.constBits()), qb.bytesPerLine());
    return int(cv::norm(ma, mb, cv::NORM_INF));
}


}  // namespace corvinelle::looks::lensfixtures
