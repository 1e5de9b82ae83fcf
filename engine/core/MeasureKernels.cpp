#include "engine/core/MeasureKernels.h"

#include <algorithm>

#include "engine/core/ImageMeasures.h"

#if defined(__x86_64__) && defined(__SSE2__)
#define TESSALINE_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace tessaline::MeasureKernels {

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

void columnSumsPlain(const std::uint8_t* const* rows, std::uint32_t count, const ColumnWeights& table,
                     float (*out)[kColumnSums]) noexcept {
    for (std::uint32_t r = 0; r < count; ++r) {
        for (std::uint32_t j = 0; j < kColumnSums; ++j) {
            float sum = 0;
            for (std::uint32_t x = table.first[j]; x < table.end[j]; ++x)
                sum += table.weights[std::size_t(x) * kColumnSums + j] * float(rows[r][x]);
            out[r][j] = sum;
        }
    }
}

#if TESSALINE_X86_KERNELS

// The vector versions take the outputs in two groups, each over the blocks its supports
// touch: five or four sums fit in registers beside the transposed pixels, where nine would
// spill, and a group skips the blocks all its weights are 0 for.
constexpr std::uint32_t kGroupColumns[2][2] = {{0, 5}, {5, kColumnSums}};

// Blocks of kBlockPixels, [begin, end), that hold the supports of outputs [j0, j1).
void groupRange(const ColumnWeights& table, std::uint32_t j0, std::uint32_t j1, std::uint32_t& begin,
                std::uint32_t& end) noexcept {
    std::uint32_t lo = table.first[j0], hi = table.end[j0];
    for (std::uint32_t j = j0; j < j1; ++j) lo = std::min(lo, table.first[j]), hi = std::max(hi, table.end[j]);
    begin = lo / kBlockPixels * kBlockPixels;
    end = std::min(table.paddedWidth, (hi + kBlockPixels - 1) / kBlockPixels * kBlockPixels);
}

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

// Four rows per pass, one per lane. Each block of 8 pixels is transposed so that one vector
// holds the four rows' values at one x; the group's sums then take x in order. The sums are
// named variables rather than an array, which the compiler would keep in memory.
template <std::uint32_t J0, std::uint32_t J1>
void columnGroupSse2(const std::uint8_t* const (&r)[4], std::uint32_t rows, const ColumnWeights& table,
                     float (*out)[kColumnSums]) noexcept {
    constexpr std::uint32_t n = J1 - J0;
    static_assert(n >= 1 && n <= 5);
    const __m128i zero = _mm_setzero_si128();
    __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0;
    std::uint32_t begin = 0, end = 0;
    groupRange(table, J0, J1, begin, end);
    for (std::uint32_t x = begin; x < end; x += kBlockPixels) {
        const auto load = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r[i] + x)); };
        const __m128i a = _mm_unpacklo_epi8(load(0), load(1)), b = _mm_unpacklo_epi8(load(2), load(3));
        // Rows 0..3 of x .. x + 3, and of x + 4 .. x + 7, as bytes.
        const __m128i quads[2] = {_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b)};
        const float* w = table.weights + std::size_t(x) * kColumnSums + J0;
#pragma GCC unroll 8
        for (std::uint32_t k = 0; k < 8; ++k, w += kColumnSums) {
            const __m128i words = k % 4 < 2 ? _mm_unpacklo_epi8(quads[k / 4], zero) : _mm_unpackhi_epi8(quads[k / 4], zero);
            const __m128 p = _mm_cvtepi32_ps(k % 2 ? _mm_unpackhi_epi16(words, zero) : _mm_unpacklo_epi16(words, zero));
            s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_set1_ps(w[0]), p));
            if constexpr (n > 1) s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_set1_ps(w[1]), p));
            if constexpr (n > 2) s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_set1_ps(w[2]), p));
            if constexpr (n > 3) s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_set1_ps(w[3]), p));
            if constexpr (n > 4) s4 = _mm_add_ps(s4, _mm_mul_ps(_mm_set1_ps(w[4]), p));
        }
    }
    const __m128 sums[5] = {s0, s1, s2, s3, s4};
    for (std::uint32_t j = 0; j < n; ++j) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, sums[j]);
        for (std::uint32_t i = 0; i < rows; ++i) out[i][J0 + j] = lanes[i];
    }
}

void columnSumsSse2(const std::uint8_t* const* rows, std::uint32_t count, const ColumnWeights& table,
                    float (*out)[kColumnSums]) noexcept {
    for (std::uint32_t first = 0; first < count; first += 4) {
        const std::uint8_t* r[4];
        for (std::uint32_t i = 0; i < 4; ++i) r[i] = rows[first + i < count ? first + i : first];
        const std::uint32_t n = std::min<std::uint32_t>(4, count - first);
        columnGroupSse2<kGroupColumns[0][0], kGroupColumns[0][1]>(r, n, table, out + first);
        columnGroupSse2<kGroupColumns[1][0], kGroupColumns[1][1]>(r, n, table, out + first);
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

// Eight rows per pass, as in the SSE2 version. The sums are named variables rather than an
// array, which the compiler would keep in memory.
template <std::uint32_t J0, std::uint32_t J1>
__attribute__((target("avx2"))) void columnGroupAvx2(const std::uint8_t* const (&r)[8], std::uint32_t rows,
                                                     const ColumnWeights& table, float (*out)[kColumnSums]) noexcept {
    constexpr std::uint32_t n = J1 - J0;
    static_assert(n >= 1 && n <= 5);
    __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0;
    std::uint32_t begin = 0, end = 0;
    groupRange(table, J0, J1, begin, end);
    for (std::uint32_t x = begin; x < end; x += kBlockPixels) {
        __m128i v[8];
#pragma GCC unroll 8
        for (std::uint32_t i = 0; i < 8; ++i) v[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r[i] + x));
        // Pairs of rows, then quads, then all eight: each result holds two columns.
        const __m128i a0 = _mm_unpacklo_epi8(v[0], v[1]), a1 = _mm_unpacklo_epi8(v[2], v[3]);
        const __m128i a2 = _mm_unpacklo_epi8(v[4], v[5]), a3 = _mm_unpacklo_epi8(v[6], v[7]);
        const __m128i q0 = _mm_unpacklo_epi16(a0, a1), q1 = _mm_unpackhi_epi16(a0, a1);
        const __m128i q2 = _mm_unpacklo_epi16(a2, a3), q3 = _mm_unpackhi_epi16(a2, a3);
        const __m128i pairs[4] = {_mm_unpacklo_epi32(q0, q2), _mm_unpackhi_epi32(q0, q2), _mm_unpacklo_epi32(q1, q3),
                                  _mm_unpackhi_epi32(q1, q3)};
        const float* w = table.weights + std::size_t(x) * kColumnSums + J0;
#pragma GCC unroll 8
        for (std::uint32_t k = 0; k < 8; ++k, w += kColumnSums) {
            const __m128i bytes = k % 2 ? _mm_unpackhi_epi64(pairs[k / 2], pairs[k / 2]) : pairs[k / 2];
            const __m256 p = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
            s0 = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_broadcast_ss(w), p));
            if constexpr (n > 1) s1 = _mm256_add_ps(s1, _mm256_mul_ps(_mm256_broadcast_ss(w + 1), p));
            if constexpr (n > 2) s2 = _mm256_add_ps(s2, _mm256_mul_ps(_mm256_broadcast_ss(w + 2), p));
            if constexpr (n > 3) s3 = _mm256_add_ps(s3, _mm256_mul_ps(_mm256_broadcast_ss(w + 3), p));
            if constexpr (n > 4) s4 = _mm256_add_ps(s4, _mm256_mul_ps(_mm256_broadcast_ss(w + 4), p));
        }
    }
    const __m256 sums[5] = {s0, s1, s2, s3, s4};
    for (std::uint32_t j = 0; j < n; ++j) {
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, sums[j]);
        for (std::uint32_t i = 0; i < rows; ++i) out[i][J0 + j] = lanes[i];
    }
}

__attribute__((target("avx2"))) void columnSumsAvx2(const std::uint8_t* const* rows, std::uint32_t count,
                                                    const ColumnWeights& table, float (*out)[kColumnSums]) noexcept {
    const std::uint8_t* r[8];
    for (std::uint32_t i = 0; i < 8; ++i) r[i] = rows[i < count ? i : 0];
    columnGroupAvx2<kGroupColumns[0][0], kGroupColumns[0][1]>(r, count, table, out);
    columnGroupAvx2<kGroupColumns[1][0], kGroupColumns[1][1]>(r, count, table, out);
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

void columnSums(Isa isa, const std::uint8_t* const* rows, std::uint32_t count, const ColumnWeights& table,
                float (*out)[kColumnSums]) noexcept {
#if TESSALINE_X86_KERNELS
    if (isa == Isa::Avx2 && isaAvailable(Isa::Avx2)) return columnSumsAvx2(rows, count, table, out);
    if (isa != Isa::Plain) return columnSumsSse2(rows, count, table, out);
#endif
    (void)isa;
    columnSumsPlain(rows, count, table, out);
}

}  // namespace tessaline::MeasureKernels
