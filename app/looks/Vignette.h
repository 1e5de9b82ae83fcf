#pragma once

// The vignette darkens (or warms) the frame's edges: a circular gradient over the export
// frame, and an elliptical gradient layer that the preview keeps above its picture, slightly
// stronger and warmer. Both reach further in as the strength rises.
//
// Threads: vignette() is pure, for any thread; the layer functions run on the main thread.

#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"
#include "app/platform/layers/GradientLayer.h"

#include <memory>

namespace corvinelle::looks::LensEffects {

// Where the export's gradient starts (clear inside) and reaches its full edge colour.
struct VignetteRadii {
    double inner = 0.0;
    double outer = 0.0;
};
// For strength i held in 0...1 on the canvas: m (0.42 - 0.08 i) and m (0.92 + 0.06 i), with
// the inner radius at least 1 and the outer at least inner + 1.
VignetteRadii vignetteRadii(double intensity, imaging::SizeD canvas);

// The frame on the canvas raster with the vignette over it; only the pixels outside the inner
// radius are touched. A non-finite strength counts as 0.
imaging::Image vignette(imaging::Image frame, double intensity, bool warm, imaging::SizeD canvas);

// A new, hidden preview vignette layer (z 440).
std::shared_ptr<layers::GradientLayer> makeVignetteLayer();

// Sets the layer up to cover `bounds` at this strength; at 0.01 or below, or for bounds of a
// point or less on a side, it hides the layer (opacity 0).
void applyVignetteLayer(layers::GradientLayer& layer, double intensity, bool warm, const imaging::RectD& bounds);

}  // namespace corvinelle::looks::LensEffects
