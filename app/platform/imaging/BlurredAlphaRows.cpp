#include "app/platform/imaging/BlurredAlphaRows.h"

#include "app/platform/imaging/FastBlur.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/KernelRunner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace corvinelle::imaging {

namespace {

// Shrunk pixels per sigma: two keep a wide blur within a level or two of the exact one, and the
// shrunk picture is a quarter of the size three would give.
constexpr double kShrunkPixelsPerSigma = 2.0;

// o[i] = l[x0] (1 - fx) + l[x0 + 1] fx for x0 = columns[i], fx = fractions[i], eight at a time:
// an enlargement by 2 or more reaches at most 6 neighbouring low values for eight outputs, so one
// read of eight and two permutes give both taps. Returns how many it did.
__attribute__((target("avx2"))) int enlargeAvx2(const float* l, const int* columns, const float* fractions, float* o,
                                                int n) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i next = _mm256_set1_epi32(1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const int base = columns[i];
        const __m256 window = _mm256_loadu_ps(l + base);
        const __m256i at = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + i)),
                                            _mm256_set1_epi32(base));
        const __m256 a = _mm256_permutevar8x32_ps(window, at);
        const __m256 b = _mm256_permutevar8x32_ps(window, _mm256_add_epi32(at, next));
        const __m256 fx = _mm256_loadu_ps(fractions + i);
        _mm256_storeu_ps(o + i, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, fx), a), _mm256_mul_ps(fx, b)));
    }
    return i;
}

// into[j] += wa a[j] + wb b[j], eight at a time, in the scalar loop's order of steps (no fused
// multiply-add), so the same bits. Returns how many it did.
__attribute__((target("avx2"))) int addWeightedRowsAvx2(const float* a, const float* b, float wa, float wb,
                                                        float* into, int n) {
    const __m256 va = _mm256_set1_ps(wa), vb = _mm256_set1_ps(wb);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256 sum =
            _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(a + j), va), _mm256_mul_ps(_mm256_loadu_ps(b + j), vb));
        _mm256_storeu_ps(into + j, _mm256_add_ps(sum, _mm256_loadu_ps(into + j)));
    }
    return j;
}

}  // namespace

BlurredAlphaRows::BlurredAlphaRows(const Image& image, double scale, double sigma) {
    if (image.isEmpty()) return;
    if (!(sigma >= detail::kFastBlurMinSigma) || sigma > kMaxFilterRadiusPixels) {
        // Narrow (or out of range, which blurredAlpha reports): the mask itself.
        full_ = blurredAlpha(image, scale, sigma);
        grid_ = full_.grid();
        extent_ = full_.extent();
        return;
    }
    // blurredAlpha's geometry: the raster grown by ceil(3 sigma), the extent by 3 sigma.
    const PixelRect g = image.grid();
    const RectD e = image.extent();
    const int pad = int(std::ceil(3.0 * sigma));
    const double spread = 3.0 * sigma;
    grid_ = {g.x - pad, g.y - pad, g.width + 2 * pad, g.height + 2 * pad};
    extent_ = {e.x - spread, e.y - spread, e.width + 2 * spread, e.height + 2 * spread};

    const cv::Mat source = image.constMat();
    const cv::Rect box = detail::alphaBox(source);
    if (box.empty()) return;
    const double s = scale > 0.0 ? (scale < 1.0 ? scale : 1.0) : 0.0;  // NaN too
    KernelRunner::clearUpperVectorHalves();
    detail::ShrunkBlur shrunk =
        detail::fastBlurAlphaShrunk(source(box), s, pad, sigma, detail::shrinkFactor(sigma, kShrunkPixelsPerSigma));
    low_ = std::move(shrunk.low);
    factor_ = shrunk.factor;
    // What blurredAlpha keeps of the enlargement: the box grown by the padding, not the rounding
    // up to the factor.
    region_ = {box.x, box.y, box.width + 2 * pad, box.height + 2 * pad};
    columns_.resize(std::size_t(region_.width));
    fractions_.resize(std::size_t(region_.width));
    for (int q = 0; q < region_.width; ++q) {
        const detail::EnlargedTap t = detail::enlargedTap(q, factor_, low_.cols);
        columns_[std::size_t(q)] = t.left;
        fractions_[std::size_t(q)] = t.fraction;
    }
}

void BlurredAlphaRows::addLowRow(int row, float weight, float* into) const {
    const int q = row - region_.y;
    if (weight == 0.0f || q < 0 || q >= region_.height) return;
    const detail::EnlargedTap t = detail::enlargedTap(q, factor_, low_.rows);
    const float* a = low_.ptr<float>(t.left);
    const float* b = low_.ptr<float>(t.right);
    const float wa = weight * (1.0f - t.fraction), wb = weight * t.fraction;
    int j = KernelRunner::hasAvx2() ? addWeightedRowsAvx2(a, b, wa, wb, into, low_.cols) : 0;
    for (; j < low_.cols; ++j) into[j] += wa * a[j] + wb * b[j];
}

void BlurredAlphaRows::rowBetween(int row, float frac, int first, int count, float* out) const {
    if (count <= 0) return;
    if (!full_.isEmpty()) {
        const int h = full_.height();
        const float* a = row >= 0 && row < h ? full_.row(row) + first : nullptr;
        const float* b = row + 1 >= 0 && row + 1 < h ? full_.row(row + 1) + first : nullptr;
        for (int x = 0; x < count; ++x) out[x] = (1.0f - frac) * (a ? a[x] : 0.0f) + frac * (b ? b[x] : 0.0f);
        return;
    }
    std::fill(out, out + count, 0.0f);
    if (low_.empty()) return;
    // The two rows' share of the low picture, one row of it, with room for a vector read beyond
    // (its last column's right tap reads a zero there, at no weight).
    thread_local std::vector<float> lowRow;
    lowRow.assign(std::size_t(low_.cols + 8), 0.0f);
    addLowRow(row, 1.0f - frac, lowRow.data());
    addLowRow(row + 1, frac, lowRow.data());

    const int from = std::max(first, region_.x), to = std::min(first + count, region_.x + region_.width);
    if (from >= to) return;
    const float* l = lowRow.data();
    const int q0 = from - region_.x, n = to - from;
    float* o = out + (from - first);
    const bool wide = factor_ >= 2 && KernelRunner::hasAvx2();
    int q = wide ? enlargeAvx2(l, columns_.data() + q0, fractions_.data() + q0, o, n) : 0;
    for (; q < n; ++q) {
        const int x0 = columns_[std::size_t(q0 + q)];
        const float fx = fractions_[std::size_t(q0 + q)];
        o[q] = (1.0f - fx) * l[x0] + fx * l[x0 + 1];
    }
}

}  // namespace corvinelle::imaging
