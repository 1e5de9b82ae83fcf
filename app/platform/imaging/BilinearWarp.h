#pragma once

// Internal to the warps in Transform.cpp: bilinear resampling of a whole raster through a
// projective map, eight pixels at a time.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/matx.hpp>

namespace corvinelle::imaging::detail {

// How a turned or scaled (affine) map reads the taps of a group of eight target pixels whose taps
// lie close together: a few loads per source row for the whole group, or a pair of loads per pixel
// as every other group takes. Both give the same bits; the second is there for the tests and the
// benchmark to compare against.
enum class CloseTaps { byRow, byPixel };

// Writes every pixel of `target` (CV_8UC4, premultiplied) from `source` (CV_8UC4): target pixel
// (x, y) takes the source at toSource · (x, y, 1), with pixel centres on whole numbers and rows
// downwards on both sides, bilinear in steps of 1/64 pixel, transparent outside the source.
// Every channel is weighted alike, so colour stays at or below alpha. False, with nothing
// written, when the processor lacks AVX2 or the source is too large to index; the caller then
// takes another way.
bool bilinearWarp(const cv::Mat& source, cv::Mat& target, const cv::Matx33d& toSource,
                  CloseTaps closeTaps = CloseTaps::byRow);

}  // namespace corvinelle::imaging::detail
