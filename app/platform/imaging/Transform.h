#pragma once

#include "app/platform/imaging/Image.h"

#include <array>

namespace corvinelle::imaging {

// Moves the image by (dx, dy). Whole pixels move the grid origin without touching a pixel;
// a fractional part resamples bilinearly into a raster one pixel larger along that axis.
// The extent moves by exactly (dx, dy). Throws std::invalid_argument for a non-finite or
// out-of-range offset.
Image translated(Image image, double dx, double dy);

// The image scaled by `factor` about the grid's origin: area averaging to shrink, bilinear to
// enlarge. The raster is resampled onto round(origin × factor) with round(size × factor) pixels
// (at least one), so a grid whose corners land on whole pixels maps exactly, as halving an image
// on even pixels does; otherwise its corners move by under half a pixel. The extent is scaled
// exactly and kept inside the new raster. Throws std::invalid_argument for a factor that is not
// finite and above 0 or a result beyond the pixel range, std::bad_alloc when the raster cannot
// be allocated.
Image scaled(const Image& image, double factor);

// `image` shrunk to exactly `size` by area averaging, as a premultiplied ARGB32 raster. Unlike
// QImage's smooth scaling it leaves Qt's shared pool alone: its OpenCV loop follows
// KernelRunner's rules for the calling thread (the lowered workers, this thread only, or TBB's
// workers), or runs on the calling thread alone while another OpenCV loop is running. A null
// image or an empty size gives a null image; a size no smaller than the image's, the image
// itself in that format. Throws std::bad_alloc.
QImage areaReduced(const QImage& image, QSize size);

// Keeps the pixels whose centres lie inside `rect`; the extent becomes its overlap with
// `rect` and with the kept pixels. Nothing left gives an empty image.
Image cropped(Image image, const RectD& rect);

// The image's extent carried projectively onto the quadrilateral `corners` (top left, top
// right, bottom right, bottom left; y up), sampled bilinearly with transparent surroundings so
// the edges stay soft. The result covers the pixels holding `outRect`, which is its extent.
// Non-finite or degenerate corners, or an empty image or rectangle, give an empty image.
// Throws std::bad_alloc.
Image perspectiveWarp(const Image& image, const std::array<PointD, 4>& corners, const RectD& outRect);

// A projective map of the y-up plane, row major: x' = (m0 x + m1 y + m2) / w and
// y' = (m3 x + m4 y + m5) / w with w = m6 x + m7 y + m8.
using Projective = std::array<double, 9>;

// The whole raster carried by `map` onto the pixels holding `outRect` (its extent), sampled
// bilinearly with transparent surroundings. An affine map (m6 = m7 = 0) takes the cheaper
// affine path. A map that is not finite or not invertible, or an empty image or rectangle,
// gives an empty image. Throws std::bad_alloc.
Image perspectiveWarp(const Image& image, const Projective& map, const RectD& outRect);

// The same warp written into `raster` (premultiplied ARGB32, the size of `grid`, the pixels it
// lies on): every pixel is written, so it need not be cleared first. False, with the raster
// untouched, for an empty image, a raster of another size or format, or a map that is not
// finite or not invertible. Throws std::bad_alloc.
bool perspectiveWarpInto(const Image& image, const Projective& map, const PixelRect& grid, QImage& raster);

// overOnto(target, perspectiveWarp(image, map, outRect)) with the same pixels, the warp made and
// laid over a few rows at a time, so that no image of its own is written and read back.
// Throws std::bad_alloc.
void perspectiveWarpOverOnto(Image& target, const Image& image, const Projective& map, const RectD& outRect);

// `source` enlarged to exactly twice its width and height into `target` (both premultiplied
// ARGB32), bilinear with pixel centres aligned and edges held, as cv::resize's INTER_LINEAR
// (within one level): each pixel is 9/16 of its nearest source pixel and 3/16, 3/16 and 1/16 of
// the next ones. Every pixel of `target` is written. False, with `target` untouched, when the
// sizes or formats do not fit.
bool doubledInto(const QImage& source, QImage& target);
// doubledInto() drawn source-over onto `target` instead of replacing it, a row at a time: the
// same bits as doubling into a raster and laying that over, without the canvas-size raster.
bool doubledOverOnto(const QImage& source, QImage& target);
// The same at four times the width and height: along each axis a pixel is 5/8 or 7/8 of its
// nearest source pixel and the rest of the next, within one level of cv::resize's INTER_LINEAR.
bool quadrupledInto(const QImage& source, QImage& target);
bool quadrupledOverOnto(const QImage& source, QImage& target);

}  // namespace corvinelle::imaging
