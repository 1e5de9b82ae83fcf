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
#include <vector>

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
// The length of a piece of a strip along the edge: long enough to spread the fixed costs of a
// region's filters, short enough that its depth follows the tear.
constexpr int kPiecePixels = 384;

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
    // Memory order B, G, R.
    const __m128 rimColour = _mm_setr_ps(t.rimColour[2], t.rimColour[1], t.rimColour[0], 0.0f);
    imaging::KernelRunner::forRows(region.height, [&](int r0, int r1) {
        // Below half a level the layer's pixel rounds to clear: the grain is made for the
        // others only, those of all the rows at once.
        std::vector<std::pair<int, int>> shown;  // row, column
        std::vector<float> xs, ys, grains;
        const int c0 = std::max(0, needed.x - region.x), c1 = std::min(region.width, needed.maxX() - region.x);
        const __m128 halfLevel = _mm_set1_ps(kHalfLevel);
        for (int r = r0; r < r1; ++r) {
            const float* b = band.ptr<float>(r);
            const int gy = region.maxY() - 1 - r;
            if (gy < needed.y || gy >= needed.maxY()) continue;
            const float y = float(gy) + 0.5f;
            auto show = [&](int c) {
                shown.emplace_back(r, c);
                xs.push_back(float(region.x + c) + 0.5f);
                ys.push_back(y);
            };
            int c = c0;
            for (; c + 4 <= c1; c += 4) {
                // Not at or above half a level: NaN too.
                for (int m = _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(b + c), halfLevel)); m != 0; m &= m - 1)
                    show(c + __builtin_ctz(unsigned(m)));
            }
            for (; c < c1; ++c)
                if (b[c] >= kHalfLevel) show(c);
        }
        grains.resize(xs.size());
        TornEdgeKernels::pulpGrains(xs.data(), ys.data(), int(xs.size()), t.seeds.a, t.seeds.b, t.grainStrength, dark,
                                    grains.data());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto [r, k] = shown[i];
            const float bk = band.ptr<float>(r)[k];
            const float g = grains[i];
            const float sa = alpha * bk;
            // 255 b g (1 - sa + colour sa) in double for B, G and R, 255 b for alpha, each
            // rounded half to even and held to 0...255 as imaging::toByte does. The grain
            // reaches a little above white; premultiplied colour must stay at or below alpha.
            const double alpha255 = 255.0 * bk;
            const __m128d grey = _mm_mul_pd(_mm_set1_pd(alpha255), _mm_set1_pd(double(g)));
            const __m128 tint = _mm_add_ps(_mm_set1_ps(1.0f - sa), _mm_mul_ps(rimColour, _mm_set1_ps(sa)));
            const __m128d blueGreen = _mm_mul_pd(grey, _mm_cvtps_pd(tint));
            const __m128d red = _mm_mul_pd(grey, _mm_cvtps_pd(_mm_movehl_ps(tint, tint)));
            const __m128d redAlpha = _mm_unpacklo_pd(red, _mm_set1_pd(alpha255));
            const __m128i words = _mm_unpacklo_epi64(_mm_cvtpd_epi32(blueGreen), _mm_cvtpd_epi32(redAlpha));
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
            const __m128i held = _mm_min_epu8(bytes, _mm_set1_epi8(char(imaging::toByte(alpha255))));
            const std::int32_t pixel = _mm_cvtsi128_si32(held);
            std::memcpy(base + r * stride + 4 * k, &pixel, 4);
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
    alignas(16) float rimColours[4], shadeColours[4], castColours[4];
    _mm_store_ps(rimColours, rimColour255);
    _mm_store_ps(shadeColours, shadeColour255);
    _mm_store_ps(castColours, castColour255);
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
            int x = written.x;
            // Four pixels at a time, a channel of the four in each vector: the same steps in the
            // same order as one pixel at a time below.
            for (; x + 4 <= written.maxX(); x += 4, o += 16) {
                const int c = x - region.x;
                const __m128 mv = _mm_loadu_ps(m + c), zero = _mm_setzero_ps();
                __m128 layered = zero;
                if (band) layered = _mm_or_ps(layered, _mm_cmpneq_ps(_mm_loadu_ps(band + c), zero));
                if (shade) layered = _mm_or_ps(layered, _mm_cmpneq_ps(_mm_loadu_ps(shade + c), zero));
                if (cast) layered = _mm_or_ps(layered, _mm_cmpneq_ps(_mm_loadu_ps(cast + c), zero));
                __m128i rimBytes = _mm_setzero_si128();
                if (rim) rimBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rim + 4 * c));
                const __m128i clear = _mm_cmpeq_epi32(_mm_srli_epi32(rimBytes, 24), _mm_setzero_si128());
                if (_mm_movemask_ps(layered) == 0 && _mm_movemask_epi8(clear) == 0xffff) {
                    // No layer here: paper the tear leaves stays, paper it takes is cleared.
                    if (_mm_movemask_ps(_mm_cmpneq_ps(mv, _mm_set1_ps(1.0f))) == 0) continue;
                    if (_mm_movemask_ps(_mm_cmpeq_ps(mv, zero)) == 0xf) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_setzero_si128());
                        continue;
                    }
                }
                __m128 ch[4] = {bytesToFloats(o), bytesToFloats(o + 4), bytesToFloats(o + 8), bytesToFloats(o + 12)};
                _MM_TRANSPOSE4_PS(ch[0], ch[1], ch[2], ch[3]);
                for (__m128& k : ch) k = _mm_mul_ps(k, mv);
                if (rim) {
                    __m128 s[4] = {bytesToFloats(rim + 4 * c), bytesToFloats(rim + 4 * c + 4),
                                   bytesToFloats(rim + 4 * c + 8), bytesToFloats(rim + 4 * c + 12)};
                    _MM_TRANSPOSE4_PS(s[0], s[1], s[2], s[3]);
                    const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_div_ps(s[3], _mm_set1_ps(255.0f)));
                    for (int k = 0; k < 4; ++k) ch[k] = _mm_add_ps(s[k], _mm_mul_ps(ch[k], keep));
                }
                auto overColour = [&](const float* colour255, __m128 a) {
                    const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f), a);
                    for (int k = 0; k < 4; ++k)
                        ch[k] = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(colour255[k]), a), _mm_mul_ps(ch[k], keep));
                };
                if (band) overColour(rimColours, _mm_mul_ps(_mm_set1_ps(l.rimAlpha), _mm_loadu_ps(band + c)));
                if (shade) overColour(shadeColours, _mm_mul_ps(_mm_set1_ps(l.shadeAlpha), _mm_loadu_ps(shade + c)));
                if (cast) {
                    const __m128 a = _mm_mul_ps(_mm_set1_ps(l.castAlpha), _mm_loadu_ps(cast + c));
                    const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_div_ps(ch[3], _mm_set1_ps(255.0f)));
                    for (int k = 0; k < 4; ++k)
                        ch[k] = _mm_add_ps(ch[k], _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(castColours[k]), a), keep));
                }
                _MM_TRANSPOSE4_PS(ch[0], ch[1], ch[2], ch[3]);
                const __m128i low = _mm_packs_epi32(_mm_cvtps_epi32(ch[0]), _mm_cvtps_epi32(ch[1]));
                const __m128i high = _mm_packs_epi32(_mm_cvtps_epi32(ch[2]), _mm_cvtps_epi32(ch[3]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(low, high));
            }
            for (; x < written.maxX(); ++x, o += 4) {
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


// Tears `region` of the plate, in place, and keeps the `written` part of it. The mask is
// computed around the region as far as the erosions read, so only the blurs and the cast
// shadow's move see the region's cut.
void tearRegion(Image& plate, const TornEdgeKernels::EdgeThresholds& thresholds, PixelRect region,
                PixelRect written, const Tear& t) {
    const int reads = t.drawsLayers() ? int(std::floor(t.erosion())) : 0;
    const Mask around =
        TornEdgeKernels::mask(thresholds, imaging::intersected(imaging::grown(region, reads), thresholds.grid));
    const PixelRect a = around.grid();
    Layers l;
    l.mask = around.mat()(cv::Rect(region.x - a.x, a.maxY() - region.maxY(), region.width, region.height));
    if (t.drawsLayers()) {
        const Mask eroded = imaging::erodeDiscWithin(around, region, t.rho);
        // "a minus b" on coverage: a (1 - b).
        auto minus = [&](const cv::Mat& a, const cv::Mat& b) {
            cv::Mat out(region.height, region.width, CV_32FC1);
            for (int r = 0; r < region.height; ++r) {
                const float *pa = a.ptr<float>(r), *pb = b.ptr<float>(r);
                float* o = out.ptr<float>(r);
                int c = 0;
                for (; c + 4 <= region.width; c += 4)
                    _mm_storeu_ps(o + c, _mm_mul_ps(_mm_loadu_ps(pa + c),
                                                    _mm_sub_ps(_mm_set1_ps(1.0f), _mm_loadu_ps(pb + c))));
                for (; c < region.width; ++c) o[c] = pa[c] * (1.0f - pb[c]);
            }
            return Mask(std::move(out), region.x, region.y, imaging::rectOf(region));
        };
        if (t.drawsRim()) {
            const Mask innerBand = minus(l.mask, eroded.mat());
            if (t.rough) {
                const int reach = int(std::ceil(3.0 * t.rimSigma)) + 1;
                const PixelRect needed = imaging::grown(written, reach);
                l.rimImage = imaging::gaussianBlurWithin(roughRimLayer(innerBand.mat(), region, needed, t), t.rimSigma)
                                 .toQImage();
            } else {
                l.rimBand = imaging::gaussianBlurWithin(innerBand, t.rimSigma).mat();
                l.rimColour = kDelicateRim;
                l.rimAlpha = float(t.hi);
            }
        }
        if (t.drawsInnerShade()) {
            const Mask deeper = imaging::erodeDiscWithin(around, region, t.deeperRadius);
            l.shade = imaging::gaussianBlurWithin(minus(eroded.mat(), deeper.mat()), t.shadeSigma).mat();
            l.shadeColour = t.shadeColour;
            l.shadeAlpha = float(t.shadeAlpha);
        }
        if (t.drawsShadow()) {
            const Mask outerBand = minus(imaging::dilateDiscWithin(around, region, t.rho).mat(), l.mask);
            l.cast = imaging::shifted(imaging::gaussianBlurWithin(outerBand, t.shadowSigma), t.shadowDx, t.shadowDy).mat();
            l.castAlpha = float(t.rough ? t.sh * 1.05 : t.sh);
        }
    }
    compose(plate, region, l, written);
}

// The deepest of `thresholds` from index i0 to i1 (held to the vector).
float deepest(const std::vector<float>& thresholds, int i0, int i1) {
    const int n = int(thresholds.size());
    i0 = std::clamp(i0, 0, n);
    i1 = std::clamp(i1, i0, n);
    return i0 == i1 ? 0.0f : *std::max_element(thresholds.begin() + i0, thresholds.begin() + i1);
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
    const int depth = int(std::ceil(t.depth(thresholds.solidDepth())));
    // How far a cut across the tear disturbs the blurs and the cast shadow's move.
    const int cutMargin =
        t.drawsLayers() ? int(std::ceil(3.0 * t.largestSigma() + t.largestOffset())) + kStripSlackPixels : 0;
    if (!inStrips || 2 * (depth + cutMargin) >= std::min(grid.width, grid.height)) {
        tearRegion(out, thresholds, grid, grid, t);
        return out;
    }
    // The strips along the edge go in pieces, each as deep as the tear within reach of it asks:
    // a rough tear's deepest bites are few.
    const int reachPixels = int(std::ceil(t.reach()));
    auto depthFor = [&](float deepestThreshold) {
        return std::min(depth, int(std::ceil(t.depth(deepestThreshold + thresholds.halfWidth))));
    };
    // A piece that goes as deep as the one before it, with the same cut, joins it.
    struct Piece {
        PixelRect written;
        int inner = 0;  // rows or columns of the region beyond the written part's inner side
    };
    auto joined = [](std::vector<Piece>& pieces, Piece next, bool across) {
        if (!pieces.empty()) {
            Piece& last = pieces.back();
            const bool same = across ? last.written.height == next.written.height && last.written.y == next.written.y
                                     : last.written.width == next.written.width && last.written.x == next.written.x;
            if (same && last.inner == next.inner) {
                if (across) last.written.width += next.written.width;
                else last.written.height += next.written.height;
                return;
            }
        }
        pieces.push_back(next);
    };
    const int x0 = grid.x, y0 = grid.y;
    std::vector<Piece> bottomPieces, topPieces, leftPieces, rightPieces;
    // The corners are pieces of their own, as wide as the strips are deep and the cut's margin,
    // so that no other piece's region reaches the other side's tear.
    std::vector<int> cuts{x0};
    for (int x = x0 + depth + cutMargin; x < grid.maxX() - depth - cutMargin; x += kPiecePixels) cuts.push_back(x);
    cuts.push_back(grid.maxX() - depth - cutMargin);
    cuts.push_back(grid.maxX());
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const int xa = cuts[k], xb = cuts[k + 1];
        // Near a corner the side's own tear lies within reach too, and the inner cut crosses it.
        const bool corner = k == 0 || k + 2 == cuts.size();
        const int inner = corner ? cutMargin : 0;
        const int i0 = xa - x0 - reachPixels, i1 = xb - x0 + reachPixels;
        const int bottomDepth = corner ? depth : depthFor(deepest(thresholds.bottom, i0, i1));
        const int topDepth = corner ? depth : depthFor(deepest(thresholds.top, i0, i1));
        joined(bottomPieces, {{xa, y0, xb - xa, bottomDepth}, inner}, true);
        joined(topPieces, {{xa, grid.maxY() - topDepth, xb - xa, topDepth}, inner}, true);
    }
    // Upwards; the side thresholds count rows from the top.
    for (int ya = y0 + depth; ya < grid.maxY() - depth; ya += kPiecePixels) {
        const int yb = std::min(ya + kPiecePixels, grid.maxY() - depth);
        const int i0 = grid.maxY() - yb - reachPixels, i1 = grid.maxY() - ya + reachPixels;
        const int leftDepth = depthFor(deepest(thresholds.left, i0, i1));
        const int rightDepth = depthFor(deepest(thresholds.right, i0, i1));
        joined(leftPieces, {{x0, ya, leftDepth, yb - ya}, 0}, false);
        joined(rightPieces, {{grid.maxX() - rightDepth, ya, rightDepth, yb - ya}, 0}, false);
    }
    // Each region reaches past the cuts that cross the tear; the cut on the inner side of a
    // piece away from the corners runs where the mask is 1.
    auto tear = [&](const Piece& p, PixelRect region) {
        tearRegion(out, thresholds, imaging::intersected(region, grid), p.written, t);
    };
    for (const Piece& p : bottomPieces) {
        const PixelRect& w = p.written;
        tear(p, {w.x - cutMargin, w.y, w.width + 2 * cutMargin, w.height + p.inner});
    }
    for (const Piece& p : topPieces) {
        const PixelRect& w = p.written;
        tear(p, {w.x - cutMargin, w.y - p.inner, w.width + 2 * cutMargin, w.height + p.inner});
    }
    for (const auto* side : {&leftPieces, &rightPieces}) {
        for (const Piece& p : *side) {
            const PixelRect& w = p.written;
            tear(p, {w.x, w.y - cutMargin, w.width, w.height + 2 * cutMargin});
        }
    }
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
