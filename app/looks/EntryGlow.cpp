/*
 * Brightens a plate with a soft elliptical glow around its centre, screened on in proportion to
 * the plate's own green, so dark pixels gain little and clear ones nothing. entryGlowUnit renders
 * the glow at full strength for one extent, and entryGlowed scales it by the intensity while
 * mixing it into the plate's pixels. Since intensity enters only in the mixing, a unit made once
 * can serve many intensities, as long as the plate's extent stays the same.
 */
#include "app/looks/EntryGlow.h"

#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Gradients.h"
#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/Transform.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace corvinelle::looks::LensEffects {

using imaging::Image;
using imaging::PixelRect;
using imaging::RectD;

namespace {

constexpr double kMinIntensity = 0.005;
constexpr double kGlowAlpha = 0.55;
// The gradient is laid out on a 1000 x 1000 square stretched over the plate.
constexpr double kLayoutUnits = 1000.0;
constexpr double kInnerUnits = 60.0;
// The outer radius passes the middle of each side, 500 units from the centre, but not the corners
// at about 707, so before the blur the corners get no glow.
constexpr double kOuterUnits = 580.0;
constexpr double kBlurPerShortSide = 0.04;
constexpr int kMaxShrink = 8;
constexpr double kMinShrunkSigma = 4.0;

// A NaN size already fails the comparisons; the finite tests catch infinite sizes and bad
// positions.
bool glowable(const RectD& e) {
    return e.width > 1.0 && e.height > 1.0 && std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.width) &&
           std::isfinite(e.height);
}

// P + round(P_g g (255 - P) / 255^2) per channel, g = round(unit i): two pixels per 16-bit half
// register, each product rounded by the exact divide-by-255 step.
void glowRow(uchar* p, const uchar* u, int n, int strength256) {
    // Everything must fit unsigned 16-bit lanes. With strength256 at most 256 the largest sum is
    // 255 · 256 + 128 = 65408; a strength of 257 would wrap.
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), full = _mm_set1_epi16(255);
    const __m128i strength = _mm_set1_epi16(short(strength256));
    auto div255 = [&](__m128i x) {
        x = _mm_add_epi16(x, half);
        return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
    };
    // Example: a byte of 100 in a pixel of green 200, under a unit byte of 140 at strength 128,
    // has g = 70, lift = 70 · 155 / 255 = 43 and a gain of 43 · 200 / 255 = 34, giving 134. The
    // lift cannot exceed 255 - P, so the sum stays within a byte.
    auto glowHalf = [&](__m128i pw, __m128i uw) {
        const __m128i g = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(uw, strength), half), 8);
        const __m128i lift = div255(_mm_mullo_epi16(g, _mm_sub_epi16(full, pw)));
        // Spreads lane 1 of each pixel, its green byte, over that pixel's four lanes.
        const __m128i green = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pw, 0x55), 0x55);
        return _mm_add_epi16(pw, div255(_mm_mullo_epi16(lift, green)));
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        auto* pp = reinterpret_cast<__m128i*>(p + 4 * i);
        const __m128i pv = _mm_loadu_si128(pp);
        const __m128i uv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 4 * i));
        const __m128i lo = glowHalf(_mm_unpacklo_epi8(pv, zero), _mm_unpacklo_epi8(uv, zero));
        const __m128i hi = glowHalf(_mm_unpackhi_epi8(pv, zero), _mm_unpackhi_epi8(uv, zero));
        _mm_storeu_si128(pp, _mm_packus_epi16(lo, hi));
    }
    // The last n % 4 pixels go through the same roundings, so they match what the vector loop
    // would give.
    auto d255 = [](int x) { return (x + 128 + ((x + 128) >> 8)) >> 8; };
    for (; i < n; ++i) {
        uchar* px = p + 4 * i;
        // Read before the loop because k = 1 overwrites this byte, and red and alpha must still be
        // weighted by the original green.
        const int green = px[1];
        for (int k = 0; k < 4; ++k) {
            const int g = (u[4 * i + k] * strength256 + 128) >> 8;
            px[k] = uchar(std::min(255, px[k] + d255(d255(g * (255 - px[k])) * green)));
        }
    }
}

}  // namespace

Image entryGlowUnit(const RectD& e) {
    if (!glowable(e)) return {};
    const double sigma = std::min(kBlurPerShortSide * std::min(e.width, e.height), imaging::kMaxFilterRadiusPixels);
    const double sx = e.width / kLayoutUnits, sy = e.height / kLayoutUnits;
    // Takes the layout square, centred on the origin, to the plate: at 1000 x 500 the outer circle
    // becomes an ellipse with half axes of 580 and 290.
    const imaging::AffineD pre = imaging::AffineD::scaling(sx, sy).then(imaging::AffineD::translation(e.midX(), e.midY()));
    // The blur of E reads the gradient up to 3 sigma beyond it; nothing lies outside the ellipse.
    const double pad = 3.0 * sigma + 1.0;
    const RectD ellipse{e.midX() - kOuterUnits * sx, e.midY() - kOuterUnits * sy, 2.0 * kOuterUnits * sx,
                        2.0 * kOuterUnits * sy};
    const RectD reach = imaging::intersected(ellipse, {e.x - pad, e.y - pad, e.width + 2.0 * pad, e.height + 2.0 * pad});
    // A glow this soft is smooth over many pixels: it is drawn and blurred on a grid shrunk by a
    // power of two (keeping sigma at least kMinShrunkSigma there) and enlarged bilinearly.
    int shrink = 1;
    while (shrink < kMaxShrink && sigma / (2 * shrink) >= kMinShrunkSigma) shrink *= 2;
    // With sigma 20, shrinking by 2 leaves 10 and by 4 leaves 5, while 8 would leave 2.5, so
    // shrink stops at 4 and f is 0.25.
    const double f = 1.0 / shrink;
    const PixelRect box = imaging::pixelCover({reach.x * f, reach.y * f, reach.width * f, reach.height * f});
    if (box.isEmpty()) return {};
    const imaging::Rgba glow{entryGlowColor.r, entryGlowColor.g, entryGlowColor.b, kGlowAlpha};
    // The outer stop keeps the glow's own colour at alpha 0, so only the alpha changes between the
    // stops.
    const Image gradient = imaging::radialGradient({0.0, 0.0}, kInnerUnits, kOuterUnits, glow,
                                                   {glow.r, glow.g, glow.b, 0.0}, box,
                                                   pre.then(imaging::AffineD::scaling(f, f)));
    // Sigma shrinks with the grid, so that the blur has its intended width once enlarged.
    Image blurred = imaging::gaussianBlur(gradient, sigma * f);
    if (shrink > 1) blurred = imaging::scaled(blurred, double(shrink));
    return imaging::cropped(std::move(blurred), e);
}

Image entryGlowed(Image plate, double intensity, const Image* unit) {
    const RectD e = plate.extent();
    if (!(intensity > kMinIntensity) || plate.isEmpty() || !glowable(e)) return plate;  // NaN too
    const double i = std::min(intensity, 1.0);
    // Declared outside the branch so that `unit` still points at a live image in the row loop.
    Image fresh;
    if (!unit) {
        fresh = entryGlowUnit(e);
        unit = &fresh;
    }
    const PixelRect area = imaging::intersected(plate.grid(), unit->grid());
    if (!area.isEmpty()) {
        const PixelRect pg = plate.grid(), ug = unit->grid();
        // An intensity of 0.5 gives 128 and 1 gives 256. The cap on i above is what keeps
        // glowRow's lanes from overflowing.
        const int strength256 = int(std::lround(i * 256.0));
        uchar* bits = plate.bits();
        const qsizetype stride = plate.bytesPerLine();
        const uchar* unitBits = unit->constBits();
        const qsizetype unitStride = unit->bytesPerLine();
        imaging::KernelRunner::forRows(area.height, [&](int r0, int r1) {
            for (int r = r0; r < r1; ++r) {
                // Rows are stored from the top while y points up. If the plate's grid ends at 100
                // and the area at 80, r = 0 gives y = 79, which is row 20 of the plate. The two
                // grids may differ, so each image gets its own offset.
                const int y = area.maxY() - 1 - r;
                glowRow(bits + (pg.maxY() - 1 - y) * stride + 4 * (area.x - pg.x),
                        unitBits + (ug.maxY() - 1 - y) * unitStride + 4 * (area.x - ug.x), area.width, strength256);
            }
        });
    }
    return imaging::cropped(std::move(plate), e);
}

}  // namespace corvinelle::looks::LensEffects
