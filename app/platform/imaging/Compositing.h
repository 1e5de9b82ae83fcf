#pragma once

#include "app/platform/imaging/Image.h"
#include "app/platform/imaging/Mask.h"

#include <array>
#include <cstdint>
#include <functional>

namespace corvinelle::imaging {

// Porter-Duff and blend operations on premultiplied values, each channel rounded to the nearest
// 8-bit value. Images may sit anywhere on the grid; where one has no pixels it is transparent.

// S + D(1 - Sa), over the union of both.
Image over(const Image& source, const Image& destination);

// Source-over in place: D = S + D(1 - Sa), rounded, where the source overlaps the target, whole
// pixels by grid position. The target keeps its grid and extent (what falls outside is not
// drawn) and its own pixels when it is the only one holding them.
void overOnto(Image& target, const Image& source);

// One row of n packed pixels in place: D = S + D(1 - Sa), rounded.
void overRow(uchar* d, const uchar* s, int n);

// overOnto of a picture on `grid` that is made a few rows at a time and never held whole, each
// stretch laid over while it is still in the cache: make(first, count, out) writes the picture's
// raster rows first ... first + count - 1 (from the top, grid.width packed pixels each) into
// out. Only rows that overlap the target are asked for; blocks of rows may be made on several
// threads at once.
void overRowsOnto(Image& target, const PixelRect& grid,
                  const std::function<void(int first, int count, std::uint32_t* out)>& make);

// The same on a bitmap (premultiplied ARGB32) with the source's top-left pixel at (x, y), y
// down, the source first faded by `opacity` (0...255): D = S' + D(1 - S'a), S' = S o / 255
// rounded. QPainter's blit of a faded bitmap without its hand-offs to Qt's thread pool.
void overOnto(QImage& target, const QImage& source, int x, int y, uchar opacity);

// S(1 - Ba): the source where the background is not, on the source's grid.
Image sourceOut(const Image& source, const Image& background);

// I m + B(1 - m), with m the mask image's green channel: the input where the mask covers it,
// the background elsewhere. The input counts only inside the mask's raster.
Image blendWithMask(const Image& input, const Image& background, const Image& maskImage);
Image blendWithMask(const Image& input, const Image& background, const Mask& mask);

// S(1 - Ba) + B(1 - Sa) + S B, over the union of both.
Image multiply(const Image& source, const Image& background);

// One row of n packed pixels: out = colour × the alpha of `alphaOf` / 255, rounded, on every
// channel (`out` may be `colour`): a picture cut to another's coverage.
void timesAlphaRow(uchar* out, const uchar* colour, const uchar* alphaOf, int n);

// Screen in place: D = S + D - S D / 255, rounded, on every channel of the premultiplied
// pixels where the source overlaps the target. Whole pixels only: the fast way to lay a
// screened overlay that sits on the pixel grid.
// On a bitmap (premultiplied ARGB32) with the source's top-left pixel at (x, y), y down; the
// target keeps its own pixels when it is the only one holding them (no copy).
void screenOnto(QImage& target, const QImage& source, int x, int y);
// On images by their grid positions; the target's grid and extent stay as they are.
void screenOnto(Image& target, const Image& source);
// The same on one row of n packed pixels.
void screenRow(uchar* target, const uchar* source, int n);

// Light added in place, each channel weighted: D = min(255, D + S w / 255), S w / 255 rounded,
// with w the weight of the channel (B, G, R, A in memory order, each 0...255), where the source
// overlaps the target. A tinted, faded sprite of light in one pass, without a tinted copy.
// On a bitmap (premultiplied ARGB32) with the source's top-left pixel at (x, y), y down.
void addWeightedOnto(QImage& target, const QImage& source, int x, int y, const std::array<uchar, 4>& weights);
// The same on one row of n packed pixels.
void addWeightedRow(uchar* target, const uchar* source, int n, const std::array<uchar, 4>& weights);

}  // namespace corvinelle::imaging
