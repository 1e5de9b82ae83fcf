#include "app/platform/imaging/Mask.h"

#include "app/platform/imaging/Image.h"

#include <opencv2/core.hpp>

#include <stdexcept>

namespace corvinelle::imaging {

namespace {

Mask fromChannel(const Image& image, int channel) {
    if (image.isEmpty()) return {};
    cv::Mat plane;
    cv::extractChannel(image.constMat(), plane, channel);
    cv::Mat coverage;
    plane.convertTo(coverage, CV_32F, 1.0 / 255.0);
    return Mask(std::move(coverage), image.grid().x, image.grid().y, image.extent());
}

}  // namespace

Mask::Mask(cv::Mat coverage, int originX, int originY, RectD extent)
    : coverage_(std::move(coverage)), x_(originX), y_(originY), extent_(extent) {
    if (!coverage_.empty() && coverage_.type() != CV_32FC1)
        throw std::invalid_argument("a mask holds one float channel");
}

Mask::Mask(const Mask& other)
    : coverage_(other.coverage_.clone()), x_(other.x_), y_(other.y_), extent_(other.extent_) {}

Mask& Mask::operator=(const Mask& other) {
    if (this != &other) {
        coverage_ = other.coverage_.clone();
        x_ = other.x_;
        y_ = other.y_;
        extent_ = other.extent_;
    }
    return *this;
}

Mask Mask::zeros(PixelRect grid, RectD extent) {
    if (grid.isEmpty()) return {};
    return Mask(cv::Mat(grid.height, grid.width, CV_32FC1, cv::Scalar::all(0)), grid.x, grid.y, extent);
}

// Memory order is B, G, R, A.
Mask Mask::fromGreen(const Image& image) { return fromChannel(image, 1); }
Mask Mask::fromAlpha(const Image& image) { return fromChannel(image, 3); }

Mask Mask::withExtent(RectD extent) && {
    extent_ = extent;
    return std::move(*this);
}

}  // namespace corvinelle::imaging
