#pragma once

#include "app/platform/imaging/Geometry.h"

#include <opencv2/core/mat.hpp>

namespace corvinelle::imaging {

class Image;

// A coverage mask: one float per pixel (CV_32FC1, 0 = nothing, 1 = full), laid on the y-up
// pixel grid like an Image: row 0 at the top, origin at the lower-left pixel, an extent inside.
// Outside its raster a mask is 0. Unlike cv::Mat, copies are deep: a Mask is a value.
class Mask {
public:
    Mask() = default;
    // `coverage` must be CV_32FC1; throws std::invalid_argument otherwise.
    Mask(cv::Mat coverage, int originX, int originY, RectD extent);
    Mask(const Mask& other);
    Mask& operator=(const Mask& other);
    Mask(Mask&&) noexcept = default;
    Mask& operator=(Mask&&) noexcept = default;

    // All zeros on `grid`.
    static Mask zeros(PixelRect grid, RectD extent);
    // The channel as coverage (value / 255), on the image's grid and extent. The green channel
    // is what a blend-with-mask reads from a mask image.
    static Mask fromGreen(const Image& image);
    static Mask fromAlpha(const Image& image);

    bool isEmpty() const { return coverage_.empty(); }
    PixelRect grid() const { return {x_, y_, coverage_.cols, coverage_.rows}; }
    RectD extent() const { return extent_; }
    int width() const { return coverage_.cols; }
    int height() const { return coverage_.rows; }

    const cv::Mat& mat() const { return coverage_; }
    cv::Mat& mat() { return coverage_; }
    float* row(int r) { return coverage_.ptr<float>(r); }
    const float* row(int r) const { return coverage_.ptr<float>(r); }

    Mask withExtent(RectD extent) &&;

private:
    cv::Mat coverage_;
    int x_ = 0;
    int y_ = 0;
    RectD extent_;
};

}  // namespace corvinelle::imaging
