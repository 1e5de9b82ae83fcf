#include "app/platform/media/Yuv420Rows.h"

#include <immintrin.h>

namespace corvinelle::platform::media::detail {
namespace {

// BT.709 (Kr 0.2126, Kb 0.0722) scaled to limited range (219 and 224 of 255) in 1/32768, in
// memory order B, G, R. Each chroma row sums to zero, so grey has no colour.
constexpr int kYb = 2032, kYg = 20127, kYr = 5983;
constexpr int kCbB = 14392, kCbG = -11093, kCbR = -3299;
constexpr int kCrB = -1318, kCrG = -13074, kCrR = 14392;
constexpr int kShift = 15;
// Luma: 16 plus a half, before the shift. Chroma sums four pixels (two more bits): 128 plus a half.
constexpr int kYOffset = (16 << kShift) + (1 << (kShift - 1));
constexpr int kCOffset = (128 << (kShift + 2)) + (1 << (kShift + 1));

inline std::uint8_t luma(const std::uint8_t* p) {
    return std::uint8_t((kYb * p[0] + kYg * p[1] + kYr * p[2] + kYOffset) >> kShift);
}

void plainPixels(const std::uint8_t* row0, const std::uint8_t* row1, int from, int width, std::uint8_t* y0,
                 std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr) {
    for (int x = from; x < width; x += 2) {
        const std::uint8_t* a = row0 + 4 * x;
        const std::uint8_t* b = row1 + 4 * x;
        y0[x] = luma(a);
        y0[x + 1] = luma(a + 4);
        y1[x] = luma(b);
        y1[x + 1] = luma(b + 4);
        const int sb = a[0] + a[4] + b[0] + b[4];
        const int sg = a[1] + a[5] + b[1] + b[5];
        const int sr = a[2] + a[6] + b[2] + b[6];
        cb[x / 2] = std::uint8_t((kCbB * sb + kCbG * sg + kCbR * sr + kCOffset) >> (kShift + 2));
        cr[x / 2] = std::uint8_t((kCrB * sb + kCrG * sg + kCrR * sr + kCOffset) >> (kShift + 2));
    }
}

// Four pixels' channels as 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i widened(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Per-pixel weighted sums of sixteen pixels given as four groups of four (channel pairs from
// madd, added by hadd). Lanes come out as [0 1 4 5 | 2 3 6 7] and [8 9 12 13 | 10 11 14 15].
__attribute__((target("avx2"))) inline void weighed(const __m256i (&px)[4], __m256i w, __m256i& lo, __m256i& hi) {
    lo = _mm256_hadd_epi32(_mm256_madd_epi16(px[0], w), _mm256_madd_epi16(px[1], w));
    hi = _mm256_hadd_epi32(_mm256_madd_epi16(px[2], w), _mm256_madd_epi16(px[3], w));
}

// Sixteen pixels' luma, in order.
__attribute__((target("avx2"))) inline __m128i lumaOf(const std::uint8_t* p, __m256i w, __m256i offset) {
    const __m256i px[4] = {widened(p), widened(p + 16), widened(p + 32), widened(p + 48)};
    __m256i lo, hi;
    weighed(px, w, lo, hi);
    lo = _mm256_srai_epi32(_mm256_add_epi32(lo, offset), kShift);
    hi = _mm256_srai_epi32(_mm256_add_epi32(hi, offset), kShift);
    const __m256i words = _mm256_packs_epi32(lo, hi);  // [0 1 4 5 8 9 12 13 | 2 3 6 7 10 11 14 15]
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0b1000);
    const __m128i order = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    return _mm_shuffle_epi8(_mm256_castsi256_si128(bytes), order);
}

// One chroma plane's eight samples from sixteen pixels' 2×2 sums: a third hadd adds the pairs.
__attribute__((target("avx2"))) inline __m256i chromaOf(const __m256i (&sums)[4], __m256i w, __m256i offset) {
    __m256i lo, hi;
    weighed(sums, w, lo, hi);
    const __m256i pairs = _mm256_hadd_epi32(lo, hi);  // [0 2 4 6 | 1 3 5 7]
    return _mm256_srai_epi32(_mm256_add_epi32(pairs, offset), kShift + 2);
}

__attribute__((target("avx2"))) void avx2Rows(const std::uint8_t* row0, const std::uint8_t* row1, int width,
                                              std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr) {
    const __m256i wy = _mm256_setr_epi16(kYb, kYg, kYr, 0, kYb, kYg, kYr, 0, kYb, kYg, kYr, 0, kYb, kYg, kYr, 0);
    const __m256i wcb =
        _mm256_setr_epi16(kCbB, kCbG, kCbR, 0, kCbB, kCbG, kCbR, 0, kCbB, kCbG, kCbR, 0, kCbB, kCbG, kCbR, 0);
    const __m256i wcr =
        _mm256_setr_epi16(kCrB, kCrG, kCrR, 0, kCrB, kCrG, kCrR, 0, kCrB, kCrG, kCrR, 0, kCrB, kCrG, kCrR, 0);
    const __m256i yOffset = _mm256_set1_epi32(kYOffset);
    const __m256i cOffset = _mm256_set1_epi32(kCOffset);
    const __m128i order = _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t* a = row0 + 4 * x;
        const std::uint8_t* b = row1 + 4 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), lumaOf(a, wy, yOffset));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), lumaOf(b, wy, yOffset));
        const __m256i sums[4] = {_mm256_add_epi16(widened(a), widened(b)),
                                 _mm256_add_epi16(widened(a + 16), widened(b + 16)),
                                 _mm256_add_epi16(widened(a + 32), widened(b + 32)),
                                 _mm256_add_epi16(widened(a + 48), widened(b + 48))};
        const __m256i words = _mm256_packs_epi32(chromaOf(sums, wcb, cOffset), chromaOf(sums, wcr, cOffset));
        // [b0 b2 b4 b6 r0 r2 r4 r6 | b1 b3 b5 b7 r1 r3 r5 r7] to eight Cb then eight Cr.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0b1000);
        const __m128i both = _mm_shuffle_epi8(_mm256_castsi256_si128(bytes), order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), both);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_unpackhi_epi64(both, both));
    }
    plainPixels(row0, row1, x, width, y0, y1, cb, cr);
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace

void bgraRowsToYuv420(const std::uint8_t* row0, const std::uint8_t* row1, int width, std::uint8_t* y0,
                      std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr) {
    if (hasAvx2()) avx2Rows(row0, row1, width, y0, y1, cb, cr);
    else plainPixels(row0, row1, 0, width, y0, y1, cb, cr);
}

void bgraRowsToYuv420Plain(const std::uint8_t* row0, const std::uint8_t* row1, int width, std::uint8_t* y0,
                           std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr) {
    plainPixels(row0, row1, 0, width, y0, y1, cb, cr);
}

}  // namespace corvinelle::platform::media::detail
