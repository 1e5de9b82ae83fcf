#include "app/platform/imaging/BilinearWarp.h"

#include "app/platform/imaging/KernelRunner.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvinelle::imaging::detail {

namespace {

// Positions are held in 1/64 pixel, so each of the two weights of a bilinear step fits the
// signed byte of a multiply-add and a whole pixel's sum of four taps fits 32 bits.
constexpr int kSubpixelBits = 6;
constexpr int kOne = 1 << kSubpixelBits;
constexpr int kHalfOfProduct = 1 << (2 * kSubpixelBits - 1);

struct Raster {
    const uchar* bits;
    std::size_t stride;  // bytes
    int width, height;
};

// One target pixel from fixed-point source coordinates, taps outside the raster read as 0. The
// same integer steps as the vector path: down the two columns first, then across.
std::uint32_t sampleAt(const Raster& s, int u, int v) {
    const int x0 = u >> kSubpixelBits, y0 = v >> kSubpixelBits;
    if (x0 < -1 || y0 < -1 || x0 >= s.width || y0 >= s.height) return 0;
    const int fx = u & (kOne - 1), fy = v & (kOne - 1);
    static constexpr uchar kNone[8] = {};
    auto tap = [&](int x, int y) -> const uchar* {
        if (x < 0 || y < 0 || x >= s.width || y >= s.height) return kNone;
        return s.bits + std::size_t(y) * s.stride + 4 * std::size_t(x);
    };
    const uchar *a = tap(x0, y0), *b = tap(x0 + 1, y0), *c = tap(x0, y0 + 1), *d = tap(x0 + 1, y0 + 1);
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const int left = a[k] * (kOne - fy) + c[k] * fy, right = b[k] * (kOne - fy) + d[k] * fy;
        out |= std::uint32_t((left * (kOne - fx) + right * fx + kHalfOfProduct) >> (2 * kSubpixelBits)) << (8 * k);
    }
    return out;
}

// Four target pixels from the sources at `idx` (in pixels, the top left tap of each) and the
// row below, with their weights; pixels 0 1 | 2 3 as words.
__attribute__((target("avx2"))) inline __m256i four(const uchar* top, const uchar* bottom, const std::int32_t* idx,
                                                    __m256i wy, __m256i wx, __m256i evenAt, __m256i oddAt) {
    // A pixel's four left taps then four right ones, reordered to left/right pairs per channel.
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                           10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i half = _mm256_set1_epi32(kHalfOfProduct);
    // Loaded one pixel pair at a time: gathers are slower than this on some processors.
    auto pairsAt = [](const uchar* row, std::int32_t i, std::int32_t j) {
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * std::ptrdiff_t(i)));
        return _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(row + 4 * std::ptrdiff_t(j))));
    };
    const __m256i t = _mm256_setr_m128i(pairsAt(top, idx[0], idx[1]), pairsAt(top, idx[2], idx[3]));
    const __m256i b = _mm256_setr_m128i(pairsAt(bottom, idx[0], idx[1]), pairsAt(bottom, idx[2], idx[3]));
    // Each 128-bit half holds two pixels: evenAt and oddAt spread a pixel's weights over its half.
    __m256i even = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(t, b), _mm256_permutevar8x32_epi32(wy, evenAt));
    __m256i odd = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(t, b), _mm256_permutevar8x32_epi32(wy, oddAt));
    even = _mm256_madd_epi16(_mm256_shuffle_epi8(even, pairs), _mm256_permutevar8x32_epi32(wx, evenAt));
    odd = _mm256_madd_epi16(_mm256_shuffle_epi8(odd, pairs), _mm256_permutevar8x32_epi32(wx, oddAt));
    even = _mm256_srai_epi32(_mm256_add_epi32(even, half), 2 * kSubpixelBits);
    odd = _mm256_srai_epi32(_mm256_add_epi32(odd, half), 2 * kSubpixelBits);
    return _mm256_packs_epi32(even, odd);
}

// Eight target pixels in order, every tap inside the source: x0 and y0 are the top left taps,
// fu and fv the positions in 1/64 pixel.
__attribute__((target("avx2"))) inline __m256i eight(const uchar* top, const uchar* bottom, __m256i x0, __m256i y0,
                                                     __m256i fu, __m256i fv, __m256i stride) {
    const __m256i fraction = _mm256_set1_epi32(kOne - 1), one = _mm256_set1_epi32(kOne);
    const __m256i fx = _mm256_and_si256(fu, fraction), fy = _mm256_and_si256(fv, fraction);
    // Byte weights (1 - fy, fy) twice per pixel; word weights (1 - fx, fx).
    const __m256i wy16 = _mm256_or_si256(_mm256_slli_epi32(fy, 8), _mm256_sub_epi32(one, fy));
    const __m256i wy = _mm256_or_si256(wy16, _mm256_slli_epi32(wy16, 16));
    const __m256i wx = _mm256_or_si256(_mm256_slli_epi32(fx, 16), _mm256_sub_epi32(one, fx));
    alignas(32) std::int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_add_epi32(_mm256_mullo_epi32(y0, stride), x0));
    const __m256i first = four(top, bottom, at, wy, wx, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2),
                               _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
    const __m256i second = four(top, bottom, at + 4, wy, wx, _mm256_setr_epi32(4, 4, 4, 4, 6, 6, 6, 6),
                                _mm256_setr_epi32(5, 5, 5, 5, 7, 7, 7, 7));
    const __m256i bytes = _mm256_packus_epi16(first, second);  // 0 1 4 5 | 2 3 6 7
    return _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0));
}

// Source coordinates in 1/64 pixel. Far outside is held just beyond the taps' reach, where every
// tap reads 0, so the conversion never overflows; max comes first so NaN takes the bound.
__attribute__((target("avx2"))) inline __m256i toFixed(__m256 u, __m256 low, __m256 high) {
    return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(u, low), high), _mm256_set1_ps(float(kOne))));
}

// Groups whose taps lie close together, as a turned or scaled plate's mostly do: every pixel's
// left taps within eight neighbouring source columns and its top taps on one of two neighbouring
// rows. Each row's taps are then two loads (the left taps, and the right ones a column on) put in
// order with a permute, instead of a pair of loads per pixel, and each pixel stays in its own 32
// bits throughout, so its weights serve as they are made, with no shuffles to spread them. The
// same sums as eight(), rounded alike (see across), so the same bits.

// A few target rows further down, the same columns read the source rows this many below the ones
// read now: prefetched while this row is done. Without it the loads here, fewer and wider than the
// other way's, stall on every new source line a turned row reaches.
constexpr int kAheadRows = 7;
// Beyond this step per target column (or a seventh of it down the rows), too few groups fit the
// window for trying them to pay.
constexpr float kCloseStep = 1.07f;

// Eight source pixels from `p`, put in the order `at` gives (lambdas do not take the target).
__attribute__((target("avx2"))) inline __m256i tapsAt(const uchar* p, __m256i at) {
    return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), at);
}

// Where `lower` is set, the lower row's taps, else the upper row's.
__attribute__((target("avx2"))) inline __m256i pick(__m256i upperRow, __m256i lowerRow, __m256 lower) {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(upperRow), _mm256_castsi256_ps(lowerRow), lower));
}

// Channels 0 and 2 (even) or 1 and 3 (odd) of eight pixels' top and bottom taps: each channel's
// top and bottom byte side by side in one word.
__attribute__((target("avx2"))) inline __m256i evenPairs(__m256i top, __m256i bottom, __m256i lowBytes) {
    return _mm256_or_si256(_mm256_and_si256(top, lowBytes), _mm256_slli_epi16(bottom, 8));
}
__attribute__((target("avx2"))) inline __m256i oddPairs(__m256i top, __m256i bottom, __m256i lowBytes) {
    return _mm256_or_si256(_mm256_srli_epi16(top, 8), _mm256_andnot_si256(lowBytes, bottom));
}

// Across, word by word, from the left and the right taps down (each at most 255 * 64): the
// rounded (left (64 - fx) + right fx) / 4096 as (left + floor((right - left) fx / 64) + 32) / 64.
// Both are equal: what the floor drops is under 1/64 of a level and never carries the sum past a
// multiple of 64. The high half of twice the difference times fx * 512 is that floor, and the
// rounding multiply by 512, (x * 512 + 2^14) >> 15, is the last step.
__attribute__((target("avx2"))) inline __m256i across(__m256i left, __m256i right, __m256i fx512,
                                                      __m256i fiveTwelve) {
    const __m256i difference = _mm256_sub_epi16(right, left);
    const __m256i step = _mm256_mulhi_epi16(_mm256_add_epi16(difference, difference), fx512);
    return _mm256_mulhrs_epi16(_mm256_add_epi16(left, step), fiveTwelve);
}

struct NearConstants {
    __m256i fraction, one, lowBytes, fiveTwelve;
};

// Made once per run of groups: made inside the loop, they cost shuffles there.
__attribute__((target("avx2"))) NearConstants nearConstants() {
    return {_mm256_set1_epi32(kOne - 1), _mm256_set1_epi32(kOne), _mm256_set1_epi32(0x00ff00ff),
            _mm256_set1_epi16(8 * kOne)};
}

// Eight target pixels in order: `row` is the source at the window's first column on the upper
// of the pixels' top rows, `at` each pixel's left tap within the window, `lower` set for the
// pixels whose top taps are on the row below; fu and fv the positions in 1/64 pixel.
__attribute__((target("avx2"))) inline __m256i eightNear(const uchar* row, std::size_t stride, __m256i at,
                                                         __m256 lower, __m256i fu, __m256i fv,
                                                         const NearConstants& k) {
    // Byte weights (1 - fy, fy) twice per pixel; fx * 512 in both words of each pixel.
    const __m256i fy = _mm256_and_si256(fv, k.fraction);
    const __m256i wy16 = _mm256_or_si256(_mm256_slli_epi32(fy, 8), _mm256_sub_epi32(k.one, fy));
    const __m256i wy = _mm256_or_si256(wy16, _mm256_slli_epi32(wy16, 16));
    const __m256i fx512 = _mm256_slli_epi32(_mm256_and_si256(fu, k.fraction), 9);
    const __m256i fx512w = _mm256_or_si256(fx512, _mm256_slli_epi32(fx512, 16));

    // Three rows, so that each pixel has its own top and bottom taps whichever its top row is.
    const __m256i firstLeft = tapsAt(row, at), firstRight = tapsAt(row + 4, at);
    const __m256i secondLeft = tapsAt(row + stride, at), secondRight = tapsAt(row + stride + 4, at);
    const __m256i thirdLeft = tapsAt(row + 2 * stride, at), thirdRight = tapsAt(row + 2 * stride + 4, at);
    const __m256i topLeft = pick(firstLeft, secondLeft, lower), topRight = pick(firstRight, secondRight, lower);
    const __m256i bottomLeft = pick(secondLeft, thirdLeft, lower);
    const __m256i bottomRight = pick(secondRight, thirdRight, lower);

    // Down: each channel of the left taps and of the right taps as a word.
    const __m256i evenLeft = _mm256_maddubs_epi16(evenPairs(topLeft, bottomLeft, k.lowBytes), wy);
    const __m256i oddLeft = _mm256_maddubs_epi16(oddPairs(topLeft, bottomLeft, k.lowBytes), wy);
    const __m256i evenRight = _mm256_maddubs_epi16(evenPairs(topRight, bottomRight, k.lowBytes), wy);
    const __m256i oddRight = _mm256_maddubs_epi16(oddPairs(topRight, bottomRight, k.lowBytes), wy);
    // Across: the levels of channels 0 and 2, and of 1 and 3, in words; then the bytes in order.
    const __m256i even = across(evenLeft, evenRight, fx512w, k.fiveTwelve);
    const __m256i odd = across(oddLeft, oddRight, fx512w, k.fiveTwelve);
    return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

// The groups of eight from target column x of a row of an affine map, up to `end`, while their
// taps lie close and inside the source; returns the first column it did not do. Positions as
// warpRows makes them (the columns are whole numbers, exact in float), but not held near the
// source: where every tap lies inside, holding them changes none. A function of its own, so that
// its constants keep their registers.
__attribute__((target("avx2"), noinline)) int nearRun(const Raster& s, std::uint32_t* out, const double* m,
                                                      __m256 rowU, __m256 rowV, int x, int end) {
    const NearConstants k = nearConstants();
    const __m256 a = _mm256_set1_ps(float(m[0])), d = _mm256_set1_ps(float(m[3]));
    const __m256 sixtyFour = _mm256_set1_ps(float(kOne)), eight = _mm256_set1_ps(8.0f);
    // The first pixel's left tap is the window's first column, or its last under a mirrored map;
    // its top tap is on the upper row, or the lower one where the rows climb to the right.
    const int leftShift = float(m[0]) < 0.0f ? 7 : 0, upShift = float(m[3]) < 0.0f ? 1 : 0;
    const __m256i leftShifts = _mm256_set1_epi32(leftShift), upShifts = _mm256_set1_epi32(upShift);
    const __m256i outsideWindow = _mm256_set1_epi32(~7), zero = _mm256_setzero_si256();
    // The window's nine columns and three rows inside the source.
    const unsigned lastLeft = unsigned(s.width - 9), lastUpper = unsigned(s.height - 3);
    // Out of the loop: the vector stores may alias anything, so fields of s would be read again.
    const uchar* const bits = s.bits;
    const std::size_t stride = s.stride, aheadBytes = kAheadRows * s.stride;
    const int aheadLimit = s.height - kAheadRows;
    __m256 xs = _mm256_add_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps(float(x)));
    for (; x + 8 <= end; x += 8, xs = _mm256_add_ps(xs, eight)) {
        const __m256i fu =
            _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(a, xs), rowU), sixtyFour));
        const __m256i fv =
            _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(d, xs), rowV), sixtyFour));
        const __m256i x0 = _mm256_srai_epi32(fu, kSubpixelBits), y0 = _mm256_srai_epi32(fv, kSubpixelBits);
        const int left = _mm256_cvtsi256_si32(x0) - leftShift, upper = _mm256_cvtsi256_si32(y0) - upShift;
        if (unsigned(left) > lastLeft || unsigned(upper) > lastUpper) break;
        // Every pixel's left tap within the window's eight columns, its top tap on its two rows.
        const __m256i at = _mm256_add_epi32(
            _mm256_sub_epi32(x0, _mm256_broadcastd_epi32(_mm256_castsi256_si128(x0))), leftShifts);
        const __m256i down = _mm256_add_epi32(
            _mm256_sub_epi32(y0, _mm256_broadcastd_epi32(_mm256_castsi256_si128(y0))), upShifts);
        if (!_mm256_testz_si256(_mm256_or_si256(at, _mm256_slli_epi32(down, 2)), outsideWindow)) break;
        const uchar* row = bits + std::size_t(upper) * stride + 4 * std::size_t(left);
        const uchar* ahead = upper < aheadLimit ? row + aheadBytes : row;
        _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(ahead + 35), _MM_HINT_T0);  // the ninth column's line
        const __m256 lower = _mm256_castsi256_ps(_mm256_cmpgt_epi32(down, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), eightNear(row, stride, at, lower, fu, fv, k));
    }
    return x;
}

// A multiple of the eight pixels a step, so every step but the row's last is whole.
constexpr int kTileColumns = 256;
constexpr int kTileRows = 32;

// Rows [r0, r1) of the target, which stands for rows firstRow + r of the map's target. `m` maps
// target pixels to source pixels; an affine map has m[6] = m[7] = 0 and m[8] = 1.
__attribute__((target("avx2"))) void warpRows(const Raster& s, cv::Mat& target, const double* m, bool projective,
                                              CloseTaps closeTaps, int firstRow, int r0, int r1) {
    const int width = target.cols;
    const int stridePixels = int(s.stride / 4);
    const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 lowX = _mm256_set1_ps(-2.0f), highX = _mm256_set1_ps(float(s.width) + 1.0f);
    const __m256 lowY = _mm256_set1_ps(-2.0f), highY = _mm256_set1_ps(float(s.height) + 1.0f);
    const __m256 a = _mm256_set1_ps(float(m[0])), d = _mm256_set1_ps(float(m[3])), g = _mm256_set1_ps(float(m[6]));
    const __m256i zero = _mm256_setzero_si256(), minusOne = _mm256_set1_epi32(-1);
    const __m256i lastLeftTap = _mm256_set1_epi32(s.width - 2), lastTopTap = _mm256_set1_epi32(s.height - 2);
    const __m256i lastX = _mm256_set1_epi32(s.width - 1), lastY = _mm256_set1_epi32(s.height - 1);
    const __m256i stride = _mm256_set1_epi32(stridePixels);
    const uchar* top = s.bits;
    const uchar* bottom = s.bits + s.stride;
    alignas(32) std::int32_t us[8], vs[8];
    // Groups whose taps lie close together go by rows (see nearRun), the others below. A run is
    // tried at a row's start and after each group below that lay inside the source, but not beside
    // the plate, where every try would fail.
    const bool byRow = closeTaps == CloseTaps::byRow && !projective && s.width >= 9 && s.height >= 3 &&
                       std::fabs(float(m[0])) <= kCloseStep && std::fabs(float(m[3])) <= kCloseStep / 7.0f;

    // In tiles: a turned row crosses a source row every few pixels, and the rows below it read
    // the same source lines again while they are still in the cache.
    for (int tileTop = r0; tileTop < r1; tileTop += kTileRows) {
        for (int tileLeft = 0; tileLeft < width; tileLeft += kTileColumns) {
            for (int r = tileTop; r < std::min(tileTop + kTileRows, r1); ++r) {
                auto* out = reinterpret_cast<std::uint32_t*>(target.ptr(r));
                const int mapRow = firstRow + r;
                const __m256 rowU = _mm256_set1_ps(float(m[1] * mapRow + m[2]));
                const __m256 rowV = _mm256_set1_ps(float(m[4] * mapRow + m[5]));
                const __m256 rowW = _mm256_set1_ps(float(m[7] * mapRow + m[8]));
                const int tileRight = std::min(tileLeft + kTileColumns, width);
                bool tryRun = byRow;
                for (int x = tileLeft; x < tileRight; x += 8) {
                    if (tryRun) {
                        x = nearRun(s, out, m, rowU, rowV, x, tileRight);
                        if (x >= tileRight) break;
                        tryRun = false;
                    }
                    const __m256 xs = _mm256_add_ps(lane, _mm256_set1_ps(float(x)));
                    __m256 u = _mm256_add_ps(_mm256_mul_ps(a, xs), rowU);
                    __m256 v = _mm256_add_ps(_mm256_mul_ps(d, xs), rowV);
                    if (projective) {
                        // Beyond the horizon (w <= 0) nothing of the source is seen.
                        const __m256 w = _mm256_add_ps(_mm256_mul_ps(g, xs), rowW);
                        const __m256 seen = _mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_GT_OQ);
                        u = _mm256_blendv_ps(lowX, _mm256_div_ps(u, w), seen);
                        v = _mm256_blendv_ps(lowY, _mm256_div_ps(v, w), seen);
                    }
                    const __m256i fu = toFixed(u, lowX, highX), fv = toFixed(v, lowY, highY);
                    const __m256i x0 = _mm256_srai_epi32(fu, kSubpixelBits), y0 = _mm256_srai_epi32(fv, kSubpixelBits);
                    const __m256i inside = _mm256_and_si256(
                        _mm256_and_si256(_mm256_cmpgt_epi32(x0, minusOne), _mm256_cmpgt_epi32(lastX, x0)),
                        _mm256_and_si256(_mm256_cmpgt_epi32(y0, minusOne), _mm256_cmpgt_epi32(lastY, y0)));
                    const int insideBytes = _mm256_movemask_epi8(inside);
                    if (x + 8 <= width && insideBytes == -1) {
                        // The lines the rows a few further down will read, as nearRun brings them in.
                        // Written out here: GCC takes a function that only prefetches for one without
                        // effects and drops its calls.
                        const int below = std::min(_mm256_cvtsi256_si32(y0) + kAheadRows, s.height - 1);
                        const uchar* ahead = s.bits + std::size_t(below) * s.stride +
                                             4 * std::size_t(_mm256_cvtsi256_si32(x0));
                        _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
                        _mm_prefetch(reinterpret_cast<const char*>(ahead + 35), _MM_HINT_T0);
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                                            eight(top, bottom, x0, y0, fu, fv, stride));
                        tryRun = byRow;
                        continue;
                    }
                    // Beside a turned or tilted plate whole groups fall outside: all taps read 0.
                    const __m256i clear = _mm256_or_si256(
                        _mm256_or_si256(_mm256_cmpgt_epi32(minusOne, x0), _mm256_cmpgt_epi32(x0, lastX)),
                        _mm256_or_si256(_mm256_cmpgt_epi32(minusOne, y0), _mm256_cmpgt_epi32(y0, lastY)));
                    if (x + 8 <= width && _mm256_movemask_epi8(clear) == -1) {
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_setzero_si256());
                        continue;
                    }
                    _mm256_store_si256(reinterpret_cast<__m256i*>(us), fu);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(vs), fv);
                    const int n = width - x < 8 ? width - x : 8;
                    if (n == 8 && s.width >= 2 && s.height >= 2) {
                        // At an edge: the group with its taps held inside, then the pixels whose taps are
                        // not all inside one at a time.
                        const __m256i heldX = _mm256_min_epi32(_mm256_max_epi32(x0, zero), lastLeftTap);
                        const __m256i heldY = _mm256_min_epi32(_mm256_max_epi32(y0, zero), lastTopTap);
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                                            eight(top, bottom, heldX, heldY, fu, fv, stride));
                        for (int i = 0; i < 8; ++i)
                            if (!((insideBytes >> (4 * i)) & 1)) out[x + i] = sampleAt(s, us[i], vs[i]);
                        continue;
                    }
                    for (int i = 0; i < n; ++i) out[x + i] = sampleAt(s, us[i], vs[i]);
                }
            }
        }
    }
}

// The column tables of an axis-aligned map: where each target column's left tap sits in a
// blended row (in bytes, the row starting kPad pixels before the source's first column) and its
// weights (1 - fx, fx), four copies for a vector of two columns.
constexpr int kPad = 2;
struct Columns {
    std::vector<std::int32_t> at;
    std::vector<std::uint32_t> weights;
    int first = 0, last = -1;  // the source columns any tap reads
};

__attribute__((target("avx2"))) Columns columnsOf(const Raster& s, int width, const double* m) {
    Columns c;
    const int padded = (width + 7) / 8 * 8;
    c.at.resize(std::size_t(padded));
    c.weights.resize(std::size_t(4 * padded));
    const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 low = _mm256_set1_ps(-2.0f), high = _mm256_set1_ps(float(s.width) + 1.0f);
    const __m256 a = _mm256_set1_ps(float(m[0])), rowU = _mm256_set1_ps(float(m[2]));  // m[1] is 0
    const __m256i fraction = _mm256_set1_epi32(kOne - 1), one = _mm256_set1_epi32(kOne);
    __m256i lowest = _mm256_set1_epi32(INT_MAX), highest = _mm256_set1_epi32(INT_MIN);
    for (int x = 0; x < padded; x += 8) {
        // As warpRows computes u, so both give the same positions.
        const __m256 xs = _mm256_add_ps(lane, _mm256_set1_ps(float(x)));
        const __m256i fu = toFixed(_mm256_add_ps(_mm256_mul_ps(a, xs), rowU), low, high);
        const __m256i x0 = _mm256_srai_epi32(fu, kSubpixelBits), fx = _mm256_and_si256(fu, fraction);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c.at.data() + x),
                            _mm256_slli_epi32(_mm256_add_epi32(x0, _mm256_set1_epi32(kPad)), 3));
        const __m256i w = _mm256_or_si256(_mm256_slli_epi32(fx, 16), _mm256_sub_epi32(one, fx));
        alignas(32) std::uint32_t ws[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(ws), w);
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k) c.weights[std::size_t(4 * (x + i) + k)] = ws[i];
        if (x + 8 <= width) {
            lowest = _mm256_min_epi32(lowest, x0);
            highest = _mm256_max_epi32(highest, x0);
        } else {
            alignas(32) std::int32_t x0s[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(x0s), x0);
            for (int i = 0; i < width - x; ++i) {
                lowest = _mm256_min_epi32(lowest, _mm256_set1_epi32(x0s[i]));
                highest = _mm256_max_epi32(highest, _mm256_set1_epi32(x0s[i]));
            }
        }
    }
    alignas(32) std::int32_t lo[8], hi[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lo), lowest);
    _mm256_store_si256(reinterpret_cast<__m256i*>(hi), highest);
    c.first = std::max(0, *std::min_element(lo, lo + 8));
    c.last = std::min(s.width - 1, *std::max_element(hi, hi + 8) + 1);
    return c;
}

// Target columns x and x + 1 from a blended row, their left and right taps side by side.
__attribute__((target("avx2"))) inline __m256i two(const uchar* row, const Columns& c, int x, __m256i pairs,
                                                   __m256i half) {
    const __m256i taps =
        _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c.at[std::size_t(x)])),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c.at[std::size_t(x) + 1])));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.weights.data() + 4 * x));
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(taps, pairs), w), half),
                             2 * kSubpixelBits);
}

// Rows [r0, r1) of the target (rows firstRow + r of the map's) under an axis-aligned map: each
// blends its two source rows once into a row of words (the taps down), which every target pixel
// then reads across. The same positions and integer steps as warpRows, so the same bits.
__attribute__((target("avx2"))) void axisAlignedRows(const Raster& s, cv::Mat& target, const double* m,
                                                     const Columns& c, const uchar* zeros, int firstRow, int r0,
                                                     int r1) {
    const int width = target.cols;
    std::vector<std::int16_t> blended(std::size_t(4 * (s.width + 2 * kPad + 1)), 0);
    const auto* row = reinterpret_cast<const uchar*>(blended.data());
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                           10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i half = _mm256_set1_epi32(kHalfOfProduct);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256 low = _mm256_set1_ps(-2.0f), high = _mm256_set1_ps(float(s.height) + 1.0f);
    for (int r = r0; r < r1; ++r) {
        const __m256i fv = toFixed(_mm256_set1_ps(float(m[4] * (firstRow + r) + m[5])), low, high);
        const int v = _mm256_cvtsi256_si32(fv);
        const int y0 = v >> kSubpixelBits, fy = v & (kOne - 1);
        auto sourceRow = [&](int y) { return y >= 0 && y < s.height ? s.bits + std::size_t(y) * s.stride : zeros; };
        const uchar* top = sourceRow(y0);
        const uchar* bottom = sourceRow(y0 + 1);

        // Down: the columns any tap reads, eight pixels a step.
        const __m256i wy = _mm256_set1_epi16(std::int16_t((fy << 8) | (kOne - fy)));
        std::int16_t* into = blended.data() + 4 * kPad;
        int i = 4 * c.first;
        for (; i + 32 <= 4 * (c.last + 1); i += 32) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i));
            const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(t, b), wy);  // pixels 0 1 | 4 5
            const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(t, b), wy);  // pixels 2 3 | 6 7
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + i), _mm256_permute2x128_si256(lo, hi, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + i + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
        }
        for (; i < 4 * (c.last + 1); ++i) into[i] = std::int16_t(top[i] * (kOne - fy) + bottom[i] * fy);

        // Across, from the blended row.
        auto* out = reinterpret_cast<std::uint32_t*>(target.ptr(r));
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(two(row, c, x, pairs, half), two(row, c, x + 2, pairs, half)),
                                                      _mm256_packs_epi32(two(row, c, x + 4, pairs, half), two(row, c, x + 6, pairs, half)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(bytes, order));
        }
        for (; x < width; ++x) {
            const auto* taps = reinterpret_cast<const std::int16_t*>(row + c.at[std::size_t(x)]);
            const std::uint32_t w = c.weights[std::size_t(4 * x)];
            const int left = int(w & 0xffff), right = int(w >> 16);
            std::uint32_t px = 0;
            for (int k = 0; k < 4; ++k)
                px |= std::uint32_t((taps[k] * left + taps[4 + k] * right + kHalfOfProduct) >> (2 * kSubpixelBits))
                      << (8 * k);
            out[x] = px;
        }
    }
}

}  // namespace

bool canBilinearWarp(const cv::Mat& source) {
    return KernelRunner::hasAvx2() && source.type() == CV_8UC4 && !source.empty() && source.step[0] % 4 == 0 &&
           double(source.rows) * double(source.step[0] / 4) + source.cols < double(INT_MAX);
}

namespace {

// Rows of the map's target from firstRow on into `target`, blocks of rows handed out by `rows`
// (body(r0, r1) for blocks covering 0 ... target.rows - 1).
template <class Rows>
bool warpInto(const cv::Mat& source, cv::Mat& target, const cv::Matx33d& toSource, CloseTaps closeTaps, int firstRow,
              Rows rows) {
    if (!canBilinearWarp(source) || target.type() != CV_8UC4) return false;
    double m[9];
    for (int k = 0; k < 9; ++k) m[k] = toSource.val[k];
    const bool projective = m[6] != 0.0 || m[7] != 0.0;
    if (!projective) {
        for (int k = 0; k < 6; ++k) m[k] /= m[8];
        m[8] = 1.0;
    }
    const Raster s{source.data, source.step[0], source.cols, source.rows};
    if (!projective && m[1] == 0.0 && m[3] == 0.0) {
        const Columns columns = columnsOf(s, target.cols, m);
        const std::vector<uchar> zeros(std::size_t(4 * s.width), 0);
        rows(target.rows, [&](int r0, int r1) {
            axisAlignedRows(s, target, m, columns, zeros.data(), firstRow, r0, r1);
        });
        return true;
    }
    rows(target.rows, [&](int r0, int r1) { warpRows(s, target, m, projective, closeTaps, firstRow, r0, r1); });
    return true;
}

}  // namespace

bool bilinearWarp(const cv::Mat& source, cv::Mat& target, const cv::Matx33d& toSource, CloseTaps closeTaps) {
    return warpInto(source, target, toSource, closeTaps, 0,
                    [](int rows, const std::function<void(int, int)>& body) { KernelRunner::forRows(rows, body); });
}

bool bilinearWarpRows(const cv::Mat& source, cv::Mat& target, const cv::Matx33d& toSource, int firstRow) {
    return warpInto(source, target, toSource, CloseTaps::byRow, firstRow,
                    [](int rows, const std::function<void(int, int)>& body) { body(0, rows); });
}

}  // namespace corvinelle::imaging::detail
