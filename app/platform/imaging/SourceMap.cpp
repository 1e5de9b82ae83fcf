#include "app/platform/imaging/SourceMap.h"

#include <opencv2/imgproc.hpp>

namespace corvinelle::imaging {

SourceMap::SourceMap(PixelRect grid, RectD extent) : grid_(grid), extent_(extent) {
    if (grid.isEmpty()) return;
    xs_ = cv::Mat::zeros(grid.height, grid.width, CV_32FC1);
    ys_ = cv::Mat::zeros(grid.height, grid.width, CV_32FC1);
}

Image remapped(const Image& source, const SourceMap& map) {
    Image out = Image::transparent(map.grid(), map.extent());
    if (out.isEmpty() || source.isEmpty()) return out;
    // Positions become raster indices of the source: column x - (gx + 0.5), row counted from
    // the top (top - 0.5) - y, pixel centres at whole indices.
    const PixelRect g = source.grid();
    cv::Mat columns, rows;
    map.xs().convertTo(columns, CV_32F, 1.0, -(g.x + 0.5));
    map.ys().convertTo(rows, CV_32F, -1.0, g.maxY() - 0.5);
    cv::Mat target = out.mat();
    cv::remap(source.constMat(), target, columns, rows, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

}  // namespace corvinelle::imaging
