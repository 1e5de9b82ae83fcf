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

// Whether bilinearWarp can read `source` here (it answers false otherwise).
bool canBilinearWarp(const cv::Mat& source);

// Rows firstRow ... firstRow + target.rows - 1 of what bilinearWarp writes into a target as wide
// as `target`, with the same bits, into `target`; on the calling thread alone. For laying a warp
// over a picture a few rows at a time, each still in the cache.
bool bilinearWarpRows(const cv::Mat& source, cv::Mat& target, const cv::Matx33d& toSource, int firstRow);

}  // namespace corvinelle::imaging::detail
