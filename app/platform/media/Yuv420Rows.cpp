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

// Eight pixels split into 16-bit words: `lowWords` holds B and R of each pixel, `highWords` G and A.
__attribute__((target("avx2"))) inline void words(const std::uint8_t* p, __m256i& lowWords, __m256i& highWords) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i bytes = _mm256_set1_epi32(0x00ff00ff);
    lowWords = _mm256_and_si256(px, bytes);
    highWords = _mm256_and_si256(_mm256_srli_epi32(px, 8), bytes);
}

// Per-pixel weighted sums: B and R by `wbr`, G by `wg` (A by 0), plus `offset`, shifted down;
// exact integer sums in the scalar loop's steps, so the same values.
__attribute__((target("avx2"))) inline __m256i weighed(__m256i lowWords, __m256i highWords, __m256i wbr, __m256i wg,
                                                       __m256i offset, int shift) {
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(lowWords, wbr), _mm256_madd_epi16(highWords, wg));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, offset), shift);
}

// Sixteen values of 32 bits, eight per vector in order, as sixteen bytes in order.
__attribute__((target("avx2"))) inline __m128i bytesInOrder(__m256i first, __m256i second) {
    const __m256i w = _mm256_packs_epi32(first, second);  // [f0-3 s0-3 | f4-7 s4-7]
    const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0b1000);
    const __m128i order = _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm256_castsi256_si128(b), order);
}

// One chroma plane's eight 2x2 blocks from their sums (in the even pixels' lanes), in lanes
// [0 4 1 5 | 2 6 3 7].
__attribute__((target("avx2"))) inline __m256i blocks(const __m256i (&low)[2], const __m256i (&high)[2], __m256i wbr,
                                                      __m256i wg, __m256i offset) {
    const __m256i first = weighed(low[0], high[0], wbr, wg, offset, kShift + 2);
    const __m256i second = weighed(low[1], high[1], wbr, wg, offset, kShift + 2);
    return _mm256_blend_epi32(first, _mm256_slli_epi64(second, 32), 0b10101010);
}

__attribute__((target("avx2"))) void avx2Rows(const std::uint8_t* row0, const std::uint8_t* row1, int width,
                                              std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr) {
    const __m256i ybr = _mm256_set1_epi32((kYr << 16) | kYb), yg = _mm256_set1_epi32(kYg);
    const __m256i cbbr = _mm256_set1_epi32(int(std::uint32_t(kCbR) << 16 | std::uint16_t(kCbB)));
    const __m256i cbg = _mm256_set1_epi32(std::uint16_t(kCbG));
    const __m256i crbr = _mm256_set1_epi32(int(std::uint32_t(kCrR) << 16 | std::uint16_t(kCrB)));
    const __m256i crg = _mm256_set1_epi32(std::uint16_t(kCrG));
    const __m256i yOffset = _mm256_set1_epi32(kYOffset);
    const __m256i cOffset = _mm256_set1_epi32(kCOffset);
    // [c0 c4 c1 c5 r0 r4 r1 r5 c2 c6 c3 c7 r2 r6 r3 r7] to eight Cb then eight Cr.
    const __m128i order = _mm_setr_epi8(0, 2, 8, 10, 1, 3, 9, 11, 4, 6, 12, 14, 5, 7, 13, 15);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i low[2][2], high[2][2];  // [row][eight pixels]
        words(row0 + 4 * x, low[0][0], high[0][0]);
        words(row0 + 4 * x + 32, low[0][1], high[0][1]);
        words(row1 + 4 * x, low[1][0], high[1][0]);
        words(row1 + 4 * x + 32, low[1][1], high[1][1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x),
                         bytesInOrder(weighed(low[0][0], high[0][0], ybr, yg, yOffset, kShift),
                                      weighed(low[0][1], high[0][1], ybr, yg, yOffset, kShift)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x),
                         bytesInOrder(weighed(low[1][0], high[1][0], ybr, yg, yOffset, kShift),
                                      weighed(low[1][1], high[1][1], ybr, yg, yOffset, kShift)));
        // Each 2x2 block's channel sums: the rows added, then each even pixel and the next one
        // (the odd pixels' lanes hold what is not used).
        __m256i blockLow[2], blockHigh[2];
        for (int k = 0; k < 2; ++k) {
            const __m256i l = _mm256_add_epi16(low[0][k], low[1][k]), h = _mm256_add_epi16(high[0][k], high[1][k]);
            blockLow[k] = _mm256_add_epi16(l, _mm256_srli_epi64(l, 32));
            blockHigh[k] = _mm256_add_epi16(h, _mm256_srli_epi64(h, 32));
        }
        const __m256i w = _mm256_packs_epi32(blocks(blockLow, blockHigh, cbbr, cbg, cOffset),
                                             blocks(blockLow, blockHigh, crbr, crg, cOffset));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0b1000);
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
