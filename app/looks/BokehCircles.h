#pragma once

// Bokeh: soft out-of-focus light circles in three kinds that a clip shows alone or together.
// Subtle: twenty circles drifting gently over the whole frame. Sweep: a band of eighteen that
// crosses the frame diagonally once over the clip. Sparkle: twenty small circles circling the
// clip's focus point. One seeded layout serves the export (screened onto the frame) and the
// preview (a bitmap of the view), so both show the same circles.
//
// Threads: pure functions; any number of threads may call at once.

#include "app/looks/LensEffectsSettings.h"
#include "app/looks/LensPrimitives.h"
#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvinelle::looks::LensEffects {

// One circle: centre in canvas units (y up), nominal radius, opacity before scaling (may
// exceed 1) and tint.
struct CircleSpec {
    double x = 0.0;
    double y = 0.0;
    double radius = 0.0;
    double alpha = 0.0;
    bool warm = false;
};

// The layouts at `progress` (0...1 through the clip's bokeh), drawing from the caller's state.
// Subtle takes five draws per circle; the sweep makes none when its envelope is 0.02 or less
// (dirSeed 0 stands for 0x5eedd1ac); the sparkle ring takes four per circle, centred on the
// focus (fractions from the left and the top, held in 0.05...0.95), turning clockwise for an
// odd spinSeed.
std::vector<CircleSpec> subtleSpecs(double progress, std::uint64_t& state, imaging::SizeD canvas);
std::vector<CircleSpec> sweepSpecs(double progress, std::uint64_t& state, std::uint64_t dirSeed,
                                   imaging::SizeD canvas);
std::vector<CircleSpec> sparkleSpecs(double progress, double focusX, double focusY, std::uint64_t& state,
                                     std::uint64_t spinSeed, imaging::SizeD canvas);

// The sweep's strength over the clip: min(1, 3.2 sin(pi t)), t held in 0...1.
double sweepEnvelope(double progress);
// The sparkle ring's centre for a focus given from the left and the top: each fraction held in
// 0.05...0.95, then y turned upwards.
imaging::PointD sparkleRingCentre(double focusX, double focusY, imaging::SizeD canvas);

// A bokeh disc: the colour out to 0.08 r, fading to nothing at 1.4 r (r = max(radius, 1)).
SoftShape softBokehDisc(imaging::PointD centre, double radius, const imaging::Rgba& color);

// Appends the circles whose alpha times `alphaScale` (held at 1) is above 0.01, in order.
void composeCircles(std::vector<OverlayPiece>& into, const std::vector<CircleSpec>& specs, double alphaScale);

// The inputs of one bokeh overlay.
struct BokehInputs {
    BokehModeSet modes;
    double intensity = 0.0;
    double progress = 0.0;
    double focusX = 0.5;
    double focusY = 0.5;
    std::uint64_t seed = 1;  // 0 stands for 0xa5a512345678
    std::uint64_t sweepSeed = 0;
    double windX = 0.0;  // canvas units; 0.01 or less on both axes does not move it
    double windY = 0.0;
};

// The pose's bokeh with these modes.
BokehInputs bokehInputs(const motion::LayerPose& pose, BokehModeSet modes);

// The circles of the modes on transparency, moved by the wind and cropped to the canvas: a
// raster over their union (the clear canvas, an empty image, when nothing shows: strength 0.01
// or less, no modes, or a non-finite progress or wind). Throws std::bad_alloc.
imaging::Image bokehOverlayImage(const BokehInputs& in, imaging::SizeD canvas);

// The bokeh screened onto `frame`, on the canvas raster.
imaging::Image bokehCircles(imaging::Image frame, const BokehInputs& in, imaging::SizeD canvas);

// The preview's bitmap, ceil W x ceil H; none for no modes, a strength of 0.01 or less, or an
// empty canvas. Made in `reuse` when that fits (see imaging::Image::rendered).
std::optional<QImage> bokehOverlayCG(const motion::LayerPose& pose, BokehModeSet modes, imaging::SizeD canvas,
                                     QImage reuse = {});

}  // namespace corvinelle::looks::LensEffects
