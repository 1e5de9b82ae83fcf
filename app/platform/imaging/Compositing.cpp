#include "app/platform/imaging/Compositing.h"

#include "app/platform/imaging/KernelRunner.h"

#include <opencv2/core/saturate.hpp>

#include <immintrin.h>

#include <algorithm>
#include <vector>

namespace corvinelle::imaging {

namespace {

const uchar kClear[4] = {0, 0, 0, 0};

// Row-wise access to an image's pixels by y-up grid position, transparent outside.
class Reader {
public:
    explicit Reader(const Image& image)
        : grid_(image.grid()), bits_(image.constBits()), stride_(image.bytesPerLine()) {}

    // The raster row holding grid row y, or null.
    const uchar* row(int y) const {
        if (!bits_ || y < grid_.y || y >= grid_.maxY()) return nullptr;
        return bits_ + (grid_.maxY() - 1 - y) * stride_;
    }
    const uchar* pixel(const uchar* row, int x) const {
        if (!row || x < grid_.x || x >= grid_.maxX()) return kClear;
        return row + 4 * (x - grid_.x);
    }

private:
    PixelRect grid_;
    const uchar* bits_;
    qsizetype stride_;
};

// x / 255 rounded to nearest for x >= 0 (never a tie: 255 is odd).
inline int div255(int x) { return (x + 127) / 255; }

// a b / 255, rounded, in eight 16-bit lanes of values up to 255.
inline __m128i timesOver255(__m128i a, __m128i b) {
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// Builds the result on `grid` from op(a, b, out) per pixel, a and b never null.
template <class Op>
Image combine(const Image& a, const Image& b, PixelRect grid, RectD extent, Op op) {
    Image out = Image::transparent(grid, extent);
    if (out.isEmpty()) return out;
    uchar* base = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const Reader ra(a), rb(b);
    KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const int y = grid.maxY() - 1 - r;
            const uchar* rowA = ra.row(y);
            const uchar* rowB = rb.row(y);
            uchar* px = base + r * stride;
            for (int x = grid.x; x < grid.maxX(); ++x, px += 4) op(ra.pixel(rowA, x), rb.pixel(rowB, x), px);
        }
    });
    return out;
}

// a b / 255 rounded, in 16-bit lanes of bytes: exact for bytes.
__attribute__((target("avx2"))) inline __m256i productOf(__m256i a, __m256i b) {
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

// Each pixel's alpha in the four 16-bit lanes of its channels (pixels as from unpacking bytes).
__attribute__((target("avx2"))) inline __m256i alphasOf(__m256i words) {
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7,
                                            6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    return _mm256_shuffle_epi8(words, spread);
}

// timesAlphaRow eight pixels at a time, with the same rounding; returns how many bytes it did.
__attribute__((target("avx2"))) int timesAlphaRowAvx2(uchar* out, const uchar* colour, const uchar* alphaOf,
                                                      int bytes) {
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alphaOf + i));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colour + i));
        const __m256i lo = productOf(_mm256_unpacklo_epi8(c, zero), alphasOf(_mm256_unpacklo_epi8(a, zero)));
        const __m256i hi = productOf(_mm256_unpackhi_epi8(c, zero), alphasOf(_mm256_unpackhi_epi8(a, zero)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}

// screenRow eight pixels at a time, with the same integer steps; returns how many bytes it did.
// Lens overlays are clear over most of the frame: a clear run leaves the target as it is.
__attribute__((target("avx2"))) int screenRowAvx2(uchar* d, const uchar* s, int bytes) {
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_testz_si256(sv, sv)) continue;
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i lo = productOf(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
        const __m256i hi = productOf(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
        const __m256i sum = _mm256_sub_epi8(_mm256_add_epi8(sv, dv), _mm256_packus_epi16(lo, hi));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sum);
    }
    return i;
}

// addWeightedRow eight pixels at a time, with the same rounding; returns how many bytes it did.
// A sprite is clear over its corners: a clear run leaves the target as it is.
__attribute__((target("avx2"))) int addWeightedRowAvx2(uchar* d, const uchar* s, int bytes,
                                                       const std::array<uchar, 4>& w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi16(w[0], w[1], w[2], w[3], w[0], w[1], w[2], w[3], w[0], w[1], w[2], w[3],
                                              w[0], w[1], w[2], w[3]);
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_testz_si256(sv, sv)) continue;
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i lo = productOf(_mm256_unpacklo_epi8(sv, zero), weights);
        const __m256i hi = productOf(_mm256_unpackhi_epi8(sv, zero), weights);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_adds_epu8(dv, _mm256_packus_epi16(lo, hi)));
    }
    return i;
}

}  // namespace

void addWeightedRow(uchar* d, const uchar* s, int n, const std::array<uchar, 4>& weights) {
    const int bytes = 4 * n;
    int i = KernelRunner::hasAvx2() ? addWeightedRowAvx2(d, s, bytes, weights) : 0;
    for (; i < bytes; ++i) d[i] = uchar(std::min(255, d[i] + div255(s[i] * weights[i % 4])));
}

void timesAlphaRow(uchar* out, const uchar* colour, const uchar* alphaOf, int n) {
    const int bytes = 4 * n;
    int i = KernelRunner::hasAvx2() ? timesAlphaRowAvx2(out, colour, alphaOf, bytes) : 0;
    for (; i < bytes; i += 4) {
        const int a = alphaOf[i + 3];
        for (int k = 0; k < 4; ++k) out[i + k] = uchar(div255(colour[i + k] * a));
    }
}

// Eight pixels at a time with AVX2 or four with SSE2, the rest one by one.
void screenRow(uchar* d, const uchar* s, int n) {
    const int bytes = 4 * n;
    int i = KernelRunner::hasAvx2() ? screenRowAvx2(d, s, bytes) : 0;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= bytes; i += 16) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = timesOver255(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
        const __m128i hi = timesOver255(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
        // S + D - SD/255 never leaves 0...255.
        const __m128i sum = _mm_sub_epi8(_mm_add_epi8(sv, dv), _mm_packus_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sum);
    }
    for (; i < bytes; ++i) {
        const int x = s[i] * d[i] + 128;
        d[i] = uchar(s[i] + d[i] - ((x + (x >> 8)) >> 8));
    }
}

namespace {

// overRow eight pixels at a time, with the same integer steps; returns how many bytes it did.
// Most of a plate is opaque and most of what lies around it clear: those pass in one test.
__attribute__((target("avx2"))) int overRowAvx2(uchar* d, const uchar* s, int bytes) {
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    const __m256i alphas = _mm256_set1_epi32(int(0xff000000u));
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_testz_si256(sv, sv)) continue;
        if (_mm256_testc_si256(sv, alphas)) {  // every alpha 255
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i slo = _mm256_unpacklo_epi8(sv, zero), shi = _mm256_unpackhi_epi8(sv, zero);
        const __m256i keepLo = _mm256_sub_epi16(full, alphasOf(slo));
        const __m256i keepHi = _mm256_sub_epi16(full, alphasOf(shi));
        const __m256i lo = productOf(_mm256_unpacklo_epi8(dv, zero), keepLo);
        const __m256i hi = productOf(_mm256_unpackhi_epi8(dv, zero), keepHi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_adds_epu8(sv, _mm256_packus_epi16(lo, hi)));
    }
    return i;
}

// One row of n pixels faded: out = S o / 255, rounded, on every channel.
void fadedRow(uchar* out, const uchar* s, int n, uchar o) {
    const int bytes = 4 * n;
    const __m128i zero = _mm_setzero_si128(), factor = _mm_set1_epi16(o);
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i lo = timesOver255(_mm_unpacklo_epi8(sv, zero), factor);
        const __m128i hi = timesOver255(_mm_unpackhi_epi8(sv, zero), factor);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    for (; i < bytes; ++i) out[i] = uchar(div255(s[i] * o));
}

// Runs rowOp(targetRow, sourceRow, n) over the overlap of two rasters, the source's top-left
// pixel at (x, y) of the target, y down.
template <class RowOp>
void ontoOverlap(QImage& target, const QImage& source, int x, int y, RowOp rowOp) {
    if (target.isNull() || source.isNull()) return;
    const int x0 = std::max(0, x), x1 = std::min(target.width(), x + source.width());
    const int y0 = std::max(0, y), y1 = std::min(target.height(), y + source.height());
    if (x0 >= x1 || y0 >= y1) return;
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    KernelRunner::forRows(y1 - y0, [&](int r0, int r1) {
        for (int r = y0 + r0; r < y0 + r1; ++r)
            rowOp(bits + r * stride + 4 * x0, source.constScanLine(r - y) + 4 * (x0 - x), x1 - x0);
    });
}

// The same on images by grid position, the target keeping its grid and extent.
template <class RowOp>
void ontoOverlap(Image& target, const Image& source, RowOp rowOp) {
    if (target.isEmpty() || source.isEmpty()) return;
    const PixelRect t = target.grid(), s = source.grid();
    if (intersected(t, s).isEmpty()) return;
    const RectD extent = target.extent();
    QImage raster = target.toQImage();
    target = Image();  // the bitmap alone holds the pixels while they change
    ontoOverlap(raster, source.toQImage(), s.x - t.x, t.maxY() - s.maxY(), rowOp);
    target = Image(std::move(raster), t.x, t.y, extent);
}

}  // namespace

void screenOnto(QImage& target, const QImage& source, int x, int y) {
    ontoOverlap(target, source, x, y, screenRow);
}

void screenOnto(Image& target, const Image& source) { ontoOverlap(target, source, screenRow); }

// One row of source-over, n pixels: D = S + round(D (255 - Sa) / 255), two pixels per 16-bit
// half register.
void overRow(uchar* d, const uchar* s, int n) {
    const int bytes = 4 * n;
    int i = KernelRunner::hasAvx2() ? overRowAvx2(d, s, bytes) : 0;
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    auto keepOf = [&](__m128i sw) {  // 255 - Sa in each lane of its pixel
        return _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sw, 0xff), 0xff));
    };
    for (; i + 16 <= bytes; i += 16) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i slo = _mm_unpacklo_epi8(sv, zero), shi = _mm_unpackhi_epi8(sv, zero);
        const __m128i lo = timesOver255(_mm_unpacklo_epi8(dv, zero), keepOf(slo));
        const __m128i hi = timesOver255(_mm_unpackhi_epi8(dv, zero), keepOf(shi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_adds_epu8(sv, _mm_packus_epi16(lo, hi)));
    }
    for (; i < bytes; i += 4) {
        const int keep = 255 - s[i + 3];
        for (int k = 0; k < 4; ++k) d[i + k] = cv::saturate_cast<uchar>(s[i + k] + div255(d[i + k] * keep));
    }
}

void overOnto(Image& target, const Image& source) { ontoOverlap(target, source, overRow); }

void overRowsOnto(Image& target, const PixelRect& grid,
                  const std::function<void(int first, int count, std::uint32_t* out)>& make) {
    // Rows made and laid over at a time: a few rows as wide as a canvas stay in the cache.
    constexpr int kRowsAtATime = 8;
    if (target.isEmpty() || grid.isEmpty()) return;
    const PixelRect t = target.grid();
    const PixelRect overlap = intersected(grid, t);
    if (overlap.isEmpty()) return;
    const RectD extent = target.extent();
    QImage raster = target.toQImage();
    target = Image();  // the bitmap alone holds the pixels while they change
    uchar* bits = raster.bits();
    if (!bits) throw std::bad_alloc();
    const qsizetype stride = raster.bytesPerLine();
    // The overlap's first row in the picture's raster and in the target's, and its columns.
    const int firstRow = grid.maxY() - overlap.maxY(), targetRow = t.maxY() - overlap.maxY();
    const int column = overlap.x - grid.x, targetColumn = overlap.x - t.x;
    KernelRunner::forRows(overlap.height, [&](int r0, int r1) {
        std::vector<std::uint32_t> rows(std::size_t(kRowsAtATime) * std::size_t(grid.width));
        for (int r = r0; r < r1; r += kRowsAtATime) {
            const int n = std::min(kRowsAtATime, r1 - r);
            make(firstRow + r, n, rows.data());
            for (int k = 0; k < n; ++k)
                overRow(bits + (targetRow + r + k) * stride + 4 * targetColumn,
                        reinterpret_cast<const uchar*>(rows.data() + std::size_t(k) * std::size_t(grid.width) + column),
                        overlap.width);
        }
    });
    target = Image(std::move(raster), t.x, t.y, extent);
}

void addWeightedOnto(QImage& target, const QImage& source, int x, int y, const std::array<uchar, 4>& weights) {
    ontoOverlap(target, source, x, y,
                [&weights](uchar* d, const uchar* s, int n) { addWeightedRow(d, s, n, weights); });
}

void overOnto(QImage& target, const QImage& source, int x, int y, uchar opacity) {
    if (opacity == 0) return;
    if (opacity == 255) {
        ontoOverlap(target, source, x, y, overRow);
        return;
    }
    ontoOverlap(target, source, x, y, [opacity](uchar* d, const uchar* s, int n) {
        // Faded a row at a time into a scratch row that stays in the cache for the blend.
        thread_local std::vector<uchar> faded;
        if (faded.size() < std::size_t(4 * n)) faded.resize(std::size_t(4 * n));
        fadedRow(faded.data(), s, n, opacity);
        overRow(d, faded.data(), n);
    });
}

Image over(const Image& source, const Image& destination) {
    if (source.isEmpty()) return destination;
    if (destination.isEmpty()) return source;
    return combine(source, destination, united(source.grid(), destination.grid()),
                   united(source.extent(), destination.extent()), [](const uchar* s, const uchar* d, uchar* o) {
                       const int keep = 255 - s[3];
                       for (int k = 0; k < 4; ++k) o[k] = cv::saturate_cast<uchar>(s[k] + div255(d[k] * keep));
                   });
}

Image sourceOut(const Image& source, const Image& background) {
    if (source.isEmpty() || background.isEmpty()) return source;
    return combine(source, background, source.grid(), source.extent(), [](const uchar* s, const uchar* b, uchar* o) {
        const int keep = 255 - b[3];
        for (int k = 0; k < 4; ++k) o[k] = uchar(div255(s[k] * keep));
    });
}

Image blendWithMask(const Image& input, const Image& background, const Image& maskImage) {
    return blendWithMask(input, background, Mask::fromGreen(maskImage));
}

Image blendWithMask(const Image& input, const Image& background, const Mask& mask) {
    const PixelRect maskGrid = mask.grid();
    const PixelRect inputGrid = intersected(input.grid(), maskGrid);
    const RectD inputExtent = inputGrid.isEmpty() ? RectD{} : intersected(input.extent(), mask.extent());
    const PixelRect grid = united(inputGrid, background.grid());
    Image out = Image::transparent(grid, united(inputExtent, background.extent()));
    if (out.isEmpty()) return out;
    uchar* base = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const Reader ri(input), rb(background);
    KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const int y = grid.maxY() - 1 - r;
            const uchar* rowI = ri.row(y);
            const uchar* rowB = rb.row(y);
            const bool maskRow = y >= maskGrid.y && y < maskGrid.maxY();
            const float* rowM = maskRow ? mask.row(maskGrid.maxY() - 1 - y) : nullptr;
            uchar* px = base + r * stride;
            for (int x = grid.x; x < grid.maxX(); ++x, px += 4) {
                const float m = rowM && x >= maskGrid.x && x < maskGrid.maxX() ? rowM[x - maskGrid.x] : 0.0f;
                const uchar* i = ri.pixel(rowI, x);
                const uchar* b = rb.pixel(rowB, x);
                for (int k = 0; k < 4; ++k) px[k] = cv::saturate_cast<uchar>(i[k] * m + b[k] * (1.0f - m));
            }
        }
    });
    return out;
}

Image multiply(const Image& source, const Image& background) {
    if (source.isEmpty()) return background;
    if (background.isEmpty()) return source;
    return combine(source, background, united(source.grid(), background.grid()),
                   united(source.extent(), background.extent()), [](const uchar* s, const uchar* b, uchar* o) {
                       const int keepS = 255 - b[3], keepB = 255 - s[3];
                       for (int k = 0; k < 4; ++k)
                           o[k] = cv::saturate_cast<uchar>(div255(s[k] * keepS + b[k] * keepB + s[k] * b[k]));
                   });
}

}  // namespace corvinelle::imaging
