/*
 * Paints two-colour radial and linear gradients source-over, either straight into an image's bytes
 * or into float rows of four planes (B, G, R, A) that keep fractions between layers. Positions
 * along a row become t values in 0...1, a chunk at a time, and the premultiplied colour base +
 * delta t is blended from them. RadialGradient::runs() picks the columns worth drawing and hands
 * chunks to a sink: overRampRow for images, the plane kernels for float rows. A float row has to
 * be cleared or set before layers go over it; storeRow() ends it by clamping and rounding to
 * bytes.
 */
#include "app/platform/imaging/Gradients.h"

#include "app/platform/imaging/KernelRunner.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvinelle::imaging {

namespace {

// Pixels per pass of a row: the positions' t values wait in a small buffer on the stack.
constexpr int kChunkPixels = 256;

// The premultiplied colour at t is base + delta t, per channel in the byte order B, G, R, A,
// scaled to 0...255.
struct Ramp {
    float base[4];
    // Entries may be negative. With t held to 0...1 the sum stays between the two end colours,
    // which is why overRampRow can write bytes without clamping.
    float delta[4];
    bool clearStart;  // c0 draws nothing
    bool clearEnd;    // c1 draws nothing
};

double unit(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }  // NaN gives 0

Ramp rampOf(const Rgba& c0, const Rgba& c1) {
    auto premultiplied = [](const Rgba& c, float* out) {
        const double a = unit(c.a);
        out[0] = float(unit(c.b) * a * 255.0);
        out[1] = float(unit(c.g) * a * 255.0);
        out[2] = float(unit(c.r) * a * 255.0);
        out[3] = float(a * 255.0);
    };
    Ramp ramp{};
    float end[4];
    premultiplied(c0, ramp.base);
    premultiplied(c1, end);
    for (int k = 0; k < 4; ++k) ramp.delta[k] = end[k] - ramp.base[k];
    // Alpha 0 makes the three colour channels 0 as well, so testing alpha alone is enough to know
    // that this end adds nothing.
    ramp.clearStart = ramp.base[3] == 0.0f;
    ramp.clearEnd = end[3] == 0.0f;
    return ramp;
}

// dst = src + dst (1 - src_a) on n pixels, src = base + delta t[i]. Four pixels at a time with
// SSE2, channel planes split out of the packed words; the tail takes the same arithmetic one
// pixel at a time (both round half to even).
void overRampRow(uchar* dst, const float* t, int n, const Ramp& ramp) {
    const __m128 inv255 = _mm_set1_ps(1.0f / 255.0f), one = _mm_set1_ps(1.0f);
    const __m128i byte = _mm_set1_epi32(0xff);
    __m128 base[4], delta[4];
    for (int k = 0; k < 4; ++k) {
        base[k] = _mm_set1_ps(ramp.base[k]);
        delta[k] = _mm_set1_ps(ramp.delta[k]);
    }
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 tv = _mm_loadu_ps(t + i);
        auto* p = reinterpret_cast<__m128i*>(dst + 4 * i);
        const __m128i d = _mm_loadu_si128(p);
        const __m128 sa = _mm_add_ps(base[3], _mm_mul_ps(delta[3], tv));
        // The source alpha is on the 0...255 scale, so it is divided by 255 here: alpha 51 keeps
        // 0.8 of what is below.
        const __m128 keep = _mm_sub_ps(one, _mm_mul_ps(sa, inv255));
        __m128i packed = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            // The logical shift by 24 already clears the upper bits, so alpha needs no mask; the
            // other channels still carry their neighbours above them.
            const __m128i dk = k == 3 ? _mm_srli_epi32(d, 24) : _mm_and_si128(_mm_srli_epi32(d, 8 * k), byte);
            const __m128 sk = k == 3 ? sa : _mm_add_ps(base[k], _mm_mul_ps(delta[k], tv));
            const __m128 ok = _mm_add_ps(sk, _mm_mul_ps(_mm_cvtepi32_ps(dk), keep));
            // Joining by shift and OR works only while each value fits a byte, as a larger one
            // would spill into the next channel. It does for a premultiplied target: the source
            // channel is at most sa and the target's share at most 255 - sa.
            packed = _mm_or_si128(packed, _mm_slli_epi32(_mm_cvtps_epi32(ok), 8 * k));
        }
        _mm_storeu_si128(p, packed);
    }
    // Up to three pixels are left. The steps match the vector loop, so a pixel's value does not
    // depend on where a chunk ends.
    for (; i < n; ++i) {
        uchar* px = dst + 4 * i;
        const float sa = ramp.base[3] + ramp.delta[3] * t[i];
        const float keep = 1.0f - sa * (1.0f / 255.0f);
        for (int k = 0; k < 4; ++k) {
            const float sk = k == 3 ? sa : ramp.base[k] + ramp.delta[k] * t[i];
            px[k] = uchar(std::lrintf(sk + float(px[k]) * keep));
        }
    }
}

// The columns (relative to the row's first pixel) where a + 2 b c + A c^2 <= 0, widened to
// whole pixels: [lo, hi). Empty (lo >= hi) when no column qualifies.
struct Span {
    double lo, hi;
};
// Solves A c^2 + 2 B c + C <= 0 for c, with A above 0. For a unit step, a start 10 left of and 3
// above the centre and radius 5: A = 1, B = -10, C = 100 + 9 - 25 = 84, so the root is 4 and the
// span 6...14. A row that misses the circle has a negative discriminant and gives {0, 0}; so does
// NaN.
Span quadraticSpan(double A, double B, double C) {
    const double disc = B * B - A * C;
    if (!(disc >= 0.0)) return {0.0, 0.0};
    const double root = std::sqrt(disc);
    return {(-B - root) / A, (-B + root) / A};
}

// The comparisons come before the cast because converting a double outside int's range is
// undefined; an infinite or huge v ends at `width`.
int clampColumn(double v, int width) {
    if (!(v > 0.0)) return 0;  // NaN too
    return v < width ? int(v) : width;
}

// The one-pixel-at-a-time ends of the row kernels below, shared by their SSE2 and AVX2 forms so
// that both give the same bits.
void setPlanesFrom(const detail::Planes& planes, const float* t, int i, int n, const float* base, const float* delta) {
    for (; i < n; ++i)
        for (int k = 0; k < 4; ++k) planes.p[k][i] = base[k] + delta[k] * t[i];
}

// Alpha is worked out once and its share kept for all four planes. The additions run in the same
// order as in the vector loops; regrouping them could change the last bits.
void overPlanesFrom(const detail::Planes& planes, const float* t, int i, int n, const float* base,
                    const float* delta) {
    for (; i < n; ++i) {
        const float sa = base[3] + delta[3] * t[i], keep = 1.0f - sa * (1.0f / 255.0f);
        for (int k = 0; k < 4; ++k) planes.p[k][i] = base[k] + delta[k] * t[i] + planes.p[k][i] * keep;
    }
}

// `row` holds four planes of `width` floats one after another, while the target interleaves them
// as four bytes per pixel; `i` is the first pixel the vector loop left over.
void storeRowFrom(const float* row, int i, int width, uchar* target) {
    const float* planes[4] = {row, row + width, row + 2 * width, row + 3 * width};
    for (; i < width; ++i)
        for (int k = 0; k < 4; ++k) target[4 * i + k] = uchar(std::lrintf(std::clamp(planes[k][i], 0.0f, 255.0f)));
}

}  // namespace

namespace detail {

// t is the distance from the centre less the inner radius, times the scale, held to 0...1. Whole
// vectors are stored, so n = 5 writes 8 values: `t` must be aligned to 16 bytes and have room for
// n rounded up to a multiple of 4.
void rampPositionsSse2(float* t, int n, const RampPositions& p) {
    const __m128 inner = _mm_set1_ps(p.inner), scale = _mm_set1_ps(p.scale);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 fx = _mm_set1_ps(p.fx), fy = _mm_set1_ps(p.fy), x0 = _mm_set1_ps(p.x0), y0 = _mm_set1_ps(p.y0);
    const __m128 step = _mm_set1_ps(4.0f);
    __m128 k = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    for (int j = 0; j < n; j += 4, k = _mm_add_ps(k, step)) {
        const __m128 px = _mm_add_ps(x0, _mm_mul_ps(k, fx));
        const __m128 py = _mm_add_ps(y0, _mm_mul_ps(k, fy));
        const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(px, px), _mm_mul_ps(py, py)));
        const __m128 v = _mm_mul_ps(_mm_sub_ps(d, inner), scale);
        // The order of operands matters: _mm_max_ps returns its second one when either is NaN, so
        // a NaN position becomes 0.
        _mm_store_ps(t + j, _mm_min_ps(_mm_max_ps(v, zero), one));
    }
}

// The same steps eight pixels at a time: the same value for every pixel.
__attribute__((target("avx2"))) void rampPositionsAvx2(float* t, int n, const RampPositions& p) {
    const __m256 inner = _mm256_set1_ps(p.inner), scale = _mm256_set1_ps(p.scale);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 fx = _mm256_set1_ps(p.fx), fy = _mm256_set1_ps(p.fy), x0 = _mm256_set1_ps(p.x0),
                 y0 = _mm256_set1_ps(p.y0);
    const __m256 step = _mm256_set1_ps(8.0f);
    __m256 k = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    // Here the room needed is n rounded up to a multiple of 8, and the aligned store needs `t` on
    // a 32-byte boundary.
    for (int j = 0; j < n; j += 8, k = _mm256_add_ps(k, step)) {
        const __m256 px = _mm256_add_ps(x0, _mm256_mul_ps(k, fx));
        const __m256 py = _mm256_add_ps(y0, _mm256_mul_ps(k, fy));
        const __m256 d = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(px, px), _mm256_mul_ps(py, py)));
        const __m256 v = _mm256_mul_ps(_mm256_sub_ps(d, inner), scale);
        _mm256_store_ps(t + j, _mm256_min_ps(_mm256_max_ps(v, zero), one));
    }
}

// planes = base + delta t, over a clear row (nothing of it is read).
void setPlanesSse2(const Planes& planes, const float* t, int n, const float* base, const float* delta) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // `t` starts a chunk and is aligned, but the planes begin at whichever column the chunk
        // starts, so their stores have to be the unaligned kind.
        const __m128 tv = _mm_load_ps(t + i);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_ps(planes.p[k] + i, _mm_add_ps(_mm_set1_ps(base[k]), _mm_mul_ps(_mm_set1_ps(delta[k]), tv)));
    }
    setPlanesFrom(planes, t, i, n, base, delta);
}

// The target names AVX2 without FMA. Allowing FMA could let the compiler fuse the multiply and the
// add, and the results would no longer match the SSE2 form bit for bit.
__attribute__((target("avx2"))) void setPlanesAvx2(const Planes& planes, const float* t, int n, const float* base,
                                                   const float* delta) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 tv = _mm256_load_ps(t + i);
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_ps(planes.p[k] + i,
                             _mm256_add_ps(_mm256_set1_ps(base[k]), _mm256_mul_ps(_mm256_set1_ps(delta[k]), tv)));
    }
    setPlanesFrom(planes, t, i, n, base, delta);
}

// planes = (base + delta t) + planes (1 - alpha / 255).
void overPlanesSse2(const Planes& planes, const float* t, int n, const float* base, const float* delta) {
    const __m128 inv255 = _mm_set1_ps(1.0f / 255.0f), one = _mm_set1_ps(1.0f);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 tv = _mm_load_ps(t + i);
        const __m128 sa = _mm_add_ps(_mm_set1_ps(base[3]), _mm_mul_ps(_mm_set1_ps(delta[3]), tv));
        // `keep` comes from the source alpha in `sa`, not from the alpha plane, so writing that
        // plane first does not disturb the colour planes after it.
        const __m128 keep = _mm_sub_ps(one, _mm_mul_ps(sa, inv255));
        _mm_storeu_ps(planes.p[3] + i, _mm_add_ps(sa, _mm_mul_ps(_mm_loadu_ps(planes.p[3] + i), keep)));
        for (int k = 0; k < 3; ++k)
            _mm_storeu_ps(planes.p[k] + i,
                          _mm_add_ps(_mm_add_ps(_mm_set1_ps(base[k]), _mm_mul_ps(_mm_set1_ps(delta[k]), tv)),
                                     _mm_mul_ps(_mm_loadu_ps(planes.p[k] + i), keep)));
    }
    overPlanesFrom(planes, t, i, n, base, delta);
}

__attribute__((target("avx2"))) void overPlanesAvx2(const Planes& planes, const float* t, int n, const float* base,
                                                    const float* delta) {
    const __m256 inv255 = _mm256_set1_ps(1.0f / 255.0f), one = _mm256_set1_ps(1.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 tv = _mm256_load_ps(t + i);
        const __m256 sa = _mm256_add_ps(_mm256_set1_ps(base[3]), _mm256_mul_ps(_mm256_set1_ps(delta[3]), tv));
        const __m256 keep = _mm256_sub_ps(one, _mm256_mul_ps(sa, inv255));
        _mm256_storeu_ps(planes.p[3] + i, _mm256_add_ps(sa, _mm256_mul_ps(_mm256_loadu_ps(planes.p[3] + i), keep)));
        for (int k = 0; k < 3; ++k)
            _mm256_storeu_ps(
                planes.p[k] + i,
                _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(base[k]), _mm256_mul_ps(_mm256_set1_ps(delta[k]), tv)),
                              _mm256_mul_ps(_mm256_loadu_ps(planes.p[k] + i), keep)));
    }
    overPlanesFrom(planes, t, i, n, base, delta);
}

}  // namespace detail

namespace {

using detail::Planes;
using detail::RampPositions;

// SSE stores: the C library's wide fills would leave the upper vector halves dirty for the
// kernels that follow.
void clearFloats(float* p, int n) {
    const __m128 zero = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(p + i, zero);
    for (; i < n; ++i) p[i] = 0.0f;
}

// Whether the target's pixels may be drawn here: the overlap, or empty.
PixelRect drawable(const Image& target, PixelRect box) { return intersected(target.grid(), box); }

}  // namespace

// empty_ becomes false only after all checks have passed, so non-finite input, a map that cannot
// be inverted or two clear colours leave it at its initial value. The inverse divides by the
// determinant, hence the test for 0.
RadialGradient::RadialGradient(PointD centre, double r0, double r1, const Rgba& c0, const Rgba& c1,
                               const AffineD& pre) {
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(r0) || !std::isfinite(r1)) return;
    const double det = pre.determinant();
    if (!std::isfinite(det) || det == 0.0) return;
    const Ramp ramp = rampOf(c0, c1);
    if (ramp.clearStart && ramp.clearEnd) return;
    empty_ = false;
    centre_ = centre;
    r0_ = r0;
    r1_ = r1;
    // With r1 not above r0 there is no room for a ramp, and the colour jumps at r0; r1 then plays
    // no part in the positions.
    step_ = !(r1 > r0);
    inner_ = float(r0);
    // The huge scale turns the clamp into a switch: a distance at or inside r0 gives t = 0, one
    // just beyond it gives t = 1. It also avoids dividing by a zero or negative width.
    scale_ = step_ ? 1e20f : float(1.0 / (r1 - r0));
    inverse_ = pre.inverted();
    for (int k = 0; k < 4; ++k) {
        base_[k] = ramp.base[k];
        delta_[k] = ramp.delta[k];
    }
    clearStart_ = ramp.clearStart;
    clearEnd_ = ramp.clearEnd;
}

// Calls sink(firstColumn, t, n) for chunks of the row's columns from ... to - 1 (relative to
// the column whose centre is at rowX) where the gradient adds anything.
template <class Sink>
void RadialGradient::runs(double rowX, int y, int from, int to, Sink sink) const {
    // Chunks reach the sink in ascending order and never overlap; setRow needs the order to fill
    // gaps, and blending sinks need each column just once. `t` points into a buffer on this call's
    // stack, so a sink must use it before returning.
    if (empty_ || from >= to) return;
    // Back through `pre`, one column to the right moves the point by (ua, ub).
    const double ua = inverse_.a, ub = inverse_.b, A = ua * ua + ub * ub;
    // The point of column 0 is taken back through `pre`, where the circles are round. The squared
    // distance at column c is then A c^2 + 2 B c + C, and taking r^2 from C gives the columns
    // inside radius r.
    const PointD q = inverse_.map({rowX, y + 0.5});
    const double qx = q.x - centre_.x, qy = q.y - centre_.y;
    const double B = qx * ua + qy * ub, C = qx * qx + qy * qy;
    // Outside r1 a clear end adds nothing; inside r0 a clear start adds nothing.
    int lo = from, hi = to;
    // A step is left out because its edge is r0: cutting at a smaller r1 would drop columns that
    // still have the start colour.
    if (clearEnd_ && !step_) {
        const Span s = quadraticSpan(A, B, C - r1_ * r1_);
        lo = std::max(from, clampColumn(std::floor(s.lo), to));
        // `hi` is exclusive and errs outwards: a span of 6.2...13.7 gives columns 6 to 14. An
        // extra column costs little, as its t is at or near 1 and the end is clear.
        hi = std::min(to, clampColumn(std::ceil(s.hi) + 1.0, to));
    }
    // Without a hole both ends sit at `hi`, so the first run covers everything and the second is
    // empty.
    int holeLo = hi, holeHi = hi;
    // Squaring loses the sign, so a negative r0 must not reach the hole test: it would cut out a
    // disc that does not exist.
    if (clearStart_ && r0_ > 0.0) {
        const Span s = quadraticSpan(A, B, C - r0_ * r0_);
        // The hole errs inwards, the opposite way: a span of 6.5...13.5 skips columns 8 to 12 and
        // still computes those at its rim.
        holeLo = std::max(lo, clampColumn(std::ceil(s.lo) + 1.0, to));
        holeHi = std::min(hi, clampColumn(std::floor(s.hi), to));
        // A hole with crossed ends would make the two runs overlap and blend the shared columns
        // twice, so it is dropped.
        if (holeHi <= holeLo) holeLo = holeHi = hi;
    }
    // kChunkPixels is a multiple of 8, so the whole vectors written by the position kernels stay
    // inside the buffer even for a full chunk.
    alignas(32) float t[kChunkPixels];  // whole AVX steps
    const float innerF = inner_, scaleF = scale_, uaF = float(ua), ubF = float(ub);
    const bool avx2 = KernelRunner::hasAvx2();
    auto run = [&](int first, int end) {
        for (int c = first; c < end; c += kChunkPixels) {
            const int n = std::min(kChunkPixels, end - c);
            // Positions relative to the chunk's first pixel keep float precision.
            const RampPositions p{float(qx + c * ua), float(qy + c * ub), uaF, ubF, innerF, scaleF};
            if (avx2) rampPositionsAvx2(t, n, p);
            else rampPositionsSse2(t, n, p);
            sink(c, t, n);
        }
    };
    run(lo, holeLo);
    run(holeHi, hi);
}

// Blends the gradient over the columns `from` to `to` - 1 of a float row whose first pixel is grid
// column x0. Columns that runs() skips keep their values, so the row must hold valid ones
// beforehand.
void RadialGradient::overRow(float* row, int width, int x0, int y, int from, int to) const {
    const bool avx2 = KernelRunner::hasAvx2();
    runs(x0 + 0.5, y, from, to, [&](int c, const float* t, int n) {
        const Planes planes{{row + c, row + width + c, row + 2 * width + c, row + 3 * width + c}};
        if (avx2) overPlanesAvx2(planes, t, n, base_, delta_);
        else overPlanesSse2(planes, t, n, base_, delta_);
    });
}

// Writes the whole row whatever it held before: chunks from runs() are set, and the columns
// between, before and after them are cleared. It can therefore start a row without clearRow().
void RadialGradient::setRow(float* row, int width, int x0, int y) const {
    float* planes[4] = {row, row + width, row + 2 * width, row + 3 * width};
    int next = 0;  // the first column not yet written
    auto clearColumns = [&](int from, int to) {
        if (from >= to) return;
        for (float* plane : planes) clearFloats(plane + from, to - from);
    };
    const bool avx2 = KernelRunner::hasAvx2();
    runs(x0 + 0.5, y, 0, width, [&](int c, const float* t, int n) {
        // Clears what runs() skipped since the last chunk, such as the hole inside r0.
        clearColumns(next, c);
        // What overRow gives over zeros: the colour itself, without the kept part.
        const Planes chunk{{planes[0] + c, planes[1] + c, planes[2] + c, planes[3] + c}};
        if (avx2) setPlanesAvx2(chunk, t, n, base_, delta_);
        else setPlanesSse2(chunk, t, n, base_, delta_);
        next = c + n;
    });
    // Clears the rest of the row, which is all of it when the gradient is empty and the sink was
    // not called.
    clearColumns(next, width);
}

// Blends n premultiplied B, G, R, A pixels over the planes from column `from` on; from + n must
// not pass `width`. The result stays unrounded: a channel of 100 with alpha 128 over 200 gives 100
// + 200 * 0.498, about 199.6.
void overRow(float* row, int width, int from, const uchar* source, int n) {
    float* planes[4] = {row + from, row + width + from, row + 2 * width + from, row + 3 * width + from};
    for (int i = 0; i < n; ++i) {
        const uchar* p = source + 4 * i;
        if (p[3] == 0) continue;  // premultiplied: nothing to add
        const float keep = 1.0f - p[3] * (1.0f / 255.0f);
        for (int k = 0; k < 4; ++k) planes[k][i] = p[k] + planes[k][i] * keep;
    }
}

// The four planes lie back to back, so one fill of 4 * width floats covers them.
void clearRow(float* row, int width) { clearFloats(row, 4 * width); }

namespace detail {

void storeRowSse2(const float* row, int width, uchar* target) {
    const float* planes[4] = {row, row + width, row + 2 * width, row + 3 * width};
    int i = 0;
    const __m128 top = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
    for (; i + 4 <= width; i += 4) {
        __m128i v[4];
        // Clamping comes before the conversion because the channels are joined by OR below: a
        // negative value or one above 255 would damage its neighbours.
        for (int k = 0; k < 4; ++k)
            v[k] = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(planes[k] + i), zero), top));
        // Planes to packed B, G, R, A words.
        const __m128i word = _mm_or_si128(_mm_or_si128(v[0], _mm_slli_epi32(v[1], 8)),
                                          _mm_or_si128(_mm_slli_epi32(v[2], 16), _mm_slli_epi32(v[3], 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 4 * i), word);
    }
    storeRowFrom(row, i, width, target);
}

// The same clamping and rounding eight pixels at a time; the clamped values are whole numbers
// in 0...255, so packing them down to bytes is exact.
__attribute__((target("avx2"))) void storeRowAvx2(const float* row, int width, uchar* target) {
    const float* planes[4] = {row, row + width, row + 2 * width, row + 3 * width};
    int i = 0;
    const __m256 top = _mm256_set1_ps(255.0f), zero = _mm256_setzero_ps();
    // Each 128-bit lane holds B0-3 G0-3 R0-3 A0-3 of its four pixels after packing.
    const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1,
                                                5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (; i + 8 <= width; i += 8) {
        __m256i v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(planes[k] + i), zero), top));
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
        // Both packs work within 128-bit lanes, so the first four pixels stay in the low half and
        // the next four in the high half. That is already memory order, and a shuffle inside each
        // lane is all that is left to do.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 4 * i), _mm256_shuffle_epi8(bytes, interleave));
    }
    storeRowFrom(row, i, width, target);
}

}  // namespace detail

void storeRow(const float* row, int width, uchar* target) {
    if (KernelRunner::hasAvx2()) detail::storeRowAvx2(row, width, target);
    else detail::storeRowSse2(row, width, target);
}

void radialGradientOver(Image& target, PointD centre, double r0, double r1, const Rgba& c0, const Rgba& c1,
                        PixelRect box, const AffineD& pre) {
    // Clipping to the target's grid keeps the row pointers below inside its memory; a box wholly
    // outside draws nothing.
    const PixelRect area = drawable(target, box);
    if (area.isEmpty()) return;
    const RadialGradient gradient(centre, r0, r1, c0, c1, pre);
    if (gradient.drawsNothing()) return;
    const Ramp ramp{{gradient.base_[0], gradient.base_[1], gradient.base_[2], gradient.base_[3]},
                    {gradient.delta_[0], gradient.delta_[1], gradient.delta_[2], gradient.delta_[3]},
                    gradient.clearStart_,
                    gradient.clearEnd_};
    const PixelRect grid = target.grid();
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    // The ranges can be worked in any order: the gradient and the ramp are only read, and each row
    // writes its own bytes.
    KernelRunner::forRows(area.height, [&](int rowFirst, int rowEnd) {
        for (int r = rowFirst; r < rowEnd; ++r) {
            const int y = area.maxY() - 1 - r;  // grid row, y up
            // Memory starts at the top row while y counts upwards. With a grid of rows 10 to 109
            // and an area of rows 20 to 49, r = 0 is y = 49 and lies in memory row 110 - 1 - 49 =
            // 60.
            uchar* row = bits + (grid.maxY() - 1 - y) * stride + 4 * (area.x - grid.x);
            gradient.runs(area.x + 0.5, y, 0, area.width,
                          [&](int c, const float* t, int n) { overRampRow(row + 4 * c, t, n, ramp); });
        }
    });
}

Image radialGradient(PointD centre, double r0, double r1, const Rgba& c0, const Rgba& c1, PixelRect box,
                     const AffineD& pre) {
    // Over transparent pixels the blend leaves the gradient's own colour, so no separate drawing
    // path is needed. Arguments that draw nothing return the transparent image.
    Image out = Image::transparent(box, {double(box.x), double(box.y), double(box.width), double(box.height)});
    radialGradientOver(out, centre, r0, r1, c0, c1, box, pre);
    return out;
}

void linearGradientOver(Image& target, PointD p0, PointD p1, const Rgba& c0, const Rgba& c1, PixelRect box) {
    const PixelRect area = drawable(target, box);
    if (area.isEmpty()) return;
    for (double v : {p0.x, p0.y, p1.x, p1.y})
        if (!std::isfinite(v)) return;
    const Ramp ramp = rampOf(c0, c1);
    if (ramp.clearStart && ramp.clearEnd) return;
    const double vx = p1.x - p0.x, vy = p1.y - p0.y, len2 = vx * vx + vy * vy;
    // t is the projection onto p0...p1 divided by its length: from (0, 0) to (100, 0) gx is 0.01,
    // and the centre at x = 25.5 gets t = 0.255. When the points coincide both steps are 0, so t
    // is 0 and c0 fills the area.
    const double gx = len2 > 0.0 ? vx / len2 : 0.0, gy = len2 > 0.0 ? vy / len2 : 0.0;  // t per unit step

    const PixelRect grid = target.grid();
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    KernelRunner::forRows(area.height, [&](int rowFirst, int rowEnd) {
        // Declared inside the lambda so that each range of rows fills a buffer of its own.
        alignas(16) float t[kChunkPixels];
        for (int r = rowFirst; r < rowEnd; ++r) {
            const int y = area.maxY() - 1 - r;
            uchar* row = bits + (grid.maxY() - 1 - y) * stride + 4 * (area.x - grid.x);
            const double rowT = (area.x + 0.5 - p0.x) * gx + (y + 0.5 - p0.y) * gy;
            for (int c = 0; c < area.width; c += kChunkPixels) {
                const int n = std::min(kChunkPixels, area.width - c);
                // Each t is computed in double from the row's start rather than by adding up
                // steps, so no error builds up along a wide row. unit() extends the end colours
                // flat beyond p0 and p1.
                for (int j = 0; j < n; ++j) t[j] = float(unit(rowT + (c + j) * gx));
                // Clear ends are not skipped as in the radial case: a source of 0 keeps the whole
                // target pixel, which rounds back to the same bytes.
                overRampRow(row + 4 * c, t, n, ramp);
            }
        }
    });
}

Image linearGradient(PointD p0, PointD p1, const Rgba& c0, const Rgba& c1, PixelRect box) {
    Image out = Image::transparent(box, {double(box.x), double(box.y), double(box.width), double(box.height)});
    linearGradientOver(out, p0, p1, c0, c1, box);
    return out;
}

}  // namespace corvinelle::imaging
