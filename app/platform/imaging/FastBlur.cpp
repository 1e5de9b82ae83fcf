#include "app/platform/imaging/FastBlur.h"

#include "app/platform/imaging/BgraBlur.h"
#include "app/platform/imaging/KernelRunner.h"

#include <opencv2/imgproc.hpp>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvinelle::imaging::detail {

namespace {

// 8-bit values carried in 16 bits, scaled by 256: the resamplings and the blur then lose
// nothing visible, and 16-bit rows cost far less than float ones on wide transparent margins.
constexpr double kCarryScale = 256.0;

int roundedUp(int v, int multiple) { return (v + multiple - 1) / multiple * multiple; }

// The largest power of two f <= sigma / 3: at least 3 low pixels per sigma remain.
int shrinkFactor(double sigma) {
    int f = 1;
    while (2 * f <= sigma / 3.0) f *= 2;
    return f;
}

cv::Size kernelFor(double sigma) {
    const int reach = std::max(1, int(std::ceil(3.0 * sigma)));
    return {2 * reach + 1, 2 * reach + 1};
}

// 16-bit carried BGRA back to bytes, colour no brighter than alpha (the resamplings may
// overshoot it by a rounding step, which premultiplied colour must never do).
void toBytes(const cv::Mat& carried, cv::Mat& target) {
    for (int r = 0; r < target.rows; ++r) {
        const std::uint16_t* in = carried.ptr<std::uint16_t>(r);
        uchar* out = target.ptr<uchar>(r);
        for (int c = 0; c < target.cols; ++c, in += 4, out += 4) {
            const int a = (in[3] + 128) >> 8;
            for (int k = 0; k < 3; ++k) out[k] = uchar(std::min(a, (in[k] + 128) >> 8));
            out[3] = uchar(a);
        }
    }
}

}  // namespace

void exactBlur(const cv::Mat& source, cv::Mat& target, int pad, double sigma) {
    if (exactBlurBgra(source, target, cv::Point(pad, pad), sigma)) return;
    cv::Mat padded;
    cv::copyMakeBorder(source, padded, pad, pad, pad, pad, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::GaussianBlur(padded, target, cv::Size(2 * pad + 1, 2 * pad + 1), sigma, sigma, cv::BORDER_CONSTANT);
}

void fastBlur(const cv::Mat& source, cv::Mat& target, int pad, double sigma) {
    const int f = shrinkFactor(sigma);
    const bool image = source.type() == CV_8UC4;
    const int width = roundedUp(source.cols + 2 * pad, f), height = roundedUp(source.rows + 2 * pad, f);
    // A filled constructor, not Mat::zeros: the matrix-expression form first touches OpenCV's
    // lazily made operator table, which two pool threads starting blurs together race on.
    cv::Mat full(height, width, image ? CV_16UC4 : CV_32FC1, cv::Scalar::all(0));
    source.convertTo(full(cv::Rect(pad, pad, source.cols, source.rows)), full.type(), image ? kCarryScale : 1.0);

    cv::Mat low;
    cv::resize(full, low, cv::Size(width / f, height / f), 0, 0, cv::INTER_AREA);
    // Shrinking by area and enlarging linearly add a variance of about f² / 4 between them.
    const double lowSigma = std::sqrt(sigma * sigma - f * f / 4.0) / f;
    cv::Mat lowBlurred;
    cv::GaussianBlur(low, lowBlurred, kernelFor(lowSigma), lowSigma, lowSigma, cv::BORDER_CONSTANT);
    cv::resize(lowBlurred, full, full.size(), 0, 0, cv::INTER_LINEAR);

    const cv::Mat kept = full(cv::Rect(0, 0, target.cols, target.rows));
    if (image) toBytes(kept, target);
    else kept.copyTo(target);
}

cv::Size fastBlurAlphaExtent(cv::Size size, int pad, double sigma) {
    const int f = shrinkFactor(sigma);
    return {roundedUp(size.width + 2 * pad, f), roundedUp(size.height + 2 * pad, f)};
}

namespace {

// Adds the alpha bytes of n pixels to sums[0..n).
__attribute__((target("avx2"))) int addAlphasAvx2(const uchar* pixels, std::uint32_t* sums, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 4 * x));
        __m256i* into = reinterpret_cast<__m256i*>(sums + x);
        _mm256_storeu_si256(into, _mm256_add_epi32(_mm256_loadu_si256(into), _mm256_srli_epi32(px, 24)));
    }
    return x;
}

void addAlphas(const uchar* pixels, std::uint32_t* sums, int n) {
    int x = KernelRunner::hasAvx2() ? addAlphasAvx2(pixels, sums, n) : 0;
    for (; x < n; ++x) sums[x] += pixels[4 * x + 3];
}

}  // namespace

// The bounding box of the pixels with alpha, in raster coordinates; empty when there are none.
cv::Rect alphaBox(const cv::Mat& source) {
    int top = -1, bottom = -1, left = source.cols, right = -1;
    for (int r = 0; r < source.rows; ++r) {
        const uchar* row = source.ptr<uchar>(r) + 3;
        int first = 0;
        while (first < source.cols && row[4 * first] == 0) ++first;
        if (first == source.cols) continue;
        int last = source.cols - 1;
        while (row[4 * last] == 0) --last;
        if (top < 0) top = r;
        bottom = r;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

ShrunkBlur fastBlurAlphaShrunk(const cv::Mat& source, double scale, int pad, double sigma) {
    const int f = shrinkFactor(sigma);
    const cv::Size full = fastBlurAlphaExtent(source.size(), pad, sigma);
    // The shrunk picture straight from the alpha bytes: each low pixel is the mean of its f x f
    // block of the padded source, counted in whole alpha levels.
    cv::Mat low(full.height / f, full.width / f, CV_32FC1);
    const float perLevel = float(scale / 255.0 / double(f * f));
    std::vector<std::uint32_t> sums(std::size_t(full.width));
    for (int i = 0; i < low.rows; ++i) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = i * f - pad; y < (i + 1) * f - pad; ++y) {
            if (y < 0 || y >= source.rows) continue;
            addAlphas(source.ptr<uchar>(y), sums.data() + pad, source.cols);
        }
        float* out = low.ptr<float>(i);
        for (int j = 0; j < low.cols; ++j) {
            std::uint32_t block = 0;
            for (int k = 0; k < f; ++k) block += sums[std::size_t(j * f + k)];
            out[j] = float(block) * perLevel;
        }
    }
    const double lowSigma = std::sqrt(sigma * sigma - f * f / 4.0) / f;
    ShrunkBlur shrunk{cv::Mat(), f};
    cv::GaussianBlur(low, shrunk.low, kernelFor(lowSigma), lowSigma, lowSigma, cv::BORDER_CONSTANT);
    return shrunk;
}

void fastBlurAlpha(const cv::Mat& source, double scale, cv::Mat& big, cv::Point at, int pad, double sigma) {
    const ShrunkBlur shrunk = fastBlurAlphaShrunk(source, scale, pad, sigma);
    const cv::Size full = fastBlurAlphaExtent(source.size(), pad, sigma);
    cv::Mat part = big(cv::Rect(at, full));
    cv::resize(shrunk.low, part, full, 0, 0, cv::INTER_LINEAR);
}

}  // namespace corvinelle::imaging::detail
