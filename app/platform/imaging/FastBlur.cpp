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

EnlargedTap enlargedTap(int q, int factor, int n) {
    const double at = (q + 0.5) / factor - 0.5;
    int left = int(std::floor(at));
    float fraction = float(at - left);
    if (left < 0) left = 0, fraction = 0.0f;
    if (left >= n - 1) left = n - 1, fraction = 0.0f;
    return {left, std::min(left + 1, n - 1), fraction};
}

int shrinkFactor(double sigma, double perSigma) {
    int f = 1;
    while (2 * f <= sigma / perSigma) f *= 2;
    return f;
}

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

namespace {

// sums[k] += bytes[k] for k < n.
__attribute__((target("avx2"))) int addBytesAvx2(const uchar* bytes, std::uint32_t* sums, int n) {
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i wide = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k)));
        __m256i* into = reinterpret_cast<__m256i*>(sums + k);
        _mm256_storeu_si256(into, _mm256_add_epi32(_mm256_loadu_si256(into), wide));
    }
    return k;
}

void addBytes(const uchar* bytes, std::uint32_t* sums, int n) {
    int k = KernelRunner::hasAvx2() ? addBytesAvx2(bytes, sums, n) : 0;
    for (; k < n; ++k) sums[k] += bytes[k];
}

// An enlarged pixel's taps, with both weights over the carry scale folded in.
struct Tap {
    int left, right;
    float leftWeight, rightWeight;
};

Tap carriedTap(int q, int f, int n) {
    const EnlargedTap t = enlargedTap(q, f, n);
    const float toByte = float(1.0 / kCarryScale);
    return {t.left, t.right, (1.0f - t.fraction) * toByte, t.fraction * toByte};
}

// One carried float pixel to bytes: rounded, alpha held to 0...255 and colour at or below it.
inline std::uint32_t bytePixel(const float* v) {
    const int alpha = std::clamp(int(v[3] + 0.5f), 0, 255);
    std::uint32_t px = std::uint32_t(alpha) << 24;
    for (int k = 0; k < 3; ++k) px |= std::uint32_t(std::clamp(int(v[k] + 0.5f), 0, alpha)) << (8 * k);
    return px;
}

// row[k] = wa a[k] + wb b[k] for k < n.
__attribute__((target("avx2"))) void blendRowsAvx2(const float* a, const float* b, float wa, float wb, float* row,
                                                   int n) {
    const __m256 va = _mm256_set1_ps(wa), vb = _mm256_set1_ps(wb);
    int k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_ps(row + k, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(a + k), va),
                                                _mm256_mul_ps(_mm256_loadu_ps(b + k), vb)));
    for (; k < n; ++k) row[k] = wa * a[k] + wb * b[k];
}

// Two target pixels, one per 128-bit half, as words held to bytes with colour at or below alpha.
__attribute__((target("avx2"))) inline __m256i enlargedPair(const float* row, const Tap& t0, const Tap& t1) {
    const __m256 left = _mm256_loadu2_m128(row + 4 * t1.left, row + 4 * t0.left);
    const __m256 right = _mm256_loadu2_m128(row + 4 * t1.right, row + 4 * t0.right);
    const __m256 wl = _mm256_setr_m128(_mm_set1_ps(t0.leftWeight), _mm_set1_ps(t1.leftWeight));
    const __m256 wr = _mm256_setr_m128(_mm_set1_ps(t0.rightWeight), _mm_set1_ps(t1.rightWeight));
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(left, wl), _mm256_mul_ps(right, wr));
    // Truncating v + 0.5 rounds as bytePixel does for the values a blur gives (never below 0).
    const __m256i words = _mm256_max_epi32(_mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f))),
                                           _mm256_setzero_si256());
    const __m256i alpha =
        _mm256_min_epi32(_mm256_shuffle_epi32(words, _MM_SHUFFLE(3, 3, 3, 3)), _mm256_set1_epi32(255));
    return _mm256_min_epi32(words, alpha);
}

// Target pixels [c0, c1) of a row from the vertically blended row of carried floats.
__attribute__((target("avx2"))) void enlargedRowAvx2(const float* row, const Tap* taps, std::uint32_t* out, int n) {
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i a = enlargedPair(row, taps[i], taps[i + 1]), b = enlargedPair(row, taps[i + 2], taps[i + 3]);
        const __m256i words = _mm256_packus_epi32(a, b);      // 0 2 | 1 3 as words
        const __m256i bytes = _mm256_packus_epi16(words, zero);  // 0 2 . . | 1 3 . . as pixels
        const __m128i lo = _mm256_castsi256_si128(bytes), hi = _mm256_extracti128_si256(bytes, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi32(lo, hi));
    }
    for (; i < n; ++i) {
        const Tap& t = taps[i];
        float v[4];
        for (int k = 0; k < 4; ++k) v[k] = t.leftWeight * row[4 * t.left + k] + t.rightWeight * row[4 * t.right + k];
        out[i] = bytePixel(v);
    }
}

}  // namespace

void fastBlurWithin(const cv::Mat& source, const cv::Rect& box, cv::Mat& target, double sigma) {
    // Two low pixels per sigma suffice here (the result stays within a few levels of the exact
    // blur) where fastBlur keeps three, so the shrunk picture is often a quarter of fastBlur's.
    const int f = shrinkFactor(sigma, 2.0);
    const int pad = int(std::ceil(3.0 * sigma));
    target.create(source.size(), CV_8UC4);
    // fastBlur's padded region around the box, in the source's raster, and its shrunk picture:
    // each low pixel the mean of its f x f block, as INTER_AREA gives, in carried units.
    const cv::Rect region(box.x - pad, box.y - pad, roundedUp(box.width + 2 * pad, f),
                          roundedUp(box.height + 2 * pad, f));
    cv::Mat low(region.height / f, region.width / f, CV_32FC4);
    const float perLevel = float(kCarryScale) / float(f * f);
    std::vector<std::uint32_t> sums(std::size_t(4 * region.width));
    for (int i = 0; i < low.rows; ++i) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = std::max(region.y + i * f, box.y); y < std::min(region.y + (i + 1) * f, box.y + box.height); ++y)
            addBytes(source.ptr<uchar>(y) + 4 * box.x, sums.data() + 4 * pad, 4 * box.width);
        float* out = low.ptr<float>(i);
        for (int j = 0; j < low.cols; ++j) {
            std::uint32_t block[4] = {0, 0, 0, 0};
            const std::uint32_t* in = sums.data() + 4 * j * f;
            for (int m = 0; m < f; ++m)
                for (int k = 0; k < 4; ++k) block[k] += in[4 * m + k];
            for (int k = 0; k < 4; ++k) out[4 * j + k] = float(block[k]) * perLevel;
        }
    }
    const double lowSigma = std::sqrt(sigma * sigma - f * f / 4.0) / f;
    cv::Mat blurred;
    cv::GaussianBlur(low, blurred, kernelFor(lowSigma), lowSigma, lowSigma, cv::BORDER_CONSTANT);

    // Enlarged linearly only where the target is, and back to bytes with colour held at or
    // below alpha.
    const int lw = blurred.cols, lh = blurred.rows;
    const int c0 = std::max(0, region.x), c1 = std::min(source.cols, region.x + region.width);
    std::vector<Tap> columns;
    for (int c = c0; c < c1; ++c) columns.push_back(carriedTap(c - region.x, f, lw));
    const bool wide = KernelRunner::hasAvx2();
    KernelRunner::forRows(source.rows, [&](int r0, int r1) {
        std::vector<float> row(std::size_t(4 * lw));
        for (int r = r0; r < r1; ++r) {
            auto* out = target.ptr<std::uint32_t>(r);
            if (r < region.y || r >= region.y + region.height || c0 >= c1) {
                std::fill(out, out + source.cols, 0u);
                continue;
            }
            // Down in carried units; the columns' weights bring them back to bytes.
            const EnlargedTap t = enlargedTap(r - region.y, f, lh);
            const float wa = 1.0f - t.fraction, wb = t.fraction;
            const float* a = blurred.ptr<float>(t.left);
            const float* b = blurred.ptr<float>(t.right);
            if (wide)
                blendRowsAvx2(a, b, wa, wb, row.data(), 4 * lw);
            else
                for (int k = 0; k < 4 * lw; ++k) row[std::size_t(k)] = wa * a[k] + wb * b[k];
            std::fill(out, out + c0, 0u);
            std::fill(out + c1, out + source.cols, 0u);
            if (wide) {
                enlargedRowAvx2(row.data(), columns.data(), out + c0, c1 - c0);
                continue;
            }
            for (int c = c0; c < c1; ++c) {
                const Tap& x = columns[std::size_t(c - c0)];
                float v[4];
                for (int k = 0; k < 4; ++k)
                    v[k] = x.leftWeight * row[std::size_t(4 * x.left + k)] +
                           x.rightWeight * row[std::size_t(4 * x.right + k)];
                out[c] = bytePixel(v);
            }
        }
    });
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

ShrunkBlur fastBlurAlphaShrunk(const cv::Mat& source, double scale, int pad, double sigma, int f) {
    const cv::Size full(roundedUp(source.cols + 2 * pad, f), roundedUp(source.rows + 2 * pad, f));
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
    const ShrunkBlur shrunk = fastBlurAlphaShrunk(source, scale, pad, sigma, shrinkFactor(sigma));
    const cv::Size full = fastBlurAlphaExtent(source.size(), pad, sigma);
    cv::Mat part = big(cv::Rect(at, full));
    cv::resize(shrunk.low, part, full, 0, 0, cv::INTER_LINEAR);
}

}  // namespace corvinelle::imaging::detail
