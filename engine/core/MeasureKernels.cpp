#include "engine/core/MeasureKernels.h"

#include "engine/core/ImageMeasures.h"

#if defined(__x86_64__) && defined(__SSE2__)
#define TESSALINE_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace tessaline::kernels {

namespace {

// ---- Plain versions: the definitions the others must match --------------------------------

void greyFromRgbxPlain(const std::uint8_t* p, std::uint32_t width, std::uint32_t from, std::uint8_t* grey) noexcept {
    for (std::uint32_t x = from; x < width; ++x) grey[x] = greyFromRgb(p[4 * x], p[4 * x + 1], p[4 * x + 2]);
}

void laplacianPlain(const std::uint8_t* above, const std::uint8_t* centre, const std::uint8_t* below,
                    std::uint32_t from, std::uint32_t width, LaplacianSums& sums) noexcept {
    for (std::uint32_t x = from; x + 1 < width; ++x) {
        const int l = int(above[x]) + int(centre[x - 1]) + int(centre[x + 1]) + int(below[x]) - 4 * int(centre[x]);
        sums.sum += l;
        sums.sumOfSquares += l * l;
    }
}

void columnSumsPlain(const std::uint8_t* const* rows, std::uint32_t count, const float* weights,
                     std::uint32_t paddedWidth, float (*out)[kColumnSums]) noexcept {
    for (std::uint32_t r = 0; r < count; ++r) {
        float acc[kColumnSums] = {};
        for (std::uint32_t x = 0; x < paddedWidth; ++x) {
            const float p = float(rows[r][x]);
            const float* w = weights + std::size_t(x) * kColumnSums;
            for (std::uint32_t j = 0; j < kColumnSums; ++j) acc[j] += w[j] * p;
        }
        for (std::uint32_t j = 0; j < kColumnSums; ++j) out[r][j] = acc[j];
    }
}

#if TESSALINE_X86_KERNELS

// Grey = (2126 R + 7152 G + 722 B + 5000) / 10000, rounded down. The weighted sum comes from
// 16-bit multiply-adds (exact: at most 2,550,000); the division is done in float as
// (sum + 5000.5) x float(1 / 10000), truncated. The fraction of the true quotient lies in
// [0.00005, 0.99995] and the two roundings move a value below 256 by at most 3.1e-5, so the
// truncation always lands on the integer quotient (the tests check every colour).
constexpr float kGreyOffset = 5000.5f;
constexpr float kGreyScale = 1.0f / 10000.0f;

// ---- SSE2: part of every x86-64 processor ---------------------------------------------------

__m128i greyOfFourSse2(const std::uint8_t* p) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(2126, 7152, 722, 0, 2126, 7152, 722, 0);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Per pixel two 32-bit halves: 2126 R + 7152 G, and 722 B.
    const __m128 lo = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights));
    const __m128 hi = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights));
    const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                                      _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))));
    const __m128 q = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(kGreyOffset)), _mm_set1_ps(kGreyScale));
    return _mm_cvttps_epi32(q);
}

void greyFromRgbxSse2(const std::uint8_t* p, std::uint32_t width, std::uint8_t* grey) noexcept {
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t* q = p + 4 * std::size_t(x);
        const __m128i a = _mm_packs_epi32(greyOfFourSse2(q), greyOfFourSse2(q + 16));
        const __m128i b = _mm_packs_epi32(greyOfFourSse2(q + 32), greyOfFourSse2(q + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + x), _mm_packus_epi16(a, b));
    }
    greyFromRgbxPlain(p, width, x, grey);
}

// Sums of squares of |L| <= 1020 are gathered in 32-bit lanes, each taking 4 squares per step;
// this many steps stay below 2^31 before the lanes are emptied into 64-bit sums.
constexpr std::uint32_t kLaplacianStepsPerFlush = 256;

std::int64_t laneSum(__m128i v) noexcept {
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return std::int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

LaplacianSums laplacianSse2(const std::uint8_t* above, const std::uint8_t* centre, const std::uint8_t* below,
                            std::uint32_t width) noexcept {
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1);
    const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    LaplacianSums sums;
    std::uint32_t x = 1;
    // 16 centres x .. x + 15 per step, all inner, reading up to centre[x + 16].
    while (x + 16 < width) {
        __m128i sum = zero, squares = zero;
        for (std::uint32_t step = 0; step < kLaplacianStepsPerFlush && x + 16 < width; ++step, x += 16) {
            const __m128i a = load(above + x), b = load(below + x), c = load(centre + x);
            const __m128i l = load(centre + x - 1), r = load(centre + x + 1);
            const auto half = [&](auto unpack) {
                const __m128i ring = _mm_add_epi16(_mm_add_epi16(unpack(a, zero), unpack(b, zero)),
                                                   _mm_add_epi16(unpack(l, zero), unpack(r, zero)));
                return _mm_sub_epi16(ring, _mm_slli_epi16(unpack(c, zero), 2));
            };
            const __m128i lo = half([](__m128i u, __m128i z) { return _mm_unpacklo_epi8(u, z); });
            const __m128i hi = half([](__m128i u, __m128i z) { return _mm_unpackhi_epi8(u, z); });
            sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_madd_epi16(lo, ones), _mm_madd_epi16(hi, ones)));
            squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        }
        sums.sum += laneSum(sum);
        sums.sumOfSquares += laneSum(squares);
    }
    laplacianPlain(above, centre, below, x, width, sums);
    return sums;
}

// Four rows per pass, one per lane. Each block of 16 pixels is transposed so that one vector
// holds the four rows' values at one x; the nine sums then take x in order.
void columnSumsSse2(const std::uint8_t* const* rows, std::uint32_t count, const float* weights,
                    std::uint32_t paddedWidth, float (*out)[kColumnSums]) noexcept {
    const __m128i zero = _mm_setzero_si128();
    for (std::uint32_t first = 0; first < count; first += 4) {
        const std::uint8_t* r[4];
        for (std::uint32_t i = 0; i < 4; ++i) r[i] = rows[first + i < count ? first + i : first];
        __m128 acc[kColumnSums];
        for (auto& a : acc) a = _mm_setzero_ps();
        const auto addAt = [&](std::uint32_t x, __m128 v) {
            const float* w = weights + std::size_t(x) * kColumnSums;
#pragma GCC unroll 9
            for (std::uint32_t j = 0; j < kColumnSums; ++j) acc[j] = _mm_add_ps(acc[j], _mm_mul_ps(_mm_set1_ps(w[j]), v));
        };
        for (std::uint32_t x = 0; x < paddedWidth; x += 16) {
            const auto load = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[i] + x)); };
            const __m128i r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3);
            const __m128i aLo = _mm_unpacklo_epi8(r0, r1), aHi = _mm_unpackhi_epi8(r0, r1);
            const __m128i bLo = _mm_unpacklo_epi8(r2, r3), bHi = _mm_unpackhi_epi8(r2, r3);
            // Four columns each: rows 0..3 of x, x + 1, x + 2, x + 3 as bytes.
            const __m128i quads[4] = {_mm_unpacklo_epi16(aLo, bLo), _mm_unpackhi_epi16(aLo, bLo),
                                      _mm_unpacklo_epi16(aHi, bHi), _mm_unpackhi_epi16(aHi, bHi)};
            for (std::uint32_t k = 0; k < 4; ++k) {
                const __m128i lo = _mm_unpacklo_epi8(quads[k], zero), hi = _mm_unpackhi_epi8(quads[k], zero);
                const std::uint32_t at = x + 4 * k;
                addAt(at, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
                addAt(at + 1, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
                addAt(at + 2, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
                addAt(at + 3, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
            }
        }
        for (std::uint32_t j = 0; j < kColumnSums; ++j) {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, acc[j]);
            for (std::uint32_t i = 0; i < 4 && first + i < count; ++i) out[first + i][j] = lanes[i];
        }
    }
}

// ---- AVX2, chosen at run time -----------------------------------------------------------------
//
// "avx2" does not enable FMA, so the compiler cannot fuse the multiply and add of columnSums.

__attribute__((target("avx2"))) __m256i greyOfEightAvx2(const std::uint8_t* p) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi16(2126, 7152, 722, 0, 2126, 7152, 722, 0, 2126, 7152, 722, 0, 2126,
                                              7152, 722, 0);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // Within each 128-bit lane: pixels 0, 1 in lo and 2, 3 in hi; the pairwise add restores order.
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), weights);
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), weights);
    const __m256i sum = _mm256_hadd_epi32(lo, hi);
    const __m256 q = _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(kGreyOffset)),
                                   _mm256_set1_ps(kGreyScale));
    return _mm256_cvttps_epi32(q);
}

__attribute__((target("avx2"))) void greyFromRgbxAvx2(const std::uint8_t* p, std::uint32_t width,
                                                      std::uint8_t* grey) noexcept {
    std::uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const std::uint8_t* q = p + 4 * std::size_t(x);
        const __m256i a = _mm256_packs_epi32(greyOfEightAvx2(q), greyOfEightAvx2(q + 32));
        const __m256i b = _mm256_packs_epi32(greyOfEightAvx2(q + 64), greyOfEightAvx2(q + 96));
        // Packing works per 128-bit lane: put the 4-pixel groups back in order.
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b),
                                                          _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + x), bytes);
    }
    greyFromRgbxPlain(p, width, x, grey);
}

__attribute__((target("avx2"))) __m256i loadAvx2(const std::uint8_t* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) std::int64_t laneSumAvx2(__m256i v) noexcept {
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    std::int64_t s = 0;
    for (std::int32_t l : lanes) s += l;
    return s;
}

__attribute__((target("avx2"))) LaplacianSums laplacianAvx2(const std::uint8_t* above, const std::uint8_t* centre,
                                                            const std::uint8_t* below, std::uint32_t width) noexcept {
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(1);
    LaplacianSums sums;
    std::uint32_t x = 1;
    // 32 centres per step; the lanes' order does not matter to the sums.
    while (x + 32 < width) {
        __m256i sum = zero, squares = zero;
        for (std::uint32_t step = 0; step < kLaplacianStepsPerFlush && x + 32 < width; ++step, x += 32) {
            const __m256i a = loadAvx2(above + x), b = loadAvx2(below + x), c = loadAvx2(centre + x);
            const __m256i l = loadAvx2(centre + x - 1), r = loadAvx2(centre + x + 1);
            const __m256i lo = _mm256_sub_epi16(
                _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero)),
                                 _mm256_add_epi16(_mm256_unpacklo_epi8(l, zero), _mm256_unpacklo_epi8(r, zero))),
                _mm256_slli_epi16(_mm256_unpacklo_epi8(c, zero), 2));
            const __m256i hi = _mm256_sub_epi16(
                _mm256_add_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero)),
                                 _mm256_add_epi16(_mm256_unpackhi_epi8(l, zero), _mm256_unpackhi_epi8(r, zero))),
                _mm256_slli_epi16(_mm256_unpackhi_epi8(c, zero), 2));
            sum = _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_madd_epi16(lo, ones), _mm256_madd_epi16(hi, ones)));
            squares = _mm256_add_epi32(squares,
                                       _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
        }
        sums.sum += laneSumAvx2(sum);
        sums.sumOfSquares += laneSumAvx2(squares);
    }
    laplacianPlain(above, centre, below, x, width, sums);
    return sums;
}

// Eight rows per pass, as in the SSE2 version: each block of 16 pixels of the eight rows is
// transposed into 16 vectors, one per x, and added in x order.
__attribute__((target("avx2"))) void columnSumsAvx2(const std::uint8_t* const* rows, std::uint32_t count,
                                                    const float* weights, std::uint32_t paddedWidth,
                                                    float (*out)[kColumnSums]) noexcept {
    const std::uint8_t* r[8];
    for (std::uint32_t i = 0; i < 8; ++i) r[i] = rows[i < count ? i : 0];
    __m256 acc[kColumnSums];
    for (auto& a : acc) a = _mm256_setzero_ps();
    const auto addAt = [&](std::uint32_t x, __m128i eightBytes) __attribute__((target("avx2"))) {
        const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eightBytes));
        const float* w = weights + std::size_t(x) * kColumnSums;
#pragma GCC unroll 9
        for (std::uint32_t j = 0; j < kColumnSums; ++j)
            acc[j] = _mm256_add_ps(acc[j], _mm256_mul_ps(_mm256_broadcast_ss(w + j), v));
    };
    for (std::uint32_t x = 0; x < paddedWidth; x += 16) {
        const auto load = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[i] + x)); };
        const __m128i r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3);
        const __m128i r4 = load(4), r5 = load(5), r6 = load(6), r7 = load(7);
        // Pairs of rows, then quads, then all eight: each 16-byte result holds two columns.
        const __m128i a[4] = {_mm_unpacklo_epi8(r0, r1), _mm_unpackhi_epi8(r0, r1), _mm_unpacklo_epi8(r2, r3),
                              _mm_unpackhi_epi8(r2, r3)};
        const __m128i b[4] = {_mm_unpacklo_epi8(r4, r5), _mm_unpackhi_epi8(r4, r5), _mm_unpacklo_epi8(r6, r7),
                              _mm_unpackhi_epi8(r6, r7)};
        for (std::uint32_t half = 0; half < 2; ++half) {  // columns x .. x + 7, then x + 8 .. x + 15
            const __m128i q0 = _mm_unpacklo_epi16(a[half], a[half + 2]), q1 = _mm_unpackhi_epi16(a[half], a[half + 2]);
            const __m128i p0 = _mm_unpacklo_epi16(b[half], b[half + 2]), p1 = _mm_unpackhi_epi16(b[half], b[half + 2]);
            const __m128i pairs[4] = {_mm_unpacklo_epi32(q0, p0), _mm_unpackhi_epi32(q0, p0),
                                      _mm_unpacklo_epi32(q1, p1), _mm_unpackhi_epi32(q1, p1)};
            const std::uint32_t at = x + 8 * half;
            for (std::uint32_t k = 0; k < 4; ++k) {
                addAt(at + 2 * k, pairs[k]);
                addAt(at + 2 * k + 1, _mm_unpackhi_epi64(pairs[k], pairs[k]));
            }
        }
    }
    for (std::uint32_t j = 0; j < kColumnSums; ++j) {
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, acc[j]);
        for (std::uint32_t i = 0; i < count; ++i) out[i][j] = lanes[i];
    }
}

#endif  // TESSALINE_X86_KERNELS

}  // namespace

bool isaAvailable(Isa isa) noexcept {
    switch (isa) {
    case Isa::Plain: return true;
#if TESSALINE_X86_KERNELS
    case Isa::Sse2: return true;
    case Isa::Avx2: {
        static const bool avx2 = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0;
        }();
        return avx2;
    }
#else
    case Isa::Sse2:
    case Isa::Avx2: return false;
#endif
    }
    return false;
}

Isa bestIsa() noexcept {
    if (isaAvailable(Isa::Avx2)) return Isa::Avx2;
    if (isaAvailable(Isa::Sse2)) return Isa::Sse2;
    return Isa::Plain;
}

void greyFromRgbx(Isa isa, const std::uint8_t* rgbx, std::uint32_t width, std::uint8_t* grey) noexcept {
#if TESSALINE_X86_KERNELS
    if (isa == Isa::Avx2 && isaAvailable(Isa::Avx2)) return greyFromRgbxAvx2(rgbx, width, grey);
    if (isa != Isa::Plain) return greyFromRgbxSse2(rgbx, width, grey);
#endif
    (void)isa;
    greyFromRgbxPlain(rgbx, width, 0, grey);
}

LaplacianSums laplacianRow(Isa isa, const std::uint8_t* above, const std::uint8_t* centre, const std::uint8_t* below,
                           std::uint32_t width) noexcept {
#if TESSALINE_X86_KERNELS
    if (isa == Isa::Avx2 && isaAvailable(Isa::Avx2)) return laplacianAvx2(above, centre, below, width);
    if (isa != Isa::Plain) return laplacianSse2(above, centre, below, width);
#endif
    (void)isa;
    LaplacianSums sums;
    laplacianPlain(above, centre, below, 1, width, sums);
    return sums;
}

void columnSums(Isa isa, const std::uint8_t* const* rows, std::uint32_t count, const float* weights,
                std::uint32_t paddedWidth, float (*out)[kColumnSums]) noexcept {
#if TESSALINE_X86_KERNELS
    if (isa == Isa::Avx2 && isaAvailable(Isa::Avx2)) return columnSumsAvx2(rows, count, weights, paddedWidth, out);
    if (isa != Isa::Plain) return columnSumsSse2(rows, count, weights, paddedWidth, out);
#endif
    (void)isa;
    columnSumsPlain(rows, count, weights, paddedWidth, out);
}

}  // namespace tessaline::kernels
