#pragma once

// Small fixtures for pixel tests: tiny images built from explicit premultiplied pixels and
// reads by y-up grid position.
#include "app/platform/imaging/Image.h"

#include <QImage>
#include <opencv2/core.hpp>

#include <array>
#include <cstdint>

namespace corvinelle::imaging::testing {

using Bgra = std::array<int, 4>;  // premultiplied B, G, R, A in 0...255

inline Image filledImage(PixelRect grid, Bgra px) {
    QImage raster(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
    for (int r = 0; r < grid.height; ++r) {
        uchar* line = raster.scanLine(r);
        for (int c = 0; c < grid.width; ++c)
            for (int k = 0; k < 4; ++k) line[4 * c + k] = uchar(px[k]);
    }
    return Image(raster, grid.x, grid.y,
                 {double(grid.x), double(grid.y), double(grid.width), double(grid.height)});
}

// The pixel at grid position (x, y), y up; transparent outside the raster.
inline Bgra pixelAt(const Image& image, int x, int y) {
    const PixelRect g = image.grid();
    if (x < g.x || x >= g.maxX() || y < g.y || y >= g.maxY()) return {0, 0, 0, 0};
    const uchar* p = image.toQImage().constScanLine(g.maxY() - 1 - y) + 4 * (x - g.x);
    return {p[0], p[1], p[2], p[3]};
}

inline void setPixel(Image& image, int x, int y, Bgra px) {
    const PixelRect g = image.grid();
    uchar* p = image.bits() + (g.maxY() - 1 - y) * image.bytesPerLine() + 4 * (x - g.x);
    for (int k = 0; k < 4; ++k) p[k] = uchar(px[k]);
}

// Premultiplied BGRA noise: every colour at or below its alpha.
inline cv::Mat premultipliedNoise(int width, int height, int seed) {
    cv::Mat m(height, width, CV_8UC4);
    cv::RNG rng(seed);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            auto& px = m.at<cv::Vec4b>(r, c);
            px[3] = uchar(rng.uniform(0, 256));
            for (int k = 0; k < 3; ++k) px[k] = uchar(rng.uniform(0, px[3] + 1));
        }
    return m;
}

}  // namespace corvinelle::imaging::testing
