#include "app/looks/TornEdgeKernels.h"

#include "app/platform/imaging/KernelRunner.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace corvinelle::looks::TornEdgeKernels {

using imaging::Mask;
using imaging::PixelRect;
using imaging::RectD;
using imaging::SizeD;

namespace {

constexpr float kTau = 6.2831853f;
// The largest threshold over the smallest amplitude: soft 0.85 + 0.35, rough
// 1.55 (ampMul) x 1.28 (envelope) x 1.8925 (jag) rounded up.
constexpr float kSoftDeepestPerAmp = 1.2f;
constexpr float kRoughDeepestPerAmp = 3.76f;
constexpr float kMinThreshold = 0.5f;
// Float rounding between the bound and the formula.
constexpr float kSolidSlack = 0.01f;

float clampf(float z, float a, float b) { return std::min(std::max(z, a), b); }
float fract(float z) { return z - std::floor(z); }
float mix(float a, float b, float t) { return a + (b - a) * t; }
float smoothstep(float e0, float e1, float z) {
    const float t = clampf((z - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
float hash(float z, float k) { return fract(std::sin(z) * k); }

float softPhase(Side side) {
    switch (side) {
    case Side::left: return 0.37f;
    case Side::right: return 1.91f;
    case Side::bottom: return 2.63f;
    case Side::top: return 4.17f;
    }
    return 0.0f;
}

// The values that are fixed per side of a rough tear.
struct RoughSide {
    float side, h1, h2, h3, h4, h5, phase, ampMul, salt;
};

RoughSide roughSide(Side which, float seedA, float seedB) {
    RoughSide s{};
    s.side = float(int(which));  // left 0, right 1, bottom 2, top 3
    s.h1 = hash(seedA * 12.9898f + s.side * 78.233f + seedB * 4.141f, 43758.5453f);
    s.h2 = hash(seedB * 39.346f + s.side * 11.17f + seedA * 2.718f, 24634.6345f);
    s.h3 = hash((seedA + seedB) * 7.13f + s.side * 53.91f, 15213.912f);
    s.h4 = hash(seedA * 3.1f + s.side * 91.7f + seedB * 17.3f, 31415.926f);
    s.h5 = hash(seedB * 5.77f + s.side * 29.4f + seedA * 13.9f, 91234.112f);
    s.phase = s.h1 * kTau + s.side * 1.618f;
    s.ampMul = mix(0.35f, 1.55f, s.h3);
    s.salt = seedA * 0.017f + seedB * 0.031f + s.side * 19.7f + s.h4 * 7.3f;
    return s;
}

// Value noise along the side: a smooth step between two hashed lattice values.
float valueNoise(float q, float salt, float m, float k) {
    const float i = std::floor(q), f = fract(q);
    const float fs = f * f * (3.0f - 2.0f * f);
    return mix(hash((i + salt) * m, k), hash((i + 1.0f + salt) * m, k), fs);
}

float roughThreshold(const RoughSide& s, float t, float amp) {
    const float warp = 0.06f * (2.0f * hash((t * 17.3f + s.h4 * 9.1f + s.side * 3.7f) * 12.9898f, 43758.5453f) - 1.0f) +
                       0.035f * std::sin(t * (2.7f + 1.9f * s.h5) * kTau + s.phase * 0.7f);
    const float u = t * (0.85f + 0.55f * s.h2) + warp + s.h1 * 0.31f + s.side * 0.173f;
    const float lobe = valueNoise(u * (3.2f + 2.8f * s.h2), s.salt * 1.0f, 127.1f, 43758.5453f);
    const float middle = valueNoise(u * (9.0f + 5.0f * s.h3) + 17.0f, s.salt * 1.3f, 269.5f, 24634.6345f);
    const float fine = valueNoise(u * (21.0f + 11.0f * s.h4) + 41.0f, s.salt * 2.1f, 419.2f, 15213.912f);
    const float e = t * (2.0f + 1.6f * s.h5) + s.side * 5.0f + s.h1 * 3.0f;
    const float envelope = mix(0.22f, 1.40f, valueNoise(e, s.salt * 0.5f, 91.7f, 58132.741f));
    const float tearGate = smoothstep(0.70f, 0.94f, middle) * smoothstep(0.50f, 0.85f, lobe);
    const float deepBite = tearGate * mix(0.40f, 1.20f, fine) * mix(0.7f, 1.3f, s.h4);
    const float flatMul = mix(1.0f, 0.12f, smoothstep(0.78f, 0.95f, 1.0f - lobe) * (1.0f - tearGate));
    const float jag = clampf((0.48f * (2.0f * lobe - 1.0f) + 0.28f * (2.0f * middle - 1.0f) +
                              0.14f * (2.0f * fine - 1.0f)) * envelope * flatMul +
                                 deepBite * 0.85f + 0.10f * std::sin(t * (3.1f + 2.4f * s.h5) * kTau + s.phase * 1.1f),
                             -1.15f, 1.55f);
    const float sideAmp = amp * s.ampMul * (envelope * 0.45f + 0.65f);
    return std::max(kMinThreshold, sideAmp * (0.42f + 0.95f * jag));
}

float maskFrom(float x, float y, float w, float h, float leftRight, float bottomTop, float s) {
    const float dx = std::min(x, w - x), dy = std::min(y, h - y);
    const float threshold = dx < dy ? leftRight : bottomTop;
    return smoothstep(threshold - s, threshold + s, std::min(dx, dy));
}

// Thresholds per row and column of `grid` from threshold(side, t).
template <class Threshold>
EdgeThresholds thresholdsFor(SizeD plate, PixelRect grid, float s, const Threshold& threshold) {
    EdgeThresholds out;
    out.plate = plate;
    out.grid = grid;
    out.halfWidth = s;
    out.deepest = kMinThreshold;
    if (grid.isEmpty()) return out;
    const float w = std::max(float(plate.width), 1.0f), h = std::max(float(plate.height), 1.0f);
    out.left.resize(grid.height);
    out.right.resize(grid.height);
    out.bottom.resize(grid.width);
    out.top.resize(grid.width);
    for (int r = 0; r < grid.height; ++r) {
        const float y = float(grid.maxY() - 1 - r) + 0.5f;
        const float t = clampf(y / h, 0.0f, 1.0f);
        out.left[r] = threshold(Side::left, t);
        out.right[r] = threshold(Side::right, t);
    }
    for (int c = 0; c < grid.width; ++c) {
        const float x = float(grid.x + c) + 0.5f;
        const float t = clampf(x / w, 0.0f, 1.0f);
        out.bottom[c] = threshold(Side::bottom, t);
        out.top[c] = threshold(Side::top, t);
    }
    for (const auto* side : {&out.left, &out.right, &out.bottom, &out.top})
        out.deepest = std::max(out.deepest, *std::max_element(side->begin(), side->end()));
    return out;
}

}  // namespace

SidePoint sidePoint(float x, float y, float W, float H) {
    const float w = std::max(W, 1.0f), h = std::max(H, 1.0f);
    const float dx = std::min(x, w - x), dy = std::min(y, h - y);
    if (dx < dy) return {x < w / 2.0f ? Side::left : Side::right, clampf(y / h, 0.0f, 1.0f)};
    return {y < h / 2.0f ? Side::bottom : Side::top, clampf(x / w, 0.0f, 1.0f)};
}

float softThreshold(Side side, float t, float amp) {
    const float phase = softPhase(side);
    const float jag = 0.55f * std::sin(t * 17.0f * kTau + phase) + 0.30f * std::sin(t * 41.0f * kTau + phase * 1.7f) +
                      0.15f * std::sin(t * 73.0f * kTau + phase * 2.3f);
    return std::max(kMinThreshold, amp * (0.85f + 0.35f * jag));
}

float softHalfWidth(float soft) { return std::max(soft, 0.35f); }

float roughThreshold(Side side, float t, float amp, float seedA, float seedB) {
    return roughThreshold(roughSide(side, seedA, seedB), t, amp);
}

float roughHalfWidth(float soft) { return std::max(soft, 0.18f); }

float softSolidDepth(float amp, float soft) {
    return std::max(kMinThreshold, kSoftDeepestPerAmp * amp) + softHalfWidth(soft);
}

float roughSolidDepth(float amp, float soft) {
    return std::max(kMinThreshold, kRoughDeepestPerAmp * amp) + roughHalfWidth(soft);
}

float softMaskAt(float x, float y, float W, float H, float amp, float soft) {
    const SidePoint p = sidePoint(x, y, W, H);
    const float threshold = softThreshold(p.side, p.t, amp), s = softHalfWidth(soft);
    const float w = std::max(W, 1.0f), h = std::max(H, 1.0f);
    return smoothstep(threshold - s, threshold + s, std::min(std::min(x, w - x), std::min(y, h - y)));
}

float roughMaskAt(float x, float y, float W, float H, float amp, float soft, float seedA, float seedB) {
    const SidePoint p = sidePoint(x, y, W, H);
    const float threshold = roughThreshold(p.side, p.t, amp, seedA, seedB), s = roughHalfWidth(soft);
    const float w = std::max(W, 1.0f), h = std::max(H, 1.0f);
    return smoothstep(threshold - s, threshold + s, std::min(std::min(x, w - x), std::min(y, h - y)));
}

float pulpGrain(float x, float y, float seedA, float seedB, float strength, float darkMat) {
    const float sv = clampf(strength, 0.0f, 1.0f), dm = clampf(darkMat, 0.0f, 1.0f);
    const float g1 = hash(x * 12.9898f + y * 78.233f + seedA * 17.13f, 43758.5453f);
    const float g2 = hash((0.41f * x) * 39.346f + (0.41f * y) * 11.17f + seedB * 9.27f, 24634.6345f);
    const float g3 = hash((2.35f * x) * 7.13f + (2.35f * y) * 53.91f + (seedA + seedB) * 3.1f, 15213.912f);
    const float fiberA =
        hash((x * 0.072f + seedA * 0.13f) * 91.7f + (y * 0.48f + seedB * 0.09f) * 23.1f + seedA, 43758.5453f);
    const float fiberB =
        hash((x * 0.44f + seedB * 0.11f) * 47.3f + (y * 0.065f + seedA * 0.07f) * 113.9f + seedB * 2.3f, 24634.6345f);
    const float fiberC = hash((x * 0.19f + seedA * 0.05f) * 61.3f + (y * 0.27f + seedB * 0.16f) * 19.7f +
                                  (seedA + seedB) * 1.7f,
                              31415.926f);
    const float fibers = 0.45f * fiberA + 0.35f * fiberB + 0.20f * fiberC;
    const float strand = smoothstep(0.86f, 0.97f, fiberA) * 0.32f + smoothstep(0.89f, 0.985f, fiberB) * 0.22f +
                         smoothstep(0.91f, 0.99f, fiberC) * 0.14f;
    const float fleck = smoothstep(0.83f, 0.96f, g2) * mix(0.18f, 0.34f, dm);
    const float grain = 0.32f * g1 + 0.22f * g2 + 0.12f * g3 + 0.34f * fibers;
    const float mid = mix(0.90f, 0.70f, dm), span = mix(0.26f, 0.42f, dm);
    return mix(1.0f, mid + span * grain - fleck - strand, sv);
}

namespace {

// The scalar steps above on four lanes: the same operations in the same order, so the same
// bits. Only the sines are taken one at a time, through the same std::sin(float).
inline __m128 floor4(__m128 z) {
    // Exact for |z| < 2^31, far beyond any value hashed here.
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(z));
    return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, z), _mm_set1_ps(1.0f)));
}
inline __m128 hash4(__m128 z, float k) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, z);
    for (float& v : lanes) v = std::sin(v);
    const __m128 v = _mm_mul_ps(_mm_load_ps(lanes), _mm_set1_ps(k));
    return _mm_sub_ps(v, floor4(v));
}
inline __m128 smoothstep4(float e0, float e1, __m128 z) {
    const __m128 t = _mm_min_ps(_mm_max_ps(_mm_div_ps(_mm_sub_ps(z, _mm_set1_ps(e0)), _mm_set1_ps(e1 - e0)),
                                           _mm_setzero_ps()),
                                _mm_set1_ps(1.0f));
    return _mm_mul_ps(_mm_mul_ps(t, t), _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_set1_ps(2.0f), t)));
}
inline __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 select(__m128 when, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(when, a), _mm_andnot_ps(when, b)); }
inline __m128 mul(__m128 a, float b) { return _mm_mul_ps(a, _mm_set1_ps(b)); }
inline __m128 addc(__m128 a, float b) { return _mm_add_ps(a, _mm_set1_ps(b)); }

}  // namespace

void pulpGrains(const float* xs, int n, float y, float seedA, float seedB, float strength, float darkMat, float* out) {
    const float sv = clampf(strength, 0.0f, 1.0f), dm = clampf(darkMat, 0.0f, 1.0f);
    const float fleckWeight = mix(0.18f, 0.34f, dm), mid = mix(0.90f, 0.70f, dm), span = mix(0.26f, 0.42f, dm);
    // The parts that depend on y and the seeds alone, in the order the scalar sums take them.
    const float y1 = y * 78.233f, s1 = seedA * 17.13f;
    const float y2 = (0.41f * y) * 11.17f, s2 = seedB * 9.27f;
    const float y3 = (2.35f * y) * 53.91f, s3 = (seedA + seedB) * 3.1f;
    const float aSeed = seedA * 0.13f, aRow = (y * 0.48f + seedB * 0.09f) * 23.1f;
    const float bSeed = seedB * 0.11f, bRow = (y * 0.065f + seedA * 0.07f) * 113.9f, bLast = seedB * 2.3f;
    const float cSeed = seedA * 0.05f, cRow = (y * 0.27f + seedB * 0.16f) * 19.7f, cLast = (seedA + seedB) * 1.7f;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 x = _mm_loadu_ps(xs + i);
        const __m128 g1 = hash4(addc(addc(mul(x, 12.9898f), y1), s1), 43758.5453f);
        const __m128 g2 = hash4(addc(addc(mul(mul(x, 0.41f), 39.346f), y2), s2), 24634.6345f);
        const __m128 g3 = hash4(addc(addc(mul(mul(x, 2.35f), 7.13f), y3), s3), 15213.912f);
        const __m128 fiberA = hash4(addc(addc(mul(addc(mul(x, 0.072f), aSeed), 91.7f), aRow), seedA), 43758.5453f);
        const __m128 fiberB = hash4(addc(addc(mul(addc(mul(x, 0.44f), bSeed), 47.3f), bRow), bLast), 24634.6345f);
        const __m128 fiberC = hash4(addc(addc(mul(addc(mul(x, 0.19f), cSeed), 61.3f), cRow), cLast), 31415.926f);
        const __m128 fibers = add(add(mul(fiberA, 0.45f), mul(fiberB, 0.35f)), mul(fiberC, 0.20f));
        const __m128 strand = add(add(mul(smoothstep4(0.86f, 0.97f, fiberA), 0.32f),
                                      mul(smoothstep4(0.89f, 0.985f, fiberB), 0.22f)),
                                  mul(smoothstep4(0.91f, 0.99f, fiberC), 0.14f));
        const __m128 fleck = mul(smoothstep4(0.83f, 0.96f, g2), fleckWeight);
        const __m128 grain = add(add(add(mul(g1, 0.32f), mul(g2, 0.22f)), mul(g3, 0.12f)), mul(fibers, 0.34f));
        const __m128 paper = _mm_sub_ps(_mm_sub_ps(addc(mul(grain, span), mid), fleck), strand);
        // mix(1, paper, sv) = 1 + (paper - 1) sv
        _mm_storeu_ps(out + i, addc(mul(addc(paper, -1.0f), sv), 1.0f));
    }
    for (; i < n; ++i) out[i] = pulpGrain(xs[i], y, seedA, seedB, strength, darkMat);
}

EdgeThresholds softThresholds(SizeD plate, PixelRect grid, float amp, float soft) {
    return thresholdsFor(plate, grid, softHalfWidth(soft), [&](Side side, float t) { return softThreshold(side, t, amp); });
}

EdgeThresholds roughThresholds(SizeD plate, PixelRect grid, float amp, float soft, float seedA, float seedB) {
    const RoughSide sides[4] = {roughSide(Side::left, seedA, seedB), roughSide(Side::right, seedA, seedB),
                                roughSide(Side::bottom, seedA, seedB), roughSide(Side::top, seedA, seedB)};
    return thresholdsFor(plate, grid, roughHalfWidth(soft),
                         [&](Side side, float t) { return roughThreshold(sides[int(side)], t, amp); });
}

Mask mask(const EdgeThresholds& th, PixelRect region) {
    const RectD extent{double(region.x), double(region.y), double(region.width), double(region.height)};
    Mask out = Mask::zeros(region, extent);
    if (out.isEmpty()) return out;
    const PixelRect g = th.grid;
    const float w = std::max(float(th.plate.width), 1.0f), h = std::max(float(th.plate.height), 1.0f);
    const float s = th.halfWidth;
    const float solid = th.solidDepth() + kSolidSlack;
    imaging::KernelRunner::forRows(region.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            float* row = out.row(r);
            const int y0 = region.maxY() - 1 - r;
            const float y = float(y0) + 0.5f;
            const int gr = g.maxY() - 1 - y0;  // row in the thresholds
            const float dy = std::min(y, h - y);
            const bool lowerHalf = y < h / 2.0f;
            const float leftT = th.left[gr], rightT = th.right[gr];
            // Columns whose centres lie deeper than the solid depth from both side edges.
            int solidA = region.width, solidB = region.width;
            if (dy > solid) {
                solidA = std::clamp(int(std::ceil(solid - 0.5f)) + 1 - region.x, 0, region.width);
                solidB = std::clamp(int(std::floor(w - solid - 0.5f)) - region.x, solidA, region.width);
            }
            std::fill(row + solidA, row + solidB, 1.0f);
            const float* bottomTop = (lowerHalf ? th.bottom.data() : th.top.data()) + (region.x - g.x);
            for (const auto& [c0, c1] : {std::pair{0, solidA}, std::pair{solidB, region.width}}) {
                int c = c0;
                // maskFrom's steps on four columns at a time, in its order.
                const __m128 wv = _mm_set1_ps(w), half = _mm_set1_ps(w / 2.0f), dyv = _mm_set1_ps(dy);
                const __m128 sv = _mm_set1_ps(s), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
                for (; c + 4 <= c1; c += 4) {
                    const __m128 x = _mm_add_ps(
                        _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(region.x + c), _mm_setr_epi32(0, 1, 2, 3))),
                        _mm_set1_ps(0.5f));
                    const __m128 dx = _mm_min_ps(_mm_sub_ps(wv, x), x);
                    const __m128 leftRight =
                        select(_mm_cmplt_ps(x, half), _mm_set1_ps(leftT), _mm_set1_ps(rightT));
                    const __m128 threshold = select(_mm_cmplt_ps(dx, dyv), leftRight, _mm_loadu_ps(bottomTop + c));
                    const __m128 e0 = _mm_sub_ps(threshold, sv), e1 = _mm_add_ps(threshold, sv);
                    const __m128 z = _mm_min_ps(dyv, dx);
                    const __m128 t =
                        _mm_min_ps(_mm_max_ps(_mm_div_ps(_mm_sub_ps(z, e0), _mm_sub_ps(e1, e0)), zero), one);
                    _mm_storeu_ps(row + c, _mm_mul_ps(_mm_mul_ps(t, t),
                                                      _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_set1_ps(2.0f), t))));
                }
                for (; c < c1; ++c) {
                    const float x = float(region.x + c) + 0.5f;
                    row[c] = maskFrom(x, y, w, h, x < w / 2.0f ? leftT : rightT, bottomTop[c], s);
                }
            }
        }
    });
    return out;
}

Mask softMask(SizeD plate, float amp, float soft, PixelRect region) {
    return mask(softThresholds(plate, region, amp, soft), region);
}

Mask roughMask(SizeD plate, float amp, float soft, float seedA, float seedB, PixelRect region) {
    return mask(roughThresholds(plate, region, amp, soft, seedA, seedB), region);
}

}  // namespace corvinelle::looks::TornEdgeKernels
