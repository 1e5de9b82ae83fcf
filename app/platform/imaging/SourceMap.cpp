#include "app/platform/imaging/SourceMap.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace corvinelle::imaging {

namespace {

constexpr int kRowsPerBlock = 64;

}  // namespace

SourceMap::SourceMap(PixelRect grid, RectD extent) : grid_(grid), extent_(extent) {
    if (grid.isEmpty()) return;
    xs_ = cv::Mat(grid.height, grid.width, CV_32FC1, cv::Scalar::all(0));
    ys_ = cv::Mat(grid.height, grid.width, CV_32FC1, cv::Scalar::all(0));
}

Image remapped(const Image& source, const SourceMap& map) {
    Image out = Image::transparent(map.grid(), map.extent());
    if (out.isEmpty() || source.isEmpty()) return out;
    // Positions become raster indices of the source: column x - (gx + 0.5), row counted from
    // the top (top - 0.5) - y, pixel centres at whole indices. Converted a block of rows at a
    // time, so no plane of the map's size is allocated again.
    const PixelRect g = source.grid();
    const cv::Mat src = source.constMat();
    cv::Mat target = out.mat();
    cv::Mat columns, rows;
    for (int r0 = 0; r0 < target.rows; r0 += kRowsPerBlock) {
        const cv::Range block(r0, std::min(target.rows, r0 + kRowsPerBlock));
        map.xs().rowRange(block).convertTo(columns, CV_32F, 1.0, -(g.x + 0.5));
        map.ys().rowRange(block).convertTo(rows, CV_32F, -1.0, g.maxY() - 0.5);
        cv::Mat part = target.rowRange(block);
        cv::remap(src, part, columns, rows, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
    return out;
}

}  // namespace corvinelle::imaging
