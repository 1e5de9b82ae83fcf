#include "app/platform/imaging/Transform.h"

#include "app/platform/imaging/BilinearWarp.h"
#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/KernelRunner.h"

#include <opencv2/imgproc.hpp>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvinelle::imaging {

Image translated(Image image, double dx, double dy) {
    if (!(std::fabs(dx) <= kMaxPixelCoordinate) || !(std::fabs(dy) <= kMaxPixelCoordinate))
        throw std::invalid_argument("image offset out of range");
    if (image.isEmpty()) return image;
    const double wholeX = std::floor(dx), wholeY = std::floor(dy);
    const double fracX = dx - wholeX, fracY = dy - wholeY;
    const PixelRect grid = image.grid();
    if (!(std::fabs(grid.x + wholeX) <= kMaxPixelCoordinate) ||
        !(std::fabs(grid.y + wholeY) <= kMaxPixelCoordinate))
        throw std::invalid_argument("image offset out of range");
    const RectD e = image.extent();
    const RectD extent{e.x + dx, e.y + dy, e.width, e.height};
    if (fracX == 0.0 && fracY == 0.0) {
        return Image(image.toQImage(), grid.x + int(wholeX), grid.y + int(wholeY), extent);
    }
    // A fractional shift spreads each pixel over two columns (rows): one more along that axis.
    // Moving up by fracY puts the new top row above the old one, so source row = r - 1 + fracY.
    const int growX = fracX > 0.0 ? 1 : 0, growY = fracY > 0.0 ? 1 : 0;
    const PixelRect outGrid{grid.x + int(wholeX), grid.y + int(wholeY), grid.width + growX,
                            grid.height + growY};
    Image out = Image::transparent(outGrid, extent);
    cv::Mat dst = out.mat();
    const cv::Matx23d toSource(1.0, 0.0, -fracX, 0.0, 1.0, fracY - growY);
    cv::warpAffine(image.constMat(), dst, toSource, dst.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

Image scaled(const Image& image, double factor) {
    if (!(factor > 0.0) || !std::isfinite(factor)) throw std::invalid_argument("scale factor out of range");
    if (image.isEmpty() || factor == 1.0) return image;
    const PixelRect g = image.grid();
    const double x0 = std::round(g.x * factor), y0 = std::round(g.y * factor);
    const double w = std::max(1.0, std::round(g.width * factor)), h = std::max(1.0, std::round(g.height * factor));
    for (double v : {x0, y0, x0 + w, y0 + h})
        if (!(std::fabs(v) <= kMaxPixelCoordinate)) throw std::invalid_argument("scaled image out of range");
    const PixelRect grid{int(x0), int(y0), int(w), int(h)};
    const RectD e = image.extent();
    const RectD extent = intersected(RectD{e.x * factor, e.y * factor, e.width * factor, e.height * factor},
                                     RectD{x0, y0, w, h});
    Image out = Image::transparent(grid, extent);
    cv::Mat dst = out.mat();
    KernelRunner::clearUpperVectorHalves();
    cv::resize(image.constMat(), dst, dst.size(), 0.0, 0.0, factor < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

QImage areaReduced(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty()) return {};
    // Opaque RGB32 has the same bytes as its premultiplied form (alpha 0xff): no conversion.
    const bool asIs = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32;
    const QImage source = asIs ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (size.width() >= source.width() && size.height() >= source.height())
        return source.format() == QImage::Format_ARGB32_Premultiplied
                   ? source
                   : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) throw std::bad_alloc();
    const cv::Mat from(source.height(), source.width(), CV_8UC4, const_cast<uchar*>(source.constBits()),
                       static_cast<std::size_t>(source.bytesPerLine()));
    cv::Mat to(out.height(), out.width(), CV_8UC4, out.bits(), static_cast<std::size_t>(out.bytesPerLine()));
    KernelRunner::clearUpperVectorHalves();
    cv::resize(from, to, to.size(), 0.0, 0.0, cv::INTER_AREA);
    return out;
}

Image cropped(Image image, const RectD& rect) {
    const PixelRect grid = image.grid();
    const PixelRect kept = pixelsCentredIn(rect, grid);
    if (kept.isEmpty()) return {};
    const RectD keptArea{double(kept.x), double(kept.y), double(kept.width), double(kept.height)};
    const RectD extent = intersected(intersected(image.extent(), rect), keptArea);
    if (extent.isEmpty()) return {};
    if (kept == grid) return std::move(image).withExtent(extent);
    // QImage rows count from the top.
    const QRect area(kept.x - grid.x, grid.maxY() - kept.maxY(), kept.width, kept.height);
    QImage raster = image.toQImage().copy(area);
    if (raster.isNull()) throw std::bad_alloc();
    return Image(std::move(raster), kept.x, kept.y, extent);
}

Image perspectiveWarp(const Image& image, const std::array<PointD, 4>& corners, const RectD& outRect) {
    const PixelRect grid = pixelCover(outRect);
    const RectD e = image.extent();
    if (image.isEmpty() || grid.isEmpty() || e.isEmpty()) return {};
    for (const PointD& p : corners)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {};
    // OpenCV counts pixel centres as whole numbers, rows downwards.
    const PixelRect from = image.grid();
    auto sourcePoint = [&](double x, double y) {
        return cv::Point2f(float(x - from.x - 0.5), float(from.maxY() - y - 0.5));
    };
    auto targetPoint = [&](PointD p) { return cv::Point2f(float(p.x - grid.x - 0.5), float(grid.maxY() - p.y - 0.5)); };
    const cv::Point2f src[4] = {sourcePoint(e.minX(), e.maxY()), sourcePoint(e.maxX(), e.maxY()),
                                sourcePoint(e.maxX(), e.minY()), sourcePoint(e.minX(), e.minY())};
    const cv::Point2f dst[4] = {targetPoint(corners[0]), targetPoint(corners[1]), targetPoint(corners[2]),
                                targetPoint(corners[3])};
    cv::Mat toTarget;
    try {
        toTarget = cv::getPerspectiveTransform(src, dst);
    } catch (const cv::Exception&) {
        return {};  // three corners in a line
    }
    const double det = cv::determinant(toTarget);
    if (!std::isfinite(det) || det == 0.0) return {};
    Image out = Image::transparent(grid, outRect);
    cv::Mat target = out.mat();
    if (detail::bilinearWarp(image.constMat(), target, cv::Matx33d(toTarget).inv())) return out;
    KernelRunner::clearUpperVectorHalves();
    cv::warpPerspective(image.constMat(), target, toTarget, target.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    return out;
}

namespace {

// In OpenCV's pixel space (centres on whole numbers, rows downwards) on both sides:
// target = toTargetPixels · map · fromSourcePixels. None when it is not finite or not invertible.
std::optional<cv::Matx33d> pixelMap(const Image& image, const Projective& map, const PixelRect& grid) {
    for (const double v : map)
        if (!std::isfinite(v)) return std::nullopt;
    const PixelRect from = image.grid();
    const cv::Matx33d fromSource(1, 0, from.x + 0.5, 0, -1, from.maxY() - 0.5, 0, 0, 1);
    const cv::Matx33d toTarget(1, 0, -grid.x - 0.5, 0, -1, grid.maxY() - 0.5, 0, 0, 1);
    const cv::Matx33d m(map[0], map[1], map[2], map[3], map[4], map[5], map[6], map[7], map[8]);
    const cv::Matx33d whole = toTarget * m * fromSource;
    const double det = cv::determinant(whole);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    return whole;
}

}  // namespace

bool perspectiveWarpInto(const Image& image, const Projective& map, const PixelRect& grid, QImage& raster) {
    if (image.isEmpty() || grid.isEmpty() || raster.width() != grid.width || raster.height() != grid.height ||
        raster.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const std::optional<cv::Matx33d> pixels = pixelMap(image, map, grid);
    if (!pixels) return false;
    const cv::Matx33d& whole = *pixels;
    uchar* bits = raster.bits();  // detaches a shared raster first
    if (!bits) throw std::bad_alloc();
    cv::Mat target(raster.height(), raster.width(), CV_8UC4, bits, std::size_t(raster.bytesPerLine()));
    if (detail::bilinearWarp(image.constMat(), target, whole.inv())) return true;
    KernelRunner::clearUpperVectorHalves();
    if (map[6] == 0.0 && map[7] == 0.0) {
        const cv::Matx23d affine(whole(0, 0) / whole(2, 2), whole(0, 1) / whole(2, 2), whole(0, 2) / whole(2, 2),
                                 whole(1, 0) / whole(2, 2), whole(1, 1) / whole(2, 2), whole(1, 2) / whole(2, 2));
        cv::warpAffine(image.constMat(), target, affine, target.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar::all(0));
    } else {
        cv::warpPerspective(image.constMat(), target, cv::Mat(whole), target.size(), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
    return true;
}

void perspectiveWarpOverOnto(Image& target, const Image& image, const Projective& map, const RectD& outRect) {
    const PixelRect grid = pixelCover(outRect);
    if (target.isEmpty() || image.isEmpty() || grid.isEmpty()) return;
    const std::optional<cv::Matx33d> pixels = pixelMap(image, map, grid);
    if (!pixels) return;  // perspectiveWarp gives nothing to lay over
    const cv::Mat source = image.constMat();
    if (!detail::canBilinearWarp(source)) {
        overOnto(target, perspectiveWarp(image, map, outRect));
        return;
    }
    const cv::Matx33d toSource = pixels->inv();
    overRowsOnto(target, grid, [&](int first, int count, std::uint32_t* out) {
        cv::Mat strip(count, grid.width, CV_8UC4, out);
        detail::bilinearWarpRows(source, strip, toSource, first);
    });
}

namespace {

// Enlarging by a whole factor f with pixel centres aligned, output pixel k of each source pixel
// n lies (2k + 1 - f) / 2f of a pixel from n's centre: it is `nearer` parts of n and 2f - nearer
// of the pixel before (k < f / 2) or after, held at the edges. f = 2: 3 and 1 quarters;
// f = 4: 5 and 3, then 7 and 1 eighths.
int nearerShare(int k, int factor) { return 2 * factor - std::abs(2 * k + 1 - factor); }

// The row step for one output row, sixteen values at a time: `nearer` times a plus the rest
// times b, in 16 bits. Returns how far it got, the rest being left to the narrower loops; the
// same integer steps, so the same bits.
__attribute__((target("avx2"))) int rowsBlendedAvx2(const uchar* a, const uchar* b, std::int16_t* v, int n,
                                                    int nearer, int farther) {
    const __m256i wa = _mm256_set1_epi16(std::int16_t(nearer)), wb = _mm256_set1_epi16(std::int16_t(farther));
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i va = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        const __m256i vb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i),
                            _mm256_add_epi16(_mm256_mullo_epi16(va, wa), _mm256_mullo_epi16(vb, wb)));
    }
    return i;
}

__attribute__((target("avx2"))) int columnsDoubledAvx2(const std::int16_t* v, uchar* o, int w) {
    const __m256i eight = _mm256_set1_epi16(8);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 4 * x));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 4 * x - 4));
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 4 * x + 4));
        const __m256i thrice = _mm256_add_epi16(here, _mm256_add_epi16(here, here));
        const __m256i even = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(thrice, before), eight), 4);
        const __m256i odd = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(thrice, after), eight), 4);
        // Per half: even and odd of its first pixel, then of its second.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 8 * x),
                            _mm256_packus_epi16(_mm256_unpacklo_epi64(even, odd), _mm256_unpackhi_epi64(even, odd)));
    }
    return x;
}

// wn eighths of `nearer` and the rest of `other`, rounded, from row blends in eighths.
__attribute__((target("avx2"))) inline __m256i eighthsMixed(__m256i nearer, int wn, __m256i other) {
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(nearer, _mm256_set1_epi16(std::int16_t(wn))),
                                         _mm256_mullo_epi16(other, _mm256_set1_epi16(std::int16_t(8 - wn))));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(32)), 6);
}

// The column step of a fourfold enlargement, four source pixels (sixteen output pixels) at a time.
__attribute__((target("avx2"))) int columnsQuadrupledAvx2(const std::int16_t* v, uchar* o, int w) {
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 4 * x));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 4 * x - 4));
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 4 * x + 4));
        const __m256i p0 = eighthsMixed(here, 5, before), p1 = eighthsMixed(here, 7, before);
        const __m256i p2 = eighthsMixed(here, 7, after), p3 = eighthsMixed(here, 5, after);
        // Each half holds two source pixels; per source pixel its four outputs in order.
        const __m256i first = _mm256_packus_epi16(_mm256_unpacklo_epi64(p0, p1), _mm256_unpacklo_epi64(p2, p3));
        const __m256i second = _mm256_packus_epi16(_mm256_unpackhi_epi64(p0, p1), _mm256_unpackhi_epi64(p2, p3));
        // first: [x | x + 2], second: [x + 1 | x + 3].
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 16 * x), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 16 * x + 32),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    return x;
}

// Enlarges `source` by `factor` (2 or 4) into `target` (over: laid source-over onto it).
bool enlarged(const QImage& source, QImage& target, int factor, bool over) {
    const int w = source.width(), h = source.height();
    if (source.isNull() || source.format() != QImage::Format_ARGB32_Premultiplied ||
        target.format() != QImage::Format_ARGB32_Premultiplied || target.width() != factor * w ||
        target.height() != factor * h)
        return false;
    uchar* out = target.bits();
    if (!out) throw std::bad_alloc();
    const qsizetype outStride = target.bytesPerLine();
    const bool wide = KernelRunner::hasAvx2();
    const int whole = 2 * factor, round = whole * whole / 2, shift = factor == 2 ? 4 : 6;
    KernelRunner::forRows(factor * h, [&](int r0, int r1) {
        // One row of the two source rows' blend, per channel, with one pixel held at either
        // end: [-1] and [w] repeat the first and last pixel.
        std::vector<std::int16_t> buffer(std::size_t(4 * (w + 2)));
        std::int16_t* v = buffer.data() + 4;
        // Laid over: each enlarged row is made here and blended while it is in the cache.
        std::vector<uchar> row(over ? std::size_t(4 * factor * w) : 0);
        const __m128i zero = _mm_setzero_si128(), eight = _mm_set1_epi16(8);
        for (int r = r0; r < r1; ++r) {
            const int k = r % factor, nearer = r / factor;
            const int farther = std::clamp(2 * k < factor ? nearer - 1 : nearer + 1, 0, h - 1);
            const int wn = nearerShare(k, factor), wf = whole - wn;
            const uchar* a = source.constScanLine(nearer);
            const uchar* b = source.constScanLine(farther);
            int i = wide ? rowsBlendedAvx2(a, b, v, 4 * w, wn, wf) : 0;
            const __m128i wa = _mm_set1_epi16(std::int16_t(wn)), wb = _mm_set1_epi16(std::int16_t(wf));
            for (; i + 16 <= 4 * w; i += 16) {
                const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
                const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
                const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                                 _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb));
                const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                                 _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), lo);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i + 8), hi);
            }
            for (; i < 4 * w; ++i) v[i] = std::int16_t(wn * a[i] + wf * b[i]);
            for (int c = 0; c < 4; ++c) {
                v[c - 4] = v[c];
                v[4 * w + c] = v[4 * (w - 1) + c];
            }
            // Columns likewise, from the row's blend.
            uchar* o = over ? row.data() : out + r * outStride;
            int x = 0;
            if (factor == 2) {
                x = wide ? columnsDoubledAvx2(v, o, w) : 0;
                for (; x + 2 <= w; x += 2) {
                    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * x));
                    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * x - 4));
                    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * x + 4));
                    const __m128i thrice = _mm_add_epi16(here, _mm_add_epi16(here, here));
                    const __m128i even = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(thrice, before), eight), 4);
                    const __m128i odd = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(thrice, after), eight), 4);
                    const __m128i first = _mm_unpacklo_epi64(even, odd), second = _mm_unpackhi_epi64(even, odd);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8 * x), _mm_packus_epi16(first, second));
                }
            } else if (wide) {
                x = columnsQuadrupledAvx2(v, o, w);
            }
            for (; x < w; ++x)
                for (int j = 0; j < factor; ++j) {
                    const int share = nearerShare(j, factor), other = 2 * j < factor ? x - 1 : x + 1;
                    for (int c = 0; c < 4; ++c)
                        o[4 * (factor * x + j) + c] =
                            uchar((share * v[4 * x + c] + (whole - share) * v[4 * other + c] + round) >> shift);
                }
            if (over) overRow(out + r * outStride, o, factor * w);
        }
    });
    return true;
}

}  // namespace

bool doubledInto(const QImage& source, QImage& target) { return enlarged(source, target, 2, false); }

bool doubledOverOnto(const QImage& source, QImage& target) { return enlarged(source, target, 2, true); }

bool quadrupledInto(const QImage& source, QImage& target) { return enlarged(source, target, 4, false); }

bool quadrupledOverOnto(const QImage& source, QImage& target) { return enlarged(source, target, 4, true); }

Image perspectiveWarp(const Image& image, const Projective& map, const RectD& outRect) {
    const PixelRect grid = pixelCover(outRect);
    if (image.isEmpty() || grid.isEmpty()) return {};
    // Not cleared: the warp writes every pixel.
    QImage raster(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) throw std::bad_alloc();
    if (!perspectiveWarpInto(image, map, grid, raster)) return {};
    return Image(std::move(raster), grid.x, grid.y, outRect);
}

}  // namespace corvinelle::imaging
