#pragma once

// Internal to the blur in Filters.cpp: the two ways of computing it on raw rasters.

#include <opencv2/core/mat.hpp>

namespace corvinelle::imaging::detail {

// From this sigma on the automatic blur takes the shrunken path.
inline constexpr double kFastBlurMinSigma = 6.0;
// From this sigma on a colour blur kept to its image's raster takes the shrunken path too
// (fastBlurWithin, which shrinks by two from here).
inline constexpr double kFastBlurWithinMinSigma = 4.0;

// The largest power of two f <= sigma / perSigma: at least perSigma shrunk pixels per sigma
// remain. The automatic blur keeps 3.
int shrinkFactor(double sigma, double perSigma = 3.0);

// Blurs `source` (CV_8UC4 premultiplied, or CV_32FC1) with zeros all around into `target`, a
// raster of the same type that is larger by `pad` on every side and is written whole.
void exactBlur(const cv::Mat& source, cv::Mat& target, int pad, double sigma);
// The same, shrunk by a power of two, blurred there and enlarged again; colour is held at or
// below alpha. Needs sigma >= kFastBlurMinSigma and pad >= 3 sigma.
void fastBlur(const cv::Mat& source, cv::Mat& target, int pad, double sigma);
// A blur as fastBlur's, shrunk by up to sigma / 2, of `source` (CV_8UC4, its pixels with alpha all
// within `box`) kept to the source's own raster: `target` is made CV_8UC4 of the source's size.
// The full-size padded raster is never made; the shrunk picture is taken straight from the bytes
// and enlarged only where the target is. Within a few levels of the exact blur.
void fastBlurWithin(const cv::Mat& source, const cv::Rect& box, cv::Mat& target, double sigma);

// The bounding box of the pixels with alpha in `source` (CV_8UC4); empty when there are none.
cv::Rect alphaBox(const cv::Mat& source);

// fastBlur of the alpha channel of `source` (CV_8UC4) times scale / 255, shrunk straight from
// the bytes. `big` is CV_32FC1 and reaches at least `pad` plus the source's size rounded up to
// the shrink factor beyond `at`: the result lands at `at`, its size the source's grown by `pad`
// on every side, and whatever the rounding adds beyond that in `big` as well.
void fastBlurAlpha(const cv::Mat& source, double scale, cv::Mat& big, cv::Point at, int pad, double sigma);
// Where pixel q of an enlargement by `factor` of n pixels lies, as cv::resize places it (centres
// aligned, the edge pixels held): between pixels `left` and `right`, `fraction` of the way.
struct EnlargedTap {
    int left, right;
    float fraction;
};
EnlargedTap enlargedTap(int q, int factor, int n);

// fastBlurAlpha before it is enlarged, shrunk by `factor` (a power of two, at most sigma / 2): the
// blurred shrunk picture (CV_32FC1), whose pixel (i, j) stands for the block of factor x factor
// pixels at (j factor, i factor) of the source grown by `pad`, rounded up to the factor.
// cv::resize by INTER_LINEAR to that size gives the enlarged blur.
struct ShrunkBlur {
    cv::Mat low;
    int factor = 1;
};
ShrunkBlur fastBlurAlphaShrunk(const cv::Mat& source, double scale, int pad, double sigma, int factor);
// The size fastBlurAlpha writes for a source of `size`.
cv::Size fastBlurAlphaExtent(cv::Size size, int pad, double sigma);

}  // namespace corvinelle::imaging::detail
