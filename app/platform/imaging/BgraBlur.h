#pragma once

// Internal to the blurs in FastBlur.cpp and Filters.cpp: the exact Gaussian of an 8-bit BGRA
// raster, sixteen channels at a time.

#include <opencv2/core/mat.hpp>

namespace corvinelle::imaging::detail {

// Writes every pixel of `target` (CV_8UC4, premultiplied) as the Gaussian of `source` (CV_8UC4)
// with zeros all around it: target pixel (x, y) is centred on source pixel (x - offset.x,
// y - offset.y), rows downwards on both sides. The kernel reaches ceil(3 sigma) either way and
// is normalised over that reach; both passes sum whole numbers (weights in 1/32768, the rows
// carried between the passes in 1/64 of a level) and round once each, so the result is within
// a level of the real-valued blur, a constant stays itself and colour stays at or below alpha.
// False, with nothing written, when the processor lacks AVX2 or sigma is too small for the
// weights' range (about 0.2 or less); the caller then takes another way.
bool exactBlurBgra(const cv::Mat& source, cv::Mat& target, cv::Point offset, double sigma);

}  // namespace corvinelle::imaging::detail
