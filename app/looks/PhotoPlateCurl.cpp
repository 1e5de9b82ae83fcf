#include "app/looks/PhotoPlateCurl.h"

#include "app/looks/Fnv1a.h"
#include "app/looks/PlateNormalisation.h"
#include "app/motion/Clamp.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/Mask.h"
#include "app/platform/imaging/SourceMap.h"

#include <opencv2/core.hpp>

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <exception>
#include <new>
#include <utility>
#include <vector>

namespace corvinelle::looks::PhotoPlateCurl {

using imaging::Image;
using imaging::Mask;
using imaging::PixelRect;
using imaging::RectD;
using imaging::SizeD;

namespace {

constexpr std::uint64_t kPolarityBasis = fnv1a64("curlPolarity|");
constexpr double kMinLiftPixels = 0.5;
constexpr double kMinFalloffPixels = 10.0;
constexpr double kMaxSqueeze = 0.45;       // the horizontal scale never falls below 0.55
constexpr double kVerticalPullPerLift = 0.18;
constexpr double kMinShade = 0.72;          // the shade darkens by at most 28 %
constexpr double kMinShadeStrength = 0.01;
constexpr double kMinShadowOpacity = 0.01;
// Four floats in one vector register; the compiler's vector arithmetic is IEEE like the scalar.
using F4 = float __attribute__((vector_size(16)));
using D2 = double __attribute__((vector_size(16)));
F4 load(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
F4 minimum(F4 a, F4 b) { return b < a ? b : a; }  // std::min's choice, lane by lane

// bytes[i] = uchar(bytes[i] * factors[i] + 0.5f). In fixed blocks of 16, which the compiler
// turns into vector code, then the rest one by one.
void scaleBytes(uchar* __restrict bytes, const float* __restrict factors, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16)
        for (int j = 0; j < 16; ++j) bytes[i + j] = uchar(bytes[i + j] * factors[i + j] + 0.5f);
    for (; i < count; ++i) bytes[i] = uchar(bytes[i] * factors[i] + 0.5f);
}

double unitClamped(double v) { return motion::clamped(v, 0.0, 1.0); }

// The curl's two profiles: bend along the height (0 at top and bottom, 1 at mid-height) and
// the Gaussian fall-off from the side edges inwards.
struct Profiles {
    std::vector<double> bend;  // per row of the grid, top first
    std::vector<double> edge;  // per column
    std::vector<double> centre;  // per column: 1 on the centre line, 0 at the side edges
};

Profiles profiles(PixelRect grid, double w, double h, double falloff) {
    Profiles p;
    p.bend.resize(grid.height);
    p.edge.resize(grid.width);
    p.centre.resize(grid.width);
    const double fo = std::max(falloff, 1.0);
    for (int r = 0; r < grid.height; ++r) {
        const double v = unitClamped((grid.maxY() - 1 - r + 0.5) / h);
        p.bend[r] = 4.0 * v * (1.0 - v);
    }
    for (int c = 0; c < grid.width; ++c) {
        const double u = unitClamped((grid.x + c + 0.5) / w);
        const double d = std::min(u, 1.0 - u) * w;
        p.edge[c] = std::exp(-d * d / (fo * fo));
        p.centre[c] = 4.0 * u * (1.0 - u);
    }
    return p;
}

}  // namespace

Polarity Polarity::forClip(std::string_view id, std::string_view path) {
    const std::string_view text = id.empty() ? path : id;
    if (text.empty()) return forward;
    return (fnv1a64(text, kPolarityBasis) & 1u) ? back : forward;
}

std::optional<Polarity> Polarity::fromRawValue(std::string_view text) {
    if (text == "forward") return Polarity(forward);
    if (text == "back") return Polarity(back);
    return std::nullopt;
}

Image apply(Image image, PhotoCurlStyle style, SizeD plateSize, double /*liftScale*/, Polarity polarity,
            PhotoShadowStyle /*shadow*/) {
    if (!isUsablePlateSize(plateSize)) return image;
    Image plate = normalisedPlate(std::move(image), plateSize);
    const double W = plateSize.width, H = plateSize.height;
    const double lift = liftFraction(style) * W;
    const double falloff = std::max(kMinFalloffPixels, W * edgeFalloffFraction(style));
    const double p = polarity.sign();
    if (style == PhotoCurlStyle::none || !(lift > kMinLiftPixels) || plate.isEmpty()) return plate;

    const RectD plateRect{0.0, 0.0, W, H};
    const PixelRect cover = imaging::pixelCover(plateRect);
    if (cover.isEmpty()) throw std::bad_alloc();  // too large for any raster
    const PixelRect grid = imaging::pixelsCentredIn(plateRect, cover);
    const RectD extent = imaging::intersected(
        plateRect, RectD{double(grid.x), double(grid.y), double(grid.width), double(grid.height)});
    const double w = std::max(W, 1.0), h = std::max(H, 1.0);
    const Profiles prof = profiles(grid, w, h, falloff);

    // Warp: each pixel samples the plate compressed about its vertical centre line, most at
    // the side edges at mid-height, and pulled vertically near those edges.
    imaging::SourceMap map(grid, extent);
    const float squeezePerBend = float(lift / std::max(0.5 * w, 1.0));
    const float pull = float(-kVerticalPullPerLift * p * lift);
    const float centreX = float(w / 2.0);
    std::vector<float> edge(grid.width), fromCentre(grid.width);
    for (int c = 0; c < grid.width; ++c) {
        edge[c] = float(prof.edge[c]);
        fromCentre[c] = float(grid.x + c + 0.5 - w / 2.0);
    }
    imaging::KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            float* xs = map.xRow(r);
            float* ys = map.yRow(r);
            const float y = float(grid.maxY() - 1 - r) + 0.5f;
            const float bend = float(prof.bend[r]);
            const auto at = [&](int c) {
                const float be = bend * edge[c];
                const float k = std::min(squeezePerBend * be, float(kMaxSqueeze));  // be >= 0
                xs[c] = centreX + fromCentre[c] / (1.0f - k);
                ys[c] = y + pull * be;
            };
            // Four at a time in vector registers (the same operations, so the same values),
            // then the rest one by one.
            int c = 0;
            for (; c + 4 <= grid.width; c += 4) {
                const F4 be = bend * load(&edge[c]);
                const F4 k = minimum(squeezePerBend * be, F4{} + float(kMaxSqueeze));
                store(xs + c, centreX + load(&fromCentre[c]) / (1.0f - k));
                store(ys + c, y + pull * be);
            }
            for (; c < grid.width; ++c) at(c);
        }
    });
    Image warped = imaging::remapped(plate, map);

    // Shade: colour times m, alpha kept, in place.
    const double strength = unitClamped(shadeStrength(style));
    if (!(strength > kMinShadeStrength)) return warped;
    const std::vector<double>& weight = p > 0.0 ? prof.edge : prof.centre;
    uchar* base = warped.bits();
    const qsizetype stride = warped.bytesPerLine();
    imaging::KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        // Per channel: the factor for colour, 1 for alpha (v * 1 + 0.5 rounds back to v).
        std::vector<float> factors(4 * std::size_t(grid.width), 1.0f);
        for (int r = r0; r < r1; ++r) {
            const double bend = prof.bend[r], strengthBend = strength * bend;
            const auto put = [&](int c, float m) {
                for (int k = 0; k < 3; ++k) factors[4 * c + k] = m;
            };
            int c = 0;
            for (; c + 2 <= grid.width; c += 2) {
                D2 w;
                std::memcpy(&w, &weight[c], sizeof w);
                const D2 v = 1.0 - strengthBend * w;
                const D2 lo = D2{} + kMinShade, hi = D2{} + 1.0;
                const D2 clamped = v < lo ? lo : (hi < v ? hi : v);  // std::clamp, lane by lane
                put(c, float(clamped[0]));
                put(c + 1, float(clamped[1]));
            }
            for (; c < grid.width; ++c) put(c, float(std::clamp(1.0 - strengthBend * weight[c], kMinShade, 1.0)));
            scaleBytes(base + r * stride, factors.data(), 4 * grid.width);
        }
    });
    return warped;
}

std::optional<QImage> applyCG(const QImage& bitmap, PhotoCurlStyle style, double liftScale, Polarity polarity,
                              PhotoShadowStyle shadow) {
    if (bitmap.isNull()) return bitmap;
    try {
        const SizeD plate{double(bitmap.width()), double(bitmap.height())};
        const Image out = apply(Image::fromQImage(bitmap), style, plate, liftScale, polarity, shadow);
        QImage result = out.rendered({0, 0, bitmap.width(), bitmap.height()});
        if (result.isNull()) return std::nullopt;
        return result;
    } catch (const std::exception&) {
        // Out of memory, in Qt or in OpenCV: the preview keeps the plate it had.
        return std::nullopt;
    }
}

Image dropShadow(Image under, PhotoShadowStyle style, SizeD canvas) {
    const double a = unitClamped(opacity(style));
    if (!(a > kMinShadowOpacity) || under.isEmpty()) return under;
    const RectD canvasRect{0.0, 0.0, canvas.width, canvas.height};
    const PixelRect canvasGrid = imaging::pixelsCentredIn(canvasRect, imaging::pixelCover(canvasRect));
    if (canvasGrid.isEmpty()) return {};

    // The silhouette's coverage times the opacity, blurred; black, so only alpha changes.
    const PixelRect ug = under.grid();
    const Mask shadow = imaging::blurredAlpha(under, a, blurRadius(style));
    const int dx = int(std::lround(offsetX(style))), dy = -int(std::lround(offsetY(style)));
    const PixelRect sg = shadow.grid();
    const PixelRect shadowGrid{sg.x + dx, sg.y + dy, sg.width, sg.height};
    const RectD se = shadow.extent();
    const RectD shadowExtent{se.x + dx, se.y + dy, se.width, se.height};

    const PixelRect grid = imaging::intersected(imaging::united(ug, shadowGrid), canvasGrid);
    const RectD extent = imaging::intersected(imaging::united(under.extent(), shadowExtent), canvasRect);
    if (grid.isEmpty() || extent.isEmpty()) return {};
    // Every pixel is written below, so the raster starts uninitialised.
    QImage raster(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) throw std::bad_alloc();
    uchar* base = raster.bits();
    const qsizetype stride = raster.bytesPerLine();
    const uchar* underBits = under.constBits();
    const qsizetype underStride = under.bytesPerLine();
    imaging::KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const int y = grid.maxY() - 1 - r;
            std::uint32_t* out = reinterpret_cast<std::uint32_t*>(base + r * stride);
            const bool shadowRow = y >= shadowGrid.y && y < shadowGrid.maxY();
            const float* sRow = shadowRow ? shadow.row(shadowGrid.maxY() - 1 - y) - shadowGrid.x : nullptr;
            // Columns [s0, s1) have a shadow value, [u0, u1) an image pixel.
            const int s0 = shadowRow ? std::max(grid.x, shadowGrid.x) : grid.x;
            const int s1 = shadowRow ? std::min(grid.maxX(), shadowGrid.maxX()) : grid.x;
            const bool underRow = y >= ug.y && y < ug.maxY();
            const int u0 = underRow ? std::max(grid.x, ug.x) : grid.x;
            const int u1 = underRow ? std::min(grid.maxX(), ug.maxX()) : grid.x;
            const std::uint32_t* uRow =
                underRow ? reinterpret_cast<const std::uint32_t*>(underBits + (ug.maxY() - 1 - y) * underStride) - ug.x
                         : nullptr;
            // The image's pixels (clear beyond them), then the shadow added under them where it
            // reaches: an opaque pixel takes none of it, so the plate's inside is only copied.
            std::fill(out, out + std::max(0, u0 - grid.x), 0u);
            if (u1 > u0) std::memcpy(out + (u0 - grid.x), uRow + u0, std::size_t(u1 - u0) * sizeof(std::uint32_t));
            std::fill(out + std::max(0, u1 - grid.x), out + grid.width, 0u);
            std::uint32_t* o = out - grid.x;
            const auto addShadow = [&](int x) {
                const std::uint32_t px = o[x], a8 = px >> 24;
                const std::uint32_t added = std::uint32_t(int(sRow[x] * float(255u - a8) + 0.5f));
                o[x] = (px & 0x00ffffffu) | (std::min(255u, a8 + added) << 24);
            };
            // The same four pixels at a time, with the same float steps.
            const __m128i full = _mm_set1_epi32(255), colour = _mm_set1_epi32(0x00ffffff);
            const __m128 half = _mm_set1_ps(0.5f);
            const auto addShadowRun = [&](int from, int to) {
                int x = from;
                for (; x + 4 <= to; x += 4) {
                    auto* p = reinterpret_cast<__m128i*>(o + x);
                    const __m128i px = _mm_loadu_si128(p), a8 = _mm_srli_epi32(px, 24);
                    const __m128 room = _mm_cvtepi32_ps(_mm_sub_epi32(full, a8));
                    const __m128i added =
                        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(sRow + x), room), half));
                    const __m128i sum = _mm_add_epi32(a8, added), over = _mm_cmpgt_epi32(sum, full);
                    const __m128i alpha = _mm_or_si128(_mm_andnot_si128(over, sum), _mm_and_si128(over, full));
                    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(px, colour), _mm_slli_epi32(alpha, 24)));
                }
                for (; x < to; ++x) addShadow(x);
            };
            const int i0 = std::clamp(u0, s0, s1), i1 = std::clamp(u1, i0, s1);  // under the image
            addShadowRun(s0, i0);
            // Most of a plate is opaque: four pixels at a time are passed over in one test.
            int x = i0;
            for (; x + 4 <= i1; x += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + x));
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(v, 24), full)) == 0xffff) continue;
                addShadowRun(x, x + 4);  // an opaque pixel among them takes nothing
            }
            for (; x < i1; ++x)
                if (o[x] < 0xff000000u) addShadow(x);
            addShadowRun(i1, s1);
        }
    });
    return Image(std::move(raster), grid.x, grid.y, extent);
}

}  // namespace corvinelle::looks::PhotoPlateCurl
