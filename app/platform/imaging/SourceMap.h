#pragma once

#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

#include <opencv2/core/mat.hpp>

namespace corvinelle::imaging {

// A warp given pixel by pixel: for each pixel of a grid, the position (y-up, on the same pixel
// grid as every Image) whose colour it takes. The caller fills the two planes; rows count from
// the top, as in Image and Mask. Copies share the planes (cv::Mat): fill one map at a time.
class SourceMap {
public:
    SourceMap() = default;
    // Zeros on `grid`. Throws std::bad_alloc when the planes cannot be allocated.
    SourceMap(PixelRect grid, RectD extent);

    bool isEmpty() const { return xs_.empty(); }
    PixelRect grid() const { return grid_; }
    RectD extent() const { return extent_; }

    float* xRow(int r) { return xs_.ptr<float>(r); }
    float* yRow(int r) { return ys_.ptr<float>(r); }
    const cv::Mat& xs() const { return xs_; }
    const cv::Mat& ys() const { return ys_; }

private:
    PixelRect grid_;
    RectD extent_;
    cv::Mat xs_, ys_;  // CV_32FC1
};

// The image on the map's grid and extent, each pixel sampled bilinearly at its source position;
// beyond the source's raster everything is transparent. Throws std::bad_alloc.
Image remapped(const Image& source, const SourceMap& map);

}  // namespace corvinelle::imaging
