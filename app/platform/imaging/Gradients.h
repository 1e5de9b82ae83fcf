#pragma once

#include "app/platform/imaging/Color.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

namespace corvinelle::imaging {

// Colour gradients computed at pixel centres and written only inside a block of pixels, so a
// caller that knows where a gradient shows pays for those pixels alone. Colours are straight
// (components held in 0...1, NaN counting as 0) and are interpolated premultiplied; the
// results are rounded to 8-bit premultiplied values.
//
// The ...Over forms draw source-over onto `target` in place, where `box` meets the target's
// raster: the overlay and the frame keep their pixels and their grid. A transparent end of a
// gradient is skipped rather than computed (a vignette leaves its clear centre alone).

// Radial: each pixel centre p is taken back through the inverse of `pre` (a stretched streak, a
// glow ellipse); at the distance d of that point from `centre` the colour is c0 up to r0, c1
// from r1 on and linear in d between. r1 <= r0 steps from c0 to c1 at r0. A non-finite centre or
// radius, or a `pre` without an inverse, draws nothing.
void radialGradientOver(Image& target, PointD centre, double r0, double r1, const Rgba& c0, const Rgba& c1,
                        PixelRect box, const AffineD& pre = {});
// The same on a new raster of exactly `box` (transparent where nothing shows), extent `box`.
// Throws std::bad_alloc.
Image radialGradient(PointD centre, double r0, double r1, const Rgba& c0, const Rgba& c1, PixelRect box,
                     const AffineD& pre = {});

// Linear: c0 on and behind the line through p0 square to p0p1, c1 on and beyond the one through
// p1, linear between. p0 == p1 gives c0 everywhere; a non-finite point draws nothing.
void linearGradientOver(Image& target, PointD p0, PointD p1, const Rgba& c0, const Rgba& c1, PixelRect box);
Image linearGradient(PointD p0, PointD p1, const Rgba& c0, const Rgba& c1, PixelRect box);

// ---- Row compositing ----
// Many soft shapes laid over one another (a flare, bokeh) are composited a row at a time in a
// float row of premultiplied values in 0...255, then rounded to bytes once: no rounding builds
// up from layer to layer, and the row stays in cache. A row of `width` pixels is four planes of
// `width` floats: B, G, R, A.

// A radial gradient as above, ready to be laid over float rows.
class RadialGradient {
public:
    RadialGradient() = default;  // draws nothing
    RadialGradient(PointD centre, double r0, double r1, const Rgba& c0, const Rgba& c1, const AffineD& pre = {});
    // Nothing to draw: both ends clear, or bad geometry.
    bool drawsNothing() const { return empty_; }
    // Lays the gradient over `row` (width pixels, its first at grid column x0) at grid row y, on
    // columns x0 + from ... x0 + to - 1.
    void overRow(float* row, int width, int x0, int y, int from, int to) const;
    // The same laid over a clear row, without reading it: writes all `width` columns,
    // transparent wherever the gradient adds nothing.
    void setRow(float* row, int width, int x0, int y) const;

private:
    friend void radialGradientOver(Image&, PointD, double, double, const Rgba&, const Rgba&, PixelRect,
                                   const AffineD&);
    template <class Sink>
    void runs(double rowX, int y, int from, int to, Sink sink) const;

    bool empty_ = true;
    PointD centre_;
    float inner_ = 0.0f, scale_ = 0.0f;
    double r0_ = 0.0, r1_ = 0.0;
    bool step_ = false;
    AffineD inverse_;
    float base_[4] = {}, delta_[4] = {};
    bool clearStart_ = false, clearEnd_ = false;
};

// Sets a float row of `width` pixels to transparent (with SSE stores: the C library's wide
// fills would leave the upper vector halves dirty for the kernels that follow).
void clearRow(float* row, int width);
// Lays n packed pixels (premultiplied BGRA bytes) over a float row from its pixel `from` on.
void overRow(float* row, int width, int from, const uchar* source, int n);
// Rounds a float row into `width` packed pixels.
void storeRow(const float* row, int width, uchar* target);

namespace detail {
// The row kernels in their two forms each: the AVX2 one is taken where the processor has it,
// and both give the same bits.

// The ramp positions t of n pixels (rounded up to whole vector steps, which `t`, aligned to
// 32 bytes, has room for): pixel k of the run lies at (x0 + k fx, y0 + k fy) from the centre.
struct RampPositions {
    float x0, y0, fx, fy, inner, scale;
};
void rampPositionsSse2(float* t, int n, const RampPositions& p);
void rampPositionsAvx2(float* t, int n, const RampPositions& p);

// Colour planes B, G, R, A of a float row, from a run's first pixel on. base and delta are the
// premultiplied colour at t = 0 and its change to t = 1, per plane.
struct Planes {
    float* p[4];
};
// planes = base + delta t, nothing of them read.
void setPlanesSse2(const Planes& planes, const float* t, int n, const float* base, const float* delta);
void setPlanesAvx2(const Planes& planes, const float* t, int n, const float* base, const float* delta);
// planes = (base + delta t) + planes (1 - alpha / 255).
void overPlanesSse2(const Planes& planes, const float* t, int n, const float* base, const float* delta);
void overPlanesAvx2(const Planes& planes, const float* t, int n, const float* base, const float* delta);

void storeRowSse2(const float* row, int width, uchar* target);
void storeRowAvx2(const float* row, int width, uchar* target);
}  // namespace detail

}  // namespace corvinelle::imaging
