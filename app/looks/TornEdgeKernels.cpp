/*
 * Computes coverage masks for a plate whose edges look torn, softly or roughly, and a grain value
 * for the paper. A threshold function gives, for each position along a side, how deep the tear
 * reaches; the mask then compares a pixel's distance from its nearest side with that threshold and
 * blends from 0 to 1 around it. For a whole region the thresholds are sampled first, once per row
 * and column, and the mask step only looks them up. The single-point functions use the same
 * threshold formulas without tables. The grain is independent of the masks and exists for one
 * point and for runs of points.
 */
#include "app/looks/TornEdgeKernels.h"

#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/Sines.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <tuple>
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
// The factors come from the limits in roughThresholdRun: an envelope of 1.40 gives 1.40 × 0.45 +
// 0.65 = 1.28, and a jag of 1.55 gives 0.42 + 0.95 × 1.55 = 1.8925. A change to those limits has
// to be carried over here, or the solid depth would come out too small.
constexpr float kRoughDeepestPerAmp = 3.76f;
// The floor of every threshold, also at amplitude 0. An outermost pixel centre lies 0.5 inside the
// plate, so at this threshold it is half covered.
constexpr float kMinThreshold = 0.5f;
// Float rounding between the bound and the formula.
constexpr float kSolidSlack = 0.01f;

float clampf(float z, float a, float b) { return std::min(std::max(z, a), b); }
float fract(float z) { return z - std::floor(z); }
float mix(float a, float b, float t) { return a + (b - a) * t; }
// Needs e0 and e1 to differ, as their difference is the divisor. Halfway between them t is 0.5 and
// so is the result; outside them the clamp gives exactly 0 or 1.
float smoothstep(float e0, float e1, float z) {
    const float t = clampf((z - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
// A hash from the sine of z; the sine may be taken beforehand, with many others.
float hashOfSine(float sine, float k) { return fract(sine * k); }
float hash(float z, float k) { return hashOfSine(imaging::sine(z), k); }

// A different phase for each side keeps the four edges from repeating one another's waves.
float softPhase(Side side) {
    switch (side) {
    case Side::left: return 0.37f;
    case Side::right: return 1.91f;
    case Side::bottom: return 2.63f;
    case Side::top: return 4.17f;
    }
    return 0.0f;
}

// The soft thresholds of one side at n positions t, the sines taken together.
void softThresholdRun(Side side, const float* ts, int n, float amp, float* out) {
    const float phase = softPhase(side);
    constexpr int kChunk = 64;
    float waves[3][kChunk];
    for (int i0 = 0; i0 < n; i0 += kChunk) {
        const int count = std::min(kChunk, n - i0);
        const float* t = ts + i0;
        for (int j = 0; j < count; ++j) {
            // t runs from 0 to 1 along the side, so this is 17 full waves per side whatever its
            // length; the other two make 41 and 73.
            waves[0][j] = t[j] * 17.0f * kTau + phase;
            waves[1][j] = t[j] * 41.0f * kTau + phase * 1.7f;
            waves[2][j] = t[j] * 73.0f * kTau + phase * 2.3f;
        }
        // The sines replace their arguments in place; from here on the rows hold wave values.
        for (auto& row : waves) imaging::sines(row, row, count);
        for (int j = 0; j < count; ++j) {
            const float jag = 0.55f * waves[0][j] + 0.30f * waves[1][j] + 0.15f * waves[2][j];
            // The wave weights add up to 1, so jag stays within -1 and 1 and the factor within 0.5
            // and 1.2. An amplitude of 10 gives thresholds from 5 to 12, the upper end being what
            // kSoftDeepestPerAmp stands for.
            out[i0 + j] = std::max(kMinThreshold, amp * (0.85f + 0.35f * jag));
        }
    }
}

// The values that are fixed per side of a rough tear.
struct RoughSide {
    float side, h1, h2, h3, h4, h5, phase, ampMul, salt;
};

// Turns the two seeds and the side into five hashes from 0 to 1 and the values built on them.
// Nothing here depends on the position along the side, so one result serves a whole run, and equal
// seeds give the same tear again.
RoughSide roughSide(Side which, float seedA, float seedB) {
    RoughSide s{};
    s.side = float(int(which));  // left 0, right 1, bottom 2, top 3
    s.h1 = hash(seedA * 12.9898f + s.side * 78.233f + seedB * 4.141f, 43758.5453f);
    s.h2 = hash(seedB * 39.346f + s.side * 11.17f + seedA * 2.718f, 24634.6345f);
    s.h3 = hash((seedA + seedB) * 7.13f + s.side * 53.91f, 15213.912f);
    s.h4 = hash(seedA * 3.1f + s.side * 91.7f + seedB * 17.3f, 31415.926f);
    s.h5 = hash(seedB * 5.77f + s.side * 29.4f + seedA * 13.9f, 91234.112f);
    s.phase = s.h1 * kTau + s.side * 1.618f;
    // Makes some sides tear far more than others: the amplitude is scaled by 0.35 at a hash of 0
    // and by 1.55 at 1.
    s.ampMul = mix(0.35f, 1.55f, s.h3);
    s.salt = seedA * 0.017f + seedB * 0.031f + s.side * 19.7f + s.h4 * 7.3f;
    return s;
}

// Value noise along the side: a smooth step between two hashed lattice values. Its lattice
// hashes' arguments first, then the noise from their sines.
struct ValueNoise {
    // The salt shifts the lattice, m spreads its points before the sine, and k is the hash factor.
    // The sines are taken between the two methods, by the caller, so that many points can share
    // one call.
    float salt, m, k;
    // For q = 2.5 the lattice points are 2 and 3 and the step is 0.5, so the noise is the mean of
    // their hashes. The right point of one cell is the left point of the next, which keeps the
    // noise continuous across whole numbers.
    void arguments(float q, float* left, float* right, float* step) const {
        const float i = std::floor(q), f = fract(q);
        *step = f * f * (3.0f - 2.0f * f);
        *left = (i + salt) * m;
        *right = (i + 1.0f + salt) * m;
    }
    float value(float leftSine, float rightSine, float step) const {
        return mix(hashOfSine(leftSine, k), hashOfSine(rightSine, k), step);
    }
};

// The thresholds of one side at n positions t. Each step's sines are taken together, the
// arguments of the next depending on them.
void roughThresholdRun(const RoughSide& s, const float* ts, int n, float amp, float* out) {
    // Each noise has its own multiple of the salt and its own factors, so that the four do not
    // rise and fall together.
    const ValueNoise lobeNoise{s.salt * 1.0f, 127.1f, 43758.5453f}, middleNoise{s.salt * 1.3f, 269.5f, 24634.6345f},
        fineNoise{s.salt * 2.1f, 419.2f, 15213.912f}, envelopeNoise{s.salt * 0.5f, 91.7f, 58132.741f};
    constexpr int kChunk = 64;
    // First the warp's hash and wave, the jag's wave and the envelope's lattice; then the
    // lattices of the lobe, middle and fine noises, which the warp moves.
    float first[5][kChunk], second[6][kChunk], envelopeStep[kChunk], steps[3][kChunk];
    for (int i0 = 0; i0 < n; i0 += kChunk) {
        const int count = std::min(kChunk, n - i0);
        const float* t = ts + i0;
        for (int j = 0; j < count; ++j) {
            first[0][j] = (t[j] * 17.3f + s.h4 * 9.1f + s.side * 3.7f) * 12.9898f;
            first[1][j] = t[j] * (2.7f + 1.9f * s.h5) * kTau + s.phase * 0.7f;
            first[2][j] = t[j] * (3.1f + 2.4f * s.h5) * kTau + s.phase * 1.1f;
            const float e = t[j] * (2.0f + 1.6f * s.h5) + s.side * 5.0f + s.h1 * 3.0f;
            envelopeNoise.arguments(e, &first[3][j], &first[4][j], &envelopeStep[j]);
        }
        for (auto& row : first) imaging::sines(row, row, count);
        for (int j = 0; j < count; ++j) {
            // Moves the sampling position by at most 0.06 + 0.035 = 0.095 either way, so the lobes
            // are not evenly spaced.
            const float warp =
                0.06f * (2.0f * hashOfSine(first[0][j], 43758.5453f) - 1.0f) + 0.035f * first[1][j];
            const float u = t[j] * (0.85f + 0.55f * s.h2) + warp + s.h1 * 0.31f + s.side * 0.173f;
            lobeNoise.arguments(u * (3.2f + 2.8f * s.h2), &second[0][j], &second[1][j], &steps[0][j]);
            middleNoise.arguments(u * (9.0f + 5.0f * s.h3) + 17.0f, &second[2][j], &second[3][j], &steps[1][j]);
            fineNoise.arguments(u * (21.0f + 11.0f * s.h4) + 41.0f, &second[4][j], &second[5][j], &steps[2][j]);
        }
        for (auto& row : second) imaging::sines(row, row, count);
        for (int j = 0; j < count; ++j) {
            const float lobe = lobeNoise.value(second[0][j], second[1][j], steps[0][j]);
            const float middle = middleNoise.value(second[2][j], second[3][j], steps[1][j]);
            const float fine = fineNoise.value(second[4][j], second[5][j], steps[2][j]);
            const float envelope = mix(0.22f, 1.40f, envelopeNoise.value(first[3][j], first[4][j], envelopeStep[j]));
            // Opens only where middle is above 0.70 and lobe above 0.50 at once, so deep bites
            // stay confined to a few places.
            const float tearGate = smoothstep(0.70f, 0.94f, middle) * smoothstep(0.50f, 0.85f, lobe);
            const float deepBite = tearGate * mix(0.40f, 1.20f, fine) * mix(0.7f, 1.3f, s.h4);
            // Flattens the edge where lobe is below 0.22, down to 0.12 of its relief once lobe is
            // at 0.05 or less.
            const float flatMul = mix(1.0f, 0.12f, smoothstep(0.78f, 0.95f, 1.0f - lobe) * (1.0f - tearGate));
            // The clamp is what makes the deepest threshold predictable: bites and noise together
            // could otherwise pass the 1.55 that the solid depth counts on.
            const float jag = clampf((0.48f * (2.0f * lobe - 1.0f) + 0.28f * (2.0f * middle - 1.0f) +
                                      0.14f * (2.0f * fine - 1.0f)) * envelope * flatMul +
                                         deepBite * 0.85f + 0.10f * first[2][j],
                                     -1.15f, 1.55f);
            const float sideAmp = amp * s.ampMul * (envelope * 0.45f + 0.65f);
            // The factor turns negative when jag falls below about -0.44; the floor then applies
            // and the tear stays close to the plate's edge.
            out[i0 + j] = std::max(kMinThreshold, sideAmp * (0.42f + 0.95f * jag));
        }
    }
}

// A run of one point, so that the formula is written only once.
float roughThreshold(const RoughSide& s, float t, float amp) {
    float threshold;
    roughThresholdRun(s, &t, 1, amp, &threshold);
    return threshold;
}

// `leftRight` and `bottomTop` are the thresholds already chosen for the nearer side of each pair.
// On a tie between dx and dy the bottom or top one counts, as in sidePoint and in the vector code
// of mask.
float maskFrom(float x, float y, float w, float h, float leftRight, float bottomTop, float s) {
    const float dx = std::min(x, w - x), dy = std::min(y, h - y);
    const float threshold = dx < dy ? leftRight : bottomTop;
    return smoothstep(threshold - s, threshold + s, std::min(dx, dy));
}

// Thresholds per row and column of `grid` from run(side, t, n, out), which writes the side's
// thresholds at the n positions t.
template <class ThresholdRun>
EdgeThresholds thresholdsFor(SizeD plate, PixelRect grid, float s, const ThresholdRun& run) {
    EdgeThresholds out;
    out.plate = plate;
    out.grid = grid;
    out.halfWidth = s;
    out.deepest = kMinThreshold;
    // Leaves the four lists empty, which also keeps max_element below from being read on an empty
    // list.
    if (grid.isEmpty()) return out;
    const float w = std::max(float(plate.width), 1.0f), h = std::max(float(plate.height), 1.0f);
    std::vector<float> rows(std::size_t(grid.height)), columns(std::size_t(grid.width));
    for (int r = 0; r < grid.height; ++r) {
        // Rows are stored from the top while y grows upwards. In a grid from y 0 with 4 rows, row
        // 0 has its centre at y 3.5, and on a plate 4 high that is t = 0.875.
        const float y = float(grid.maxY() - 1 - r) + 0.5f;
        // Grid pixels outside the plate take the threshold of the side's nearest end.
        rows[std::size_t(r)] = clampf(y / h, 0.0f, 1.0f);
    }
    for (int c = 0; c < grid.width; ++c) {
        const float x = float(grid.x + c) + 0.5f;
        columns[std::size_t(c)] = clampf(x / w, 0.0f, 1.0f);
    }
    for (auto [side, t, thresholds] : {std::tuple{Side::left, &rows, &out.left}, {Side::right, &rows, &out.right},
                                       {Side::bottom, &columns, &out.bottom}, {Side::top, &columns, &out.top}}) {
        thresholds->resize(t->size());
        run(side, t->data(), int(t->size()), thresholds->data());
        // Keeps the largest threshold actually sampled, which can be well below the general bound
        // and so lets mask fill more of the inside directly.
        out.deepest = std::max(out.deepest, *std::max_element(thresholds->begin(), thresholds->end()));
    }
    return out;
}

}  // namespace

// Picks the nearest side and the position along it, measured from the bottom for left and right
// and from the left for bottom and top. A point exactly in the middle counts as right or top.
// Width and height are held to at least 1, so the divisions are defined for an empty plate.
SidePoint sidePoint(float x, float y, float W, float H) {
    const float w = std::max(W, 1.0f), h = std::max(H, 1.0f);
    const float dx = std::min(x, w - x), dy = std::min(y, h - y);
    if (dx < dy) return {x < w / 2.0f ? Side::left : Side::right, clampf(y / h, 0.0f, 1.0f)};
    return {y < h / 2.0f ? Side::bottom : Side::top, clampf(x / w, 0.0f, 1.0f)};
}

float softThreshold(Side side, float t, float amp) {
    float threshold;
    softThresholdRun(side, &t, 1, amp, &threshold);
    return threshold;
}

// The minimum keeps the blend at least 0.7 wide, which avoids hard steps and a division by zero in
// smoothstep.
float softHalfWidth(float soft) { return std::max(soft, 0.35f); }

float roughThreshold(Side side, float t, float amp, float seedA, float seedB) {
    return roughThreshold(roughSide(side, seedA, seedB), t, amp);
}

float roughHalfWidth(float soft) { return std::max(soft, 0.18f); }

// A depth beyond which the mask is 1 all along every side, found without sampling a threshold.
// Amplitude 10 with softness 1 gives 12 + 1 = 13.
float softSolidDepth(float amp, float soft) {
    return std::max(kMinThreshold, kSoftDeepestPerAmp * amp) + softHalfWidth(soft);
}

// The same bound for the rough tear, far deeper: amplitude 10 with softness 1 gives 37.6 + 1 =
// 38.6.
float roughSolidDepth(float amp, float soft) {
    return std::max(kMinThreshold, kRoughDeepestPerAmp * amp) + roughHalfWidth(soft);
}

// Evaluates the mask at one point from scratch. For many points the threshold lists are cheaper,
// since each threshold then serves a whole row or column.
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

// A brightness factor for the paper at one point. pulpGrains repeats this arithmetic in vector
// form, so a change to a constant or to the order of operations has to be made in both.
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
    // Each hash adds a strand only near the top of its range, so strands are rare; if all three
    // peak they take away 0.32 + 0.22 + 0.14 = 0.68.
    const float strand = smoothstep(0.86f, 0.97f, fiberA) * 0.32f + smoothstep(0.89f, 0.985f, fiberB) * 0.22f +
                         smoothstep(0.91f, 0.99f, fiberC) * 0.14f;
    const float fleck = smoothstep(0.83f, 0.96f, g2) * mix(0.18f, 0.34f, dm);
    // The weights add up to 1, so grain stays between 0 and 1.
    const float grain = 0.32f * g1 + 0.22f * g2 + 0.12f * g3 + 0.34f * fibers;
    const float mid = mix(0.90f, 0.70f, dm), span = mix(0.26f, 0.42f, dm);
    // At strength 0 the result is exactly 1 and the paper is unchanged. It is not clamped: with
    // darkMat 0 the part before flecks and strands runs from 0.90 to 1.16.
    return mix(1.0f, mid + span * grain - fleck - strand, sv);
}

namespace {

// The scalar steps above on four lanes: the same operations in the same order, so the same
// bits. The sines of a run of points are taken together.
inline __m128 floor4(__m128 z) {
    // Exact for |z| < 2^31, far beyond any value hashed here.
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(z));
    // Truncation rounds negative values up, so 1 is taken off where that happened: -1.5 becomes
    // -1, then -2.
    return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, z), _mm_set1_ps(1.0f)));
}
inline __m128 hashOfSine4(__m128 sine, float k) {
    const __m128 v = _mm_mul_ps(sine, _mm_set1_ps(k));
    return _mm_sub_ps(v, floor4(v));
}
inline __m128 smoothstep4(float e0, float e1, __m128 z) {
    const __m128 t = _mm_min_ps(_mm_max_ps(_mm_div_ps(_mm_sub_ps(z, _mm_set1_ps(e0)), _mm_set1_ps(e1 - e0)),
                                           _mm_setzero_ps()),
                                _mm_set1_ps(1.0f));
    return _mm_mul_ps(_mm_mul_ps(t, t), _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_set1_ps(2.0f), t)));
}
inline __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
// `when` has to be a comparison result, with all bits of a lane set or none, because the two
// values are merged bit by bit.
inline __m128 select(__m128 when, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(when, a), _mm_andnot_ps(when, b)); }
inline __m128 mul(__m128 a, float b) { return _mm_mul_ps(a, _mm_set1_ps(b)); }
inline __m128 addc(__m128 a, float b) { return _mm_add_ps(a, _mm_set1_ps(b)); }

}  // namespace

// Works in chunks held on the stack: copy the points, build the hash arguments, take all sines,
// combine. A chunk is read completely before its results are written.
void pulpGrains(const float* xs, const float* ys, int n, float seedA, float seedB, float strength, float darkMat,
                float* out) {
    const float sv = clampf(strength, 0.0f, 1.0f), dm = clampf(darkMat, 0.0f, 1.0f);
    const float fleckWeight = mix(0.18f, 0.34f, dm), mid = mix(0.90f, 0.70f, dm), span = mix(0.26f, 0.42f, dm);
    // The parts that depend on the seeds alone, in the order the scalar sums take them.
    const float s1 = seedA * 17.13f, s2 = seedB * 9.27f, s3 = (seedA + seedB) * 3.1f;
    // The seed terms are kept apart, not merged into fewer constants, because another grouping
    // would round differently from pulpGrain.
    const float aSeed = seedA * 0.13f, aRowSeed = seedB * 0.09f;
    const float bSeed = seedB * 0.11f, bRowSeed = seedA * 0.07f, bLast = seedB * 2.3f;
    const float cSeed = seedA * 0.05f, cRowSeed = seedB * 0.16f, cLast = (seedA + seedB) * 1.7f;
    constexpr int kChunk = 256, kHashes = 6;
    // Each point's six hash arguments, then their sines; a chunk's last group of eight is padded
    // with its last point.
    alignas(16) float x[kChunk], y[kChunk], hashed[kHashes][kChunk], grains[kChunk];
    for (int i0 = 0; i0 < n; i0 += kChunk) {
        // Rounds up to a multiple of eight: 13 points become 16. A full chunk of 256 is such a
        // multiple already, so the padding never runs past the arrays.
        const int count = std::min(kChunk, n - i0), padded = (count + 7) & ~7;
        std::copy(xs + i0, xs + i0 + count, x);
        std::fill(x + count, x + padded, xs[i0 + count - 1]);
        std::copy(ys + i0, ys + i0 + count, y);
        std::fill(y + count, y + padded, ys[i0 + count - 1]);
        for (int j = 0; j < padded; j += 4) {
            const __m128 xv = _mm_load_ps(x + j), yv = _mm_load_ps(y + j);
            // The paired factors stay two multiplications, as in the scalar code; folding 0.41 ×
            // 11.17 into one constant could change the last bits.
            const __m128 y1 = mul(yv, 78.233f), y2 = mul(mul(yv, 0.41f), 11.17f), y3 = mul(mul(yv, 2.35f), 53.91f);
            const __m128 aRow = mul(addc(mul(yv, 0.48f), aRowSeed), 23.1f);
            const __m128 bRow = mul(addc(mul(yv, 0.065f), bRowSeed), 113.9f);
            const __m128 cRow = mul(addc(mul(yv, 0.27f), cRowSeed), 19.7f);
            _mm_store_ps(hashed[0] + j, addc(add(mul(xv, 12.9898f), y1), s1));
            _mm_store_ps(hashed[1] + j, addc(add(mul(mul(xv, 0.41f), 39.346f), y2), s2));
            _mm_store_ps(hashed[2] + j, addc(add(mul(mul(xv, 2.35f), 7.13f), y3), s3));
            _mm_store_ps(hashed[3] + j, addc(add(mul(addc(mul(xv, 0.072f), aSeed), 91.7f), aRow), seedA));
            _mm_store_ps(hashed[4] + j, addc(add(mul(addc(mul(xv, 0.44f), bSeed), 47.3f), bRow), bLast));
            _mm_store_ps(hashed[5] + j, addc(add(mul(addc(mul(xv, 0.19f), cSeed), 61.3f), cRow), cLast));
        }
        for (auto& row : hashed) imaging::sines(row, row, padded);
        for (int j = 0; j < padded; j += 4) {
            const __m128 g1 = hashOfSine4(_mm_load_ps(hashed[0] + j), 43758.5453f);
            const __m128 g2 = hashOfSine4(_mm_load_ps(hashed[1] + j), 24634.6345f);
            const __m128 g3 = hashOfSine4(_mm_load_ps(hashed[2] + j), 15213.912f);
            const __m128 fiberA = hashOfSine4(_mm_load_ps(hashed[3] + j), 43758.5453f);
            const __m128 fiberB = hashOfSine4(_mm_load_ps(hashed[4] + j), 24634.6345f);
            const __m128 fiberC = hashOfSine4(_mm_load_ps(hashed[5] + j), 31415.926f);
            const __m128 fibers = add(add(mul(fiberA, 0.45f), mul(fiberB, 0.35f)), mul(fiberC, 0.20f));
            const __m128 strand = add(add(mul(smoothstep4(0.86f, 0.97f, fiberA), 0.32f),
                                          mul(smoothstep4(0.89f, 0.985f, fiberB), 0.22f)),
                                      mul(smoothstep4(0.91f, 0.99f, fiberC), 0.14f));
            const __m128 fleck = mul(smoothstep4(0.83f, 0.96f, g2), fleckWeight);
            const __m128 grain = add(add(add(mul(g1, 0.32f), mul(g2, 0.22f)), mul(g3, 0.12f)), mul(fibers, 0.34f));
            const __m128 paper = _mm_sub_ps(_mm_sub_ps(addc(mul(grain, span), mid), fleck), strand);
            // mix(1, paper, sv) = 1 + (paper - 1) sv
            _mm_store_ps(grains + j, addc(mul(addc(paper, -1.0f), sv), 1.0f));
        }
        // Only the real points are copied out; the results for the padding are dropped.
        std::copy(grains, grains + count, out + i0);
    }
}

EdgeThresholds softThresholds(SizeD plate, PixelRect grid, float amp, float soft) {
    return thresholdsFor(plate, grid, softHalfWidth(soft), [&](Side side, const float* t, int n, float* out) {
        softThresholdRun(side, t, n, amp, out);
    });
}

EdgeThresholds roughThresholds(SizeD plate, PixelRect grid, float amp, float soft, float seedA, float seedB) {
    // The order has to follow the values of Side, which index this array below. Hashing the seeds
    // here does it once per side instead of once per run.
    const RoughSide sides[4] = {roughSide(Side::left, seedA, seedB), roughSide(Side::right, seedA, seedB),
                                roughSide(Side::bottom, seedA, seedB), roughSide(Side::top, seedA, seedB)};
    return thresholdsFor(plate, grid, roughHalfWidth(soft), [&](Side side, const float* t, int n, float* out) {
        roughThresholdRun(sides[int(side)], t, n, amp, out);
    });
}

// Builds the mask of `region` from sampled thresholds. The grid of `th` has to contain the region,
// as the lookups below are not checked against its bounds.
Mask mask(const EdgeThresholds& th, PixelRect region) {
    const RectD extent{double(region.x), double(region.y), double(region.width), double(region.height)};
    Mask out = Mask::zeros(region, extent);
    if (out.isEmpty()) return out;
    const PixelRect g = th.grid;
    const float w = std::max(float(th.plate.width), 1.0f), h = std::max(float(th.plate.height), 1.0f);
    const float s = th.halfWidth;
    const float solid = th.solidDepth() + kSolidSlack;
    // Rows do not depend on one another: each range writes only its own rows and just reads the
    // thresholds.
    imaging::KernelRunner::forRows(region.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            float* row = out.row(r);
            const int y0 = region.maxY() - 1 - r;
            const float y = float(y0) + 0.5f;
            // Converts through the plate's y, since region and grid may start at different
            // heights. With a grid top of 8 and a region top of 5, row 0 has y0 = 4 and reads
            // threshold row 3.
            const int gr = g.maxY() - 1 - y0;  // row in the thresholds
            const float dy = std::min(y, h - y);
            const bool lowerHalf = y < h / 2.0f;
            const float leftT = th.left[gr], rightT = th.right[gr];
            // Columns whose centres lie deeper than the solid depth from both side edges.
            int solidA = region.width, solidB = region.width;
            // Past the deepest threshold plus the half width the blend is exactly 1, so those
            // pixels are filled without evaluating it. Nearer to the top or bottom edge the whole
            // row is computed.
            if (dy > solid) {
                // For a region from x 0, a plate 100 wide and a solid depth of 10.01, the fill
                // covers columns 11 to 88. Columns 10 and 89 would qualify too; leaving them to
                // the formula gives a margin for rounding.
                solidA = std::clamp(int(std::ceil(solid - 0.5f)) + 1 - region.x, 0, region.width);
                // The lower limit of solidA makes the fill empty on a narrow plate, and the two
                // runs below still cover each column once.
                solidB = std::clamp(int(std::floor(w - solid - 0.5f)) - region.x, solidA, region.width);
            }
            std::fill(row + solidA, row + solidB, 1.0f);
            // Shifted by the region's offset in the grid, so that the column index of the region
            // can be used directly.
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
                    // _mm_min_ps returns its second operand unless the first is smaller, so the
                    // operands are swapped to match std::min(x, w - x).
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
                // The last one to three columns of a run, where four no longer fit, go through the
                // scalar formula.
                for (; c < c1; ++c) {
                    const float x = float(region.x + c) + 0.5f;
                    row[c] = maskFrom(x, y, w, h, x < w / 2.0f ? leftT : rightT, bottomTop[c], s);
                }
            }
        }
    });
    return out;
}

// Samples just the region, but positions are measured on the whole plate, so masks of neighbouring
// regions continue one another.
Mask softMask(SizeD plate, float amp, float soft, PixelRect region) {
    return mask(softThresholds(plate, region, amp, soft), region);
}

// As with the soft mask, a region can be computed on its own; the seeds have to be the same for
// every region of one plate, or the tear would jump where they meet.
Mask roughMask(SizeD plate, float amp, float soft, float seedA, float seedB, PixelRect region) {
    return mask(roughThresholds(plate, region, amp, soft, seedA, seedB), region);
}

}  // namespace corvinelle::looks::TornEdgeKernels
