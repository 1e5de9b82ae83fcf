#pragma once

// The export's full-frame lens effects in one call: the flare, the sparkle burst and the bokeh
// screened in that order, then the vignette over everything (so it darkens the flare and bokeh
// at the edges too), each at the pose's strength and only where the clip's effects or plan
// include it. The light leak goes over the frame before this, by the caller.
//
// Threads: pure functions; any number of threads may call at once.

#include "app/looks/LensEffectsSettings.h"
#include "app/looks/MagicalSparklePlan.h"
#include "app/looks/MagicalSparkles.h"
#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

namespace corvinelle::looks::LensEffects {

// The frame on the canvas raster (no copy when it already fits) with the effects on. The sweep
// seed of `active` is not read: the pose carries it.
imaging::Image applyFullFrame(imaging::Image frame, imaging::SizeD canvas, const motion::LayerPose& pose,
                              const ClipLensEffects& active,
                              const MagicalSparklePlan& plan = MagicalSparklePlan::disabled,
                              const ClipPhaseTimes& times = {});

// The bokeh step alone: with modes and a pose strength above 0.01, the frame with the pose's
// bokeh screened onto it; otherwise the frame unchanged.
imaging::Image applyBokeh(imaging::Image frame, imaging::SizeD canvas, const motion::LayerPose& pose,
                          BokehModeSet modes);

}  // namespace corvinelle::looks::LensEffects
