#pragma once

#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Mask.h"

#include <vector>

// The per-pixel functions of a torn paper edge: two masks that say how much paper is left near
// the plate's outline (a gentle regular ripple and deep irregular bites) and the grain of the
// exposed fibre at a rough tear.
//
// Every function takes the pixel centre p = (x, y) on the plate (0, 0, W, H), y up, and
// computes in single precision with imaging::sine (a sine whose bits are the same on every
// processor): the tear must be the same in every frame, the preview and the movie, so the code
// is built without fast-math.
//
// A mask's value is smoothstep(threshold - s, threshold + s, d), d being the distance to the
// nearest plate edge. The threshold varies along each side and depends only on the side and the
// position t along it, so the mask images compute it once per row (left, right) and per column
// (bottom, top).
//
// Threads: pure; any number of threads at once.
namespace corvinelle::looks::TornEdgeKernels {

enum class Side { left, right, bottom, top };

// The side a pixel centre belongs to and its position t along that side, 0...1. Ties: x = w/2
// counts to the right, y = h/2 to the top, dx = dy to the bottom or top.
struct SidePoint {
    Side side;
    float t;
};
SidePoint sidePoint(float x, float y, float W, float H);

// The depth of the tear line on a side at t, and the half-width s of its transition.
float softThreshold(Side side, float t, float amp);
float softHalfWidth(float soft);
float roughThreshold(Side side, float t, float amp, float seedA, float seedB);
float roughHalfWidth(float soft);

// A bound on the depth beyond which a mask is 1 on every side, whatever the seeds.
float softSolidDepth(float amp, float soft);
float roughSolidDepth(float amp, float soft);

// The masks at one pixel centre, straight from the formulas.
float softMaskAt(float x, float y, float W, float H, float amp, float soft);
float roughMaskAt(float x, float y, float W, float H, float amp, float soft, float seedA, float seedB);

// The opaque grey of the paper fibre at p: 1 everywhere at strength 0; darker and more
// contrasted towards darkMat 1.
float pulpGrain(float x, float y, float seedA, float seedB, float strength, float darkMat);
// pulpGrain at (x[i], y[i]) for i < n into out[i], bit for bit, many points at a time.
void pulpGrains(const float* x, const float* y, int n, float seedA, float seedB, float strength, float darkMat,
                float* out);

// The thresholds of a whole plate, once per row (left, right) and column (bottom, top) of its
// pixel grid, and the half-width of the transition.
struct EdgeThresholds {
    imaging::SizeD plate;
    imaging::PixelRect grid;
    std::vector<float> left, right;  // per row of the grid, top row first
    std::vector<float> bottom, top;  // per column
    float halfWidth = 0.0f;
    float deepest = 0.0f;  // the largest threshold, 0.5 at least
    // The depth beyond which the mask is 1 on every side: the largest threshold plus s.
    float solidDepth() const { return deepest + halfWidth; }
};
EdgeThresholds softThresholds(imaging::SizeD plate, imaging::PixelRect grid, float amp, float soft);
EdgeThresholds roughThresholds(imaging::SizeD plate, imaging::PixelRect grid, float amp, float soft, float seedA,
                               float seedB);

// The mask on the pixels of `region` (inside the thresholds' grid), with the region as extent;
// only the band nearer the edge than the solid depth is computed, the rest is 1.
imaging::Mask mask(const EdgeThresholds& thresholds, imaging::PixelRect region);

// Both steps for one region of a plate of its own.
imaging::Mask softMask(imaging::SizeD plate, float amp, float soft, imaging::PixelRect region);
imaging::Mask roughMask(imaging::SizeD plate, float amp, float soft, float seedA, float seedB,
                        imaging::PixelRect region);

}  // namespace corvinelle::looks::TornEdgeKernels
