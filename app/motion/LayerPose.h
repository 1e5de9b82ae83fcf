#pragma once

#include <cstdint>
#include <optional>

namespace corvinelle::motion {

// How one clip's layer looks at one instant. The preview and the export read the same record,
// which keeps them in step. A flat value of fixed size, built fresh per layer and frame:
// LayerPose{} is the neutral pose; designated initialisers set some fields and leave the rest
// neutral, e.g. LayerPose{.opacity = 0.5, .bgScale = 1.2}.
//
// Conventions:
// - lengths (tx, ty, blur, bg offsets and blur, wind) are units of the canvas the pose was
//   computed for; offsets have y up, so a positive ty moves the layer up;
// - angles are radians, positive counter-clockwise;
// - effectFlareX/Y are fractions of the canvas width and height, bottom-up;
// - effectBokehFocusX/Y are fractions of the canvas width and height from the left and the top;
// - strengths are fractions 0...1 where 0 means the treatment is not applied.
struct LayerPose {
    double opacity = 1.0;     // alpha of the plate
    double scale = 1.0;       // about the canvas centre; 1 is the plate at its fitted size
    double tx = 0.0;
    double ty = 0.0;
    double rotX = 0.0;        // perspective tilt about the horizontal axis
    double rotY = 0.0;        // perspective tilt about the vertical axis
    double rotZ = 0.0;        // in-plane turn
    double blur = 0.0;        // Gaussian standard deviation; 0 is sharp
    double shadow = 0.0;      // drop shadow strength
    double contentDim = 0.0;  // darkening of the plate's picture (cards deeper in a deck)
    double zOrder = 0.0;      // higher is drawn later, in front; 0 sets no order of its own
    double entryGlow = 0.0;

    // Ambience background: a blurred full-frame copy of the photo behind the plate.
    // No bgScale means no background at all, whatever the other bg fields hold.
    std::optional<double> bgScale = std::nullopt;
    double bgBlur = 0.0;
    double bgOpacity = 0.0;
    bool bgGrayscale = false;
    double bgTx = 0.0;
    double bgTy = 0.0;
    double bgRotZ = 0.0;

    // Lens, wind and light effects over the whole frame.
    double effectFlare = 0.0;
    double effectFlareX = 0.62;
    double effectFlareY = 0.62;
    double effectVignette = 0.0;
    bool effectVignetteWarm = false;
    double effectBokeh = 0.0;
    double effectBokehProgress = 0.0;
    double effectBokehFocusX = 0.5;
    double effectBokehFocusY = 0.5;
    std::uint64_t effectBokehSeed = 1;       // bokeh layout; the flare shares it
    std::uint64_t effectBokehSweepSeed = 0;  // bokeh sweep direction
    double effectWindX = 0.0;                // moves the flare source, bokeh and sparkles
    double effectWindY = 0.0;
    double effectLightLeak = 0.0;

    bool operator==(const LayerPose&) const = default;
};

}  // namespace corvinelle::motion
