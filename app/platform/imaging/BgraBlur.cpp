#include "app/platform/imaging/BgraBlur.h"

#include "app/platform/imaging/KernelRunner.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvinelle::imaging::detail {

namespace {

// The weights sum to 1 << kWeightBits. The vertical sums are carried to the horizontal pass in
// 1/64 of a level: two of them added stay within a signed 16-bit lane, and so do the weights.
constexpr int kWeightBits = 15;
constexpr int kCarryBits = 6;
constexpr int kVerticalShift = kWeightBits - kCarryBits;
constexpr int kHorizontalShift = kWeightBits + kCarryBits;

// The symmetric kernel from its centre outwards, padded with a zero weight to an even count of
// taps, so that the taps go in pairs.
struct Kernel {
    int reach = 0;
    std::vector<std::int32_t> w;      // w[t] for t = 0 ... taps - 1
    std::vector<std::int32_t> pairs;  // (w[2p] | w[2p + 1] << 16), as _mm256_madd_epi16 pairs them
    int taps() const { return int(w.size()); }
};

// False when the centre weight would not fit a signed 16-bit lane (a sigma of about 0.2 or less).
bool kernelFor(double sigma, Kernel& k) {
    k.reach = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<double> g(std::size_t(k.reach) + 1);
    double total = 0.0;
    for (int t = 0; t <= k.reach; ++t) {
        g[std::size_t(t)] = std::exp(-double(t) * t / (2.0 * sigma * sigma));
        total += t == 0 ? g[0] : 2.0 * g[std::size_t(t)];
    }
    const int taps = (k.reach + 2) / 2 * 2;
    k.w.assign(std::size_t(taps), 0);
    std::int32_t sides = 0;
    for (int t = 1; t <= k.reach; ++t) {
        k.w[std::size_t(t)] = std::int32_t(std::lround(g[std::size_t(t)] / total * (1 << kWeightBits)));
        sides += 2 * k.w[std::size_t(t)];
    }
    // The centre takes what rounding left over, so the weights sum exactly to one.
    k.w[0] = (1 << kWeightBits) - sides;
    if (k.w[0] < 0 || k.w[0] > INT16_MAX) return false;
    for (int t = 0; t < taps; t += 2)
        k.pairs.push_back(k.w[std::size_t(t)] | k.w[std::size_t(t) + 1] << 16);
    return true;
}

__attribute__((target("avx2"))) inline __m256i widened(const uchar* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) inline __m256i loaded(const std::int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Adds the tap pair (a, b) of sixteen lanes, weighted by `pair`, to the sums of lanes 0-3 and
// 8-11 (`lo`) and 4-7 and 12-15 (`hi`), in the order _mm256_packs_epi32 puts back.
__attribute__((target("avx2"))) inline void addPair(__m256i a, __m256i b, std::int32_t pair, __m256i& lo,
                                                    __m256i& hi) {
    const __m256i w = _mm256_set1_epi32(pair);
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
}

__attribute__((target("avx2"))) inline __m256i rounded(__m256i lo, __m256i hi, int shift) {
    const __m256i half = _mm256_set1_epi32(1 << (shift - 1));
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, half), shift),
                              _mm256_srai_epi32(_mm256_add_epi32(hi, half), shift));
}

// One carried row: each source byte's vertical sum over the rows `above[t]` and `below[t]` at
// tap t (below[0] is a zero row, so the centre counts once), `bytes` of them.
__attribute__((target("avx2"))) void columnSums(const uchar* const* above, const uchar* const* below,
                                                const Kernel& k, int bytes, std::int16_t* out) {
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m256i lo = _mm256_setzero_si256(), hi = lo;
        for (int t = 0; t < k.taps(); t += 2) {
            const __m256i a = _mm256_add_epi16(widened(above[t] + i), widened(below[t] + i));
            const __m256i b = _mm256_add_epi16(widened(above[t + 1] + i), widened(below[t + 1] + i));
            addPair(a, b, k.pairs[std::size_t(t / 2)], lo, hi);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), rounded(lo, hi, kVerticalShift));
    }
    for (; i < bytes; ++i) {
        std::int32_t sum = 0;
        for (int t = 0; t < k.taps(); ++t) sum += k.w[std::size_t(t)] * (above[t][i] + below[t][i]);
        out[i] = std::int16_t((sum + (1 << (kVerticalShift - 1))) >> kVerticalShift);
    }
}

// Four target pixels' horizontal sums around the carried values at `c` (their centres), as
// sixteen 16-bit lanes: pixels 0 and 1 in the low half, 2 and 3 in the high one.
__attribute__((target("avx2"))) inline __m256i fourPixels(const std::int16_t* c, const Kernel& k) {
    __m256i lo = _mm256_setzero_si256(), hi = lo;
    addPair(loaded(c), _mm256_add_epi16(loaded(c + 4), loaded(c - 4)), k.pairs[0], lo, hi);
    for (int t = 2; t < k.taps(); t += 2) {
        const __m256i a = _mm256_add_epi16(loaded(c + 4 * t), loaded(c - 4 * t));
        const __m256i b = _mm256_add_epi16(loaded(c + 4 * (t + 1)), loaded(c - 4 * (t + 1)));
        addPair(a, b, k.pairs[std::size_t(t / 2)], lo, hi);
    }
    return rounded(lo, hi, kHorizontalShift);
}

// The target row from a carried row whose pixel x + centre is target pixel x's centre.
__attribute__((target("avx2"))) void rowSums(const std::int16_t* carried, int centre, const Kernel& k, int width,
                                             uchar* out) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i first = fourPixels(carried + 4 * (x + centre), k);
        const __m256i second = fourPixels(carried + 4 * (x + 4 + centre), k);
        // Bytes in the order 0 1 4 5 | 2 3 6 7 (pixels), then put right.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), bytes);
    }
    if (x + 4 <= width) {
        const __m256i four = fourPixels(carried + 4 * (x + centre), k);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(four, four), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm256_castsi256_si128(bytes));
        x += 4;
    }
    for (; x < width; ++x) {
        const std::int16_t* c = carried + 4 * (x + centre);
        for (int ch = 0; ch < 4; ++ch) {
            std::int32_t sum = k.w[0] * c[ch];
            for (int t = 1; t < k.taps(); ++t) sum += k.w[std::size_t(t)] * (c[4 * t + ch] + c[ch - 4 * t]);
            out[4 * x + ch] = uchar(std::min(255, (sum + (1 << (kHorizontalShift - 1))) >> kHorizontalShift));
        }
    }
}

}  // namespace

bool exactBlurBgra(const cv::Mat& source, cv::Mat& target, cv::Point offset, double sigma) {
    if (!KernelRunner::hasAvx2() || source.type() != CV_8UC4 || target.type() != CV_8UC4 || !(sigma > 0.0) ||
        offset.x < 0 || offset.y < 0)
        return false;
    Kernel k;
    if (!kernelFor(sigma, k)) return false;
    const int width = source.cols, height = source.rows, taps = k.taps();
    const std::vector<uchar> zeros(std::size_t(4 * width), 0);
    // Carried pixel `lead` is source column 0; the taps reach one past the kernel on either side
    // (the padding tap) and at most to the target's last column.
    const int lead = offset.x + taps;
    const int carriedWidth = std::max(lead + width, target.cols + offset.x + taps) + taps;
    const auto tapCount = std::size_t(taps);
    KernelRunner::forRows(target.rows, [&](int r0, int r1) {
        std::vector<std::int16_t> carried(std::size_t(4) * std::size_t(carriedWidth), 0);
        std::vector<const uchar*> above(tapCount), below(tapCount);
        for (int r = r0; r < r1; ++r) {
            uchar* out = target.ptr<uchar>(r);
            const int centre = r - offset.y;
            if (centre + k.reach < 0 || centre - k.reach >= height || width == 0) {
                std::memset(out, 0, std::size_t(4) * std::size_t(target.cols));
                continue;
            }
            for (int t = 0; t < taps; ++t) {
                const bool inKernel = t <= k.reach;
                const int up = centre - t, down = centre + t;
                above[std::size_t(t)] = inKernel && up >= 0 && up < height ? source.ptr<uchar>(up) : zeros.data();
                below[std::size_t(t)] =
                    inKernel && t > 0 && down >= 0 && down < height ? source.ptr<uchar>(down) : zeros.data();
            }
            columnSums(above.data(), below.data(), k, 4 * width, carried.data() + 4 * lead);
            rowSums(carried.data(), lead - offset.x, k, target.cols, out);
        }
    });
    return true;
}

}  // namespace corvinelle::imaging::detail
