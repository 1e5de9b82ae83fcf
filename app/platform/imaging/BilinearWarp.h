#pragma once

// Internal to the warps in Transform.cpp: bilinear resampling of a whole raster through a
// projective map, eight pixels at a time.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/matx.hpp>

namespace corvinelle::imaging::detail {

// Writes every pixel of `target` (CV_8UC4, premultiplied) from `source` (CV_8UC4): target pixel
// (x, y) takes the source at toSource · (x, y, 1), with pixel centres on whole numbers and rows
// downwards on both sides, bilinear in steps of 1/64 pixel, transparent outside the source.
// Every channel is weighted alike, so colour stays at or below alpha. False, with nothing
// written, when the processor lacks AVX2 or the source is too large to index; the caller then
// takes another way.
bool bilinearWarp(const cv::Mat& source, cv::Mat& target, const cv::Matx33d& toSource);

}  // namespace corvinelle::imaging::detail
