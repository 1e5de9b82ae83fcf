/*
 * Passes a frame through the lens effects one after another, each step taking the image by move
 * and returning the next one. A step runs only when the clip's effects or plan include it; flare,
 * bokeh and vignette also need a pose strength above 0.01.
 */
#include "app/looks/LensPipeline.h"

#include "app/looks/BokehCircles.h"
#include "app/looks/LensFlare.h"
#include "app/looks/LensPrimitives.h"
#include "app/looks/Vignette.h"

namespace corvinelle::looks::LensEffects {

using imaging::Image;
using imaging::SizeD;

namespace {

constexpr double kMinStrength = 0.01;

}  // namespace

Image applyBokeh(Image frame, SizeD canvas, const motion::LayerPose& pose, BokehModeSet modes) {
    // The negated test also turns away a NaN strength.
    if (modes.empty() || !(pose.effectBokeh > kMinStrength)) return frame;
    return bokehCircles(std::move(frame), bokehInputs(pose, modes), canvas);
}

Image applyFullFrame(Image frame, SizeD canvas, const motion::LayerPose& pose, const ClipLensEffects& active,
                     const MagicalSparklePlan& plan, const ClipPhaseTimes& times) {
    // Done before the effects so that they start from the canvas grid.
    frame = onCanvasRaster(std::move(frame), canvas);
    if (active.flare && pose.effectFlare > kMinStrength) {
        // The flare follows the wind as fractions of the canvas; a side of 1 or less has none.
        const double u = canvas.width > 1.0 ? pose.effectWindX / canvas.width : 0.0;
        const double v = canvas.height > 1.0 ? pose.effectWindY / canvas.height : 0.0;
        frame = hexagonalFlare(std::move(frame), pose.effectFlare, pose.effectFlareX + u, pose.effectFlareY + v,
                               pose.effectBokehSeed, canvas);
    }
    if (plan.enabled)
        frame = applyMagicalSparkles(std::move(frame), canvas, times, plan, pose.effectWindX, pose.effectWindY);
    frame = applyBokeh(std::move(frame), canvas, pose, active.bokeh);
    if (active.vignette && pose.effectVignette > kMinStrength)
        frame = vignette(std::move(frame), pose.effectVignette, pose.effectVignetteWarm, canvas);
    // Cheap when the steps have kept the grid, since then only the extent is set again.
    return onCanvasRaster(std::move(frame), canvas);
}

}  // namespace corvinelle::looks::LensEffects
