#pragma once

// What every lens look shares: the seeded generator, the build-up of flare elements, the soft
// disc, the horizontal streak and the aperture hexagon, and the canvas they are drawn on.
//
// A canvas is W x H in y-up pixels (the export's frame, or the preview view in points); its
// raster is (0, 0, ceil W, ceil H). Elements are bounded: each is drawn only over the pixels
// its shape can reach, clipped to the canvas. Colours are straight.
//
// Threads: pure functions; any number of threads may call at once.

#include "app/platform/imaging/Color.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Gradients.h"
#include "app/platform/imaging/Image.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace corvinelle::looks::LensEffects {

// A strength held in 0...1; NaN counts as 0.
inline double clampUnit(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

// The next value in [0, 1] of the caller's generator: a 64-bit LCG step, then 23 bits of the
// state divided by 2^23 - 1, so both 0 and 1 can come out.
double rand01(std::uint64_t& state);

// How far a flare element with `lag` has built up at `intensity`: starts at 0.28 lag, full at
// 0.28 lag + 0.22 (smoothstep), so every element is complete at 0.5. Both held in 0...1.
double flareStagger(double intensity, double lag);

// The canvas's raster, (0, 0, ceil W, ceil H); empty when a side is not a positive, finite
// number of at most kMaxPixelCoordinate.
imaging::PixelRect canvasGrid(imaging::SizeD canvas);
// The canvas as an extent, (0, 0, W, H).
imaging::RectD canvasRect(imaging::SizeD canvas);

// The pixels of `bounds` that lie on the canvas raster.
imaging::PixelRect onCanvas(const imaging::RectD& bounds, imaging::SizeD canvas);

// A soft shape ready to be composited row by row, and the rectangle it can show in (empty
// when its centre or size is not finite).
struct SoftShape {
    imaging::RadialGradient gradient;
    imaging::RectD bounds;
};

// A soft spot: the colour out to 0.15 r, fading to nothing at r = max(radius, 1).
SoftShape softDiscShape(imaging::PointD centre, double radius, const imaging::Rgba& color);
// The spot on its own raster: the circle's pixels on the canvas. Throws std::bad_alloc.
imaging::Image softDisc(imaging::PointD centre, double radius, const imaging::Rgba& color, imaging::SizeD canvas);

// A soft ellipse with half extents max(halfWidth, 1) x max(halfHeight, 1): a disc of radius hh
// (full to 0.05 hh) stretched in x.
SoftShape horizontalStreakShape(imaging::PointD centre, double halfWidth, double halfHeight,
                                const imaging::Rgba& color);
imaging::Image horizontalStreak(imaging::PointD centre, double halfWidth, double halfHeight,
                                const imaging::Rgba& color, imaging::SizeD canvas);

// One piece of an overlay: a soft shape, or (when it has one) a raster laid over as it is.
struct OverlayPiece {
    SoftShape shape;
    imaging::Image raster;
};

// The pieces laid over one another in order on a raster over the union of where they show on
// the canvas; empty when nothing shows. Each row is composited in floats and rounded once.
// Throws std::bad_alloc.
imaging::Image composeOverlay(const std::vector<OverlayPiece>& pieces, imaging::SizeD canvas);
// The same overlay as a bitmap of the whole canvas raster, transparent where no piece shows:
// the bytes of composeOverlay(…).rendered(canvasGrid(canvas)), written straight into `reuse`
// when that is a premultiplied bitmap of the raster's size that nothing else holds (no raster
// of the pieces' union, no copy of it). Null for an empty canvas. Throws std::bad_alloc.
QImage composeOverlayBitmap(const std::vector<OverlayPiece>& pieces, imaging::SizeD canvas, QImage reuse = {});
// The same overlay screened onto `frame` (on the canvas raster, as onCanvasRaster gives it) row
// by row, without a raster of its own: the same bytes as screenOnto(frame, composeOverlay(…)).
// Throws std::bad_alloc, and std::invalid_argument for a frame off the canvas raster.
void screenOverlayOnto(imaging::Image& frame, const std::vector<OverlayPiece>& pieces, imaging::SizeD canvas);

// A hexagon (corners at -30 + k 60 degrees) stroked antialiased with width max(1.2, 0.08 r),
// then filled at 0.35 of the colour's alpha, on its own raster: the hexagon's box clipped to
// the canvas. Empty when a canvas side is 1 or less or the centre or radius is not finite.
// Throws std::bad_alloc.
imaging::Image hexagonImage(imaging::PointD centre, double radius, const imaging::Rgba& color, imaging::SizeD canvas);
// The pixels hexagonImage() may cover, before clipping to the canvas.
imaging::RectD hexagonBounds(imaging::PointD centre, double radius);

// `frame` on the canvas raster with the canvas as its extent: the frame itself when it already
// has that raster, else a copy cut or padded with transparency. Empty for an empty canvas.
imaging::Image onCanvasRaster(imaging::Image frame, imaging::SizeD canvas);

}  // namespace corvinelle::looks::LensEffects
