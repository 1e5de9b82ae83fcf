#include "app/looks/PhotoPlateTornEdge.h"

#include "app/looks/Fnv1a.h"
#include "app/looks/PlateNormalisation.h"
#include "app/looks/TornEdgeKernels.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/Mask.h"

#include <opencv2/imgproc.hpp>

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace corvinelle::looks::PhotoPlateTornEdge {

using imaging::Image;
using imaging::Mask;
using imaging::PixelRect;
using imaging::RectD;
using imaging::SizeD;

namespace {

constexpr Seeds kSeedsWithoutIdentity{0.37f, 2.11f};
constexpr std::uint64_t kSeedBasis = fnv1a64("tornEdge|");

constexpr double kMinOpacity = 0.01;      // at or below: no tear at all
constexpr double kMinAmplitudePixels = 0.15;
constexpr double kMinLayerOpacity = 0.01;  // a light or shade layer below this is not drawn
constexpr double kMinAmplitudeScale = 0.001;
constexpr double kMinRimRadiusPixels = 1.0;

// Straight colours, r, g, b.
using Colour = std::array<float, 3>;
constexpr Colour kDelicateRim{0.995f, 0.975f, 0.93f};
constexpr Colour kShadowColour{0.05f, 0.04f, 0.03f};
constexpr Colour kRoughRimOnDark{0.2f, 0.18f, 0.16f};
constexpr Colour kRoughShadeOnDark{0.06f, 0.05f, 0.045f};
constexpr Colour kRoughRim{0.99f, 0.94f, 0.84f};
constexpr Colour kRoughShade{0.42f, 0.34f, 0.24f};

constexpr float kHalfLevel = 0.5f / 255.0f;

// Pixels added to the strip depth for rounding between the plate and its pixel grid.
constexpr int kStripSlackPixels = 2;

// Everything one tear needs, worked out once.
struct Tear {
    bool rough = false;
    double opacity = 0.0;
    double k = 1.0;  // pixels per point
    float amp = 0.0f, soft = 0.0f;
    Seeds seeds;
    bool darkMat = false;
    double hi = 0.0, sh = 0.0;  // light and shade strengths
    double rho = 1.0;           // rim radius
    // Delicate: rim and shadow blur, shadow offset. Rough: blurA, blurB, cast shadow offset.
    double rimSigma = 0.0, shadowSigma = 0.0, shadowDx = 0.0, shadowDy = 0.0;
    // Rough only.
    Colour rimColour{}, shadeColour{};
    double rimAlpha = 0.0, shadeAlpha = 0.0, shadeSigma = 0.0, deeperRadius = 0.0;
    float grainStrength = 0.0f;

    bool drawsRim() const { return hi >= kMinLayerOpacity; }
    bool drawsShadow() const { return sh >= kMinLayerOpacity; }
    bool drawsInnerShade() const { return rough && drawsRim() && drawsShadow(); }
    bool drawsLayers() const { return drawsRim() || drawsShadow(); }
    // The deepest erosion the layers use.
    double erosion() const { return drawsInnerShade() ? deeperRadius : rho; }
    double largestSigma() const { return std::max({rimSigma, shadowSigma, shadeSigma}); }
    double largestOffset() const { return std::max(std::fabs(shadowDx), std::fabs(shadowDy)); }
    // How far beyond the tear line the layers can change a pixel (and how far a strip's
    // inner cut can disturb its neighbours).
    double reach() const {
        if (!drawsLayers()) return 0.0;
        return erosion() + 3.0 * largestSigma() + largestOffset() + kStripSlackPixels;
    }
    // The depth from the plate's edge within which anything changes, given the mask's.
    double depth(double solidDepth) const { return solidDepth + reach() + kStripSlackPixels; }
    // Filters this large would outgrow any raster: the whole plate is torn away.
    bool tornAway() const {
        if (!std::isfinite(amp) || !std::isfinite(soft)) return true;
        if (!drawsLayers()) return false;
        return erosion() > imaging::kMaxFilterRadiusPixels || largestSigma() > imaging::kMaxFilterRadiusPixels;
    }
};

Tear tearFor(PhotoTornEdgeStyle style, double opacity, double amplitudeScale, std::string_view clipId,
             std::string_view path, PhotoBorderStyle border) {
    Tear t;
    t.rough = style == PhotoTornEdgeStyle::rough;
    t.opacity = std::min(opacity, 1.0);
    t.k = std::max(amplitudeScale, kMinAmplitudeScale);
    t.amp = float(amplitudePoints(style) * t.k * t.opacity);
    t.soft = float(softFalloffPoints(style) * t.k);
    t.seeds = seeds(clipId, path);
    t.darkMat = border == PhotoBorderStyle::black;
    t.hi = highlightOpacity(style) * t.opacity;
    t.sh = shadowOpacity(style) * t.opacity;
    t.rho = std::max(kMinRimRadiusPixels, rimRadiusPoints(style) * t.k);
    if (!t.rough) {
        t.rimSigma = t.drawsRim() ? 0.55 * t.k : 0.0;
        t.shadowSigma = t.drawsShadow() ? 1.1 * t.k : 0.0;
        t.shadowDx = 0.35 * t.k;
        t.shadowDy = -0.55 * t.k;
        return t;
    }
    const double blurA = 1.05 * t.k, blurB = 1.85 * t.k;
    t.rimSigma = t.drawsRim() ? blurA : 0.0;
    t.shadeSigma = t.drawsInnerShade() ? blurA * 1.25 : 0.0;
    t.shadowSigma = t.drawsShadow() ? blurB : 0.0;
    const float fx = 0.25f + 0.45f * t.seeds.a / 98.0f, fy = -0.35f - 0.55f * t.seeds.b / 98.0f;
    t.shadowDx = double(fx) * t.k * 1.55;
    t.shadowDy = double(fy) * t.k * 1.55;
    t.rimColour = t.darkMat ? kRoughRimOnDark : kRoughRim;
    t.shadeColour = t.darkMat ? kRoughShadeOnDark : kRoughShade;
    t.rimAlpha = t.hi * (t.darkMat ? 1.15 : 1.25);
    t.shadeAlpha = t.sh * (t.darkMat ? 0.55 : 0.42);
    t.deeperRadius = t.rho + std::max(0.7, 0.55 * t.rho);
    t.grainStrength = float((t.darkMat ? 0.72 : 0.68) * t.opacity);
    return t;
}

// The part of `mask` on `region` as a plane of the region's size, zeros where it has none.
cv::Mat onRegion(const Mask& mask, PixelRect region) {
    cv::Mat plane = cv::Mat::zeros(region.height, region.width, CV_32FC1);
    const PixelRect g = mask.grid();
    const PixelRect both = imaging::intersected(g, region);
    if (both.isEmpty()) return plane;
    // Rows count from the top in each plane.
    mask.mat()(cv::Rect(both.x - g.x, g.maxY() - both.maxY(), both.width, both.height))
        .copyTo(plane(cv::Rect(both.x - region.x, region.maxY() - both.maxY(), both.width, both.height)));
    return plane;
}

// The plane moved by (dx, dy), y up, zeros moving in.
cv::Mat moved(const cv::Mat& plane, double dx, double dy) {
    cv::Mat out;
    const cv::Matx23d toSource(1.0, 0.0, -dx, 0.0, 1.0, dy);
    cv::warpAffine(plane, out, toSource, plane.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
    return out;
}

Mask maskOf(cv::Mat plane, PixelRect region) {
    return Mask(std::move(plane), region.x, region.y,
                {double(region.x), double(region.y), double(region.width), double(region.height)});
}

// The blur of a plane on `region`, cropped to the region again (intermediates never reach
// beyond the plate, so a shadow stops at its edge).
cv::Mat blurredOnRegion(const cv::Mat& plane, PixelRect region, double sigma) {
    return onRegion(imaging::gaussianBlur(maskOf(plane, region), sigma), region);
}

// The rough rim: its colour at the rim alpha, multiplied onto the paper grain and masked by
// the inner band again. The grain is opaque, so the layer covers the whole band and the rim
// colour only tints it; the grain is computed only where the band is.
// Only the pixels within `needed` count (the written part grown by the blur's reach): the
// grain is the costliest step, and bands along a strip's inner cut are not the tear's.
Image roughRimLayer(const cv::Mat& band, PixelRect region, PixelRect needed, const Tear& t) {
    Image layer = Image::transparent(region, {double(region.x), double(region.y), double(region.width),
                                              double(region.height)});
    uchar* base = layer.bits();
    const qsizetype stride = layer.bytesPerLine();
    const float alpha = float(t.rimAlpha), dark = t.darkMat ? 1.0f : 0.0f;
    imaging::KernelRunner::forRows(region.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const float* b = band.ptr<float>(r);
            uchar* px = base + r * stride;
            const int gy = region.maxY() - 1 - r;
            if (gy < needed.y || gy >= needed.maxY()) continue;
            const float y = float(gy) + 0.5f;
            const int c0 = std::max(0, needed.x - region.x), c1 = std::min(region.width, needed.maxX() - region.x);
            px += 4 * c0;
            for (int c = c0; c < c1; ++c, px += 4) {
                // Below half a level the layer's pixel rounds to clear.
                if (!(b[c] >= kHalfLevel)) continue;
                const float x = float(region.x + c) + 0.5f;
                const float g = TornEdgeKernels::pulpGrain(x, y, t.seeds.a, t.seeds.b, t.grainStrength, dark);
                const float sa = alpha * b[c];
                // The grain reaches a little above white; premultiplied colour must stay at or
                // below alpha. Memory order B, G, R.
                const uchar a = imaging::toByte(255.0 * b[c]);
                for (int k = 0; k < 3; ++k)
                    px[k] = std::min(a, imaging::toByte(255.0 * b[c] * g * (1.0f - sa + t.rimColour[2 - k] * sa)));
                px[3] = a;
            }
        }
    });
    return layer;
}

// The pieces of the result on one region, each optional, composed in one pass:
//   cut = plate x mask; rim over it; inner shade over that; the whole over the cast shadow.
struct Layers {
    cv::Mat mask;
    QImage rimImage;  // rough: a premultiplied layer of the region's size
    cv::Mat rimBand;  // delicate: coverage of the rim colour
    Colour rimColour{};
    float rimAlpha = 0.0f;
    cv::Mat shade;
    Colour shadeColour{};
    float shadeAlpha = 0.0f;
    cv::Mat cast;
    float castAlpha = 0.0f;
};

// One pixel's four bytes as floats, and back, rounded half to even and held to 0...255 (not a
// number gives 0) as imaging::toByte does.
inline __m128 bytesToFloats(const uchar* p) {
    std::int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero));
}
inline void storeBytes(__m128 v, uchar* p) {
    const __m128i words = _mm_cvtps_epi32(v);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(words, words), _mm_setzero_si128());
    const std::int32_t word = _mm_cvtsi128_si32(packed);
    std::memcpy(p, &word, 4);
}

// Composes the `written` part of `region` in place: `plate` holds the plate's pixels on entry
// and the torn ones on return. Each pixel is read before it is written, and nothing else of
// the plate is read, so strips may overlap.
void compose(Image& plate, PixelRect region, const Layers& l, PixelRect written) {
    const PixelRect g = plate.grid();
    uchar* bits = plate.bits();
    const qsizetype stride = plate.bytesPerLine();
    // 255 times each colour, in memory order B, G, R, then A.
    auto colour255 = [](const Colour& c) { return _mm_setr_ps(255.0f * c[2], 255.0f * c[1], 255.0f * c[0], 255.0f); };
    const __m128 rimColour255 = colour255(l.rimColour), shadeColour255 = colour255(l.shadeColour),
                 castColour255 = colour255(kShadowColour);
    imaging::KernelRunner::forRows(written.height, [&](int r0, int r1) {
        for (int wr = r0; wr < r1; ++wr) {
            const int y = written.maxY() - 1 - wr;
            const int r = region.maxY() - 1 - y;  // row in the region's planes
            uchar* o = bits + (g.maxY() - 1 - y) * stride + 4 * (written.x - g.x);
            const float* m = l.mask.ptr<float>(r);
            const uchar* rim = l.rimImage.isNull() ? nullptr : l.rimImage.constScanLine(r);
            const float* band = l.rimBand.empty() ? nullptr : l.rimBand.ptr<float>(r);
            const float* shade = l.shade.empty() ? nullptr : l.shade.ptr<float>(r);
            const float* cast = l.cast.empty() ? nullptr : l.cast.ptr<float>(r);
            for (int x = written.x; x < written.maxX(); ++x, o += 4) {
                const int c = x - region.x;
                // Paper beyond the tear that no layer reaches stays as it is.
                if (m[c] == 1.0f && (!rim || rim[4 * c + 3] == 0) && (!band || band[c] == 0.0f) &&
                    (!shade || shade[c] == 0.0f) && (!cast || cast[c] == 0.0f))
                    continue;
                // One pixel's four channels side by side, with the steps and their order of a
                // channel at a time.
                __m128 v = _mm_mul_ps(bytesToFloats(o), _mm_set1_ps(m[c]));
                if (rim) {
                    const uchar* s = rim + 4 * c;
                    const float keep = 1.0f - s[3] / 255.0f;
                    v = _mm_add_ps(bytesToFloats(s), _mm_mul_ps(v, _mm_set1_ps(keep)));
                }
                auto overColour = [&](__m128 colour255, float a) {
                    const float keep = 1.0f - a;
                    v = _mm_add_ps(_mm_mul_ps(colour255, _mm_set1_ps(a)), _mm_mul_ps(v, _mm_set1_ps(keep)));
                };
                if (band) overColour(rimColour255, l.rimAlpha * band[c]);
                if (shade) overColour(shadeColour255, l.shadeAlpha * shade[c]);
                if (cast) {
                    const float a = l.castAlpha * cast[c], keep = 1.0f - _mm_cvtss_f32(_mm_shuffle_ps(v, v, 0xff)) / 255.0f;
                    v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(castColour255, _mm_set1_ps(a)), _mm_set1_ps(keep)));
                }
                storeBytes(v, o);
            }
        }
    });
}

// Tears `region` of the plate, in place, and keeps the `written` part of it.
void tearRegion(Image& plate, const TornEdgeKernels::EdgeThresholds& thresholds, PixelRect region,
                PixelRect written, const Tear& t) {
    Mask mask = TornEdgeKernels::mask(thresholds, region);
    Layers l;
    l.mask = mask.mat();
    if (t.drawsLayers()) {
        const cv::Mat eroded = imaging::erodeDisc(mask, t.rho).mat();
        const cv::Mat dilated = onRegion(imaging::dilateDisc(mask, t.rho), region);
        // "a minus b" on coverage: a (1 - b).
        const cv::Mat innerBand = l.mask.mul(1.0 - eroded);
        const cv::Mat outerBand = dilated.mul(1.0 - l.mask);
        if (t.drawsRim()) {
            if (t.rough) {
                const int reach = int(std::ceil(3.0 * t.rimSigma)) + 1;
                const PixelRect needed{written.x - reach, written.y - reach, written.width + 2 * reach,
                                       written.height + 2 * reach};
                const Image blurred = imaging::gaussianBlur(roughRimLayer(innerBand, region, needed, t), t.rimSigma);
                l.rimImage = blurred.rendered(region);
            } else {
                l.rimBand = blurredOnRegion(innerBand, region, t.rimSigma);
                l.rimColour = kDelicateRim;
                l.rimAlpha = float(t.hi);
            }
        }
        if (t.drawsInnerShade()) {
            const cv::Mat deeper = imaging::erodeDisc(mask, t.deeperRadius).mat();
            l.shade = blurredOnRegion(eroded.mul(1.0 - deeper), region, t.shadeSigma);
            l.shadeColour = t.shadeColour;
            l.shadeAlpha = float(t.shadeAlpha);
        }
        if (t.drawsShadow()) {
            l.cast = moved(blurredOnRegion(outerBand, region, t.shadowSigma), t.shadowDx, t.shadowDy);
            l.castAlpha = float(t.rough ? t.sh * 1.05 : t.sh);
        }
    }
    compose(plate, region, l, written);
}

Image applyTear(Image image, PhotoTornEdgeStyle style, double opacity, SizeD plateSize, double amplitudeScale,
                std::string_view clipId, std::string_view path, PhotoBorderStyle border, bool inStrips) {
    // "Not above" so that NaN takes these returns.
    if (style == PhotoTornEdgeStyle::none || !(opacity > kMinOpacity) || !isUsablePlateSize(plateSize)) return image;
    const Tear t = tearFor(style, opacity, amplitudeScale, clipId, path, border);
    if (!(t.amp > kMinAmplitudePixels)) return image;

    const RectD plateRect{0.0, 0.0, plateSize.width, plateSize.height};
    const PixelRect cover = imaging::pixelCover(plateRect);
    if (cover.isEmpty()) throw std::bad_alloc();  // too large for any raster
    const PixelRect grid = imaging::pixelsCentredIn(plateRect, cover);
    if (grid.isEmpty()) return {};
    const RectD extent = imaging::intersected(
        plateRect, RectD{double(grid.x), double(grid.y), double(grid.width), double(grid.height)});
    if (t.tornAway()) return Image::transparent(grid, extent);

    Image plate = normalisedPlate(std::move(image), plateSize);
    // The interior is the plate itself; the strips along the edge are torn in place.
    Image out = plate.grid() == grid ? std::move(plate).withExtent(extent)
                                     : Image(plate.rendered(grid), grid.x, grid.y, extent);

    const TornEdgeKernels::EdgeThresholds thresholds =
        t.rough ? TornEdgeKernels::roughThresholds(plateSize, grid, t.amp, t.soft, t.seeds.a, t.seeds.b)
                : TornEdgeKernels::softThresholds(plateSize, grid, t.amp, t.soft);
    const int depth = int(std::ceil(t.depth(thresholds.solidDepth()))), margin = int(std::ceil(t.reach())) + kStripSlackPixels;
    if (!inStrips || 2 * (depth + margin) >= std::min(grid.width, grid.height)) {
        tearRegion(out, thresholds, grid, grid, t);
        return out;
    }
    const int x0 = grid.x, y0 = grid.y, w = grid.width, h = grid.height;
    const struct {
        PixelRect region, written;
    } strips[] = {
        {{x0, y0, w, depth + margin}, {x0, y0, w, depth}},                                        // bottom
        {{x0, grid.maxY() - depth - margin, w, depth + margin}, {x0, grid.maxY() - depth, w, depth}},  // top
        {{x0, y0 + depth - margin, depth + margin, h - 2 * depth + 2 * margin}, {x0, y0 + depth, depth, h - 2 * depth}},
        {{grid.maxX() - depth - margin, y0 + depth - margin, depth + margin, h - 2 * depth + 2 * margin},
         {grid.maxX() - depth, y0 + depth, depth, h - 2 * depth}},
    };
    for (const auto& s : strips) tearRegion(out, thresholds, s.region, s.written, t);
    return out;
}

}  // namespace

Seeds seeds(std::string_view clipId, std::string_view path) {
    const std::string_view text = clipId.empty() ? path : clipId;
    if (text.empty()) return kSeedsWithoutIdentity;
    const std::uint64_t h = fnv1a64(text, kSeedBasis);
    const float low = float(h & 0xffffu), high = float((h >> 32) & 0xffffu);
    return {low / 65535.0f * 97.0f + 1.0f, high / 65535.0f * 97.0f + 1.0f};
}

Image apply(Image image, PhotoTornEdgeStyle style, double opacity, SizeD plateSize, double amplitudeScale,
            std::string_view clipId, std::string_view path, PhotoBorderStyle border) {
    return applyTear(std::move(image), style, opacity, plateSize, amplitudeScale, clipId, path, border, true);
}

std::optional<QImage> applyCG(const QImage& bitmap, PhotoTornEdgeStyle style, double opacity, double amplitudeScale,
                              std::string_view clipId, std::string_view path, PhotoBorderStyle border) {
    if (style == PhotoTornEdgeStyle::none || !(opacity > kMinOpacity) || bitmap.isNull()) return bitmap;
    try {
        const SizeD plate{double(bitmap.width()), double(bitmap.height())};
        const Image out = apply(Image::fromQImage(bitmap), style, opacity, plate, amplitudeScale, clipId, path, border);
        QImage result = out.rendered({0, 0, bitmap.width(), bitmap.height()});
        if (result.isNull()) return std::nullopt;
        return result;
    } catch (const std::exception&) {
        // Out of memory, in Qt or in OpenCV: the preview keeps the plate it had.
        return std::nullopt;
    }
}

namespace detail {

Image applyWholePlate(Image image, PhotoTornEdgeStyle style, double opacity, SizeD plateSize, double amplitudeScale,
                      std::string_view clipId, std::string_view path, PhotoBorderStyle border) {
    return applyTear(std::move(image), style, opacity, plateSize, amplitudeScale, clipId, path, border, false);
}

}  // namespace detail

}  // namespace corvinelle::looks::PhotoPlateTornEdge
