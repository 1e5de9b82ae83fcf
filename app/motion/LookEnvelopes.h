#pragma once

// The look steps that follow a clip's kind pose, and the coverage arithmetic of the ambience
// background. Each step writes the strengths of one picture effect into the pose; the renderers
// only read them, so every timing, randomness and strength decision of the looks is made here.
// Only TransitionChoreography::pose calls the steps, in the order declared below; they are
// declared here so that each can be checked on its own.
//
// Phases of the envelopes: enter while t < enter, exit while t > duration − exit, hold otherwise
// (the instant duration − exit belongs to the hold here, unlike in the kind poses).
//
// Threads: pure functions; any thread may call.

#include <string_view>

#include "app/looks/LensEffectsSettings.h"
#include "app/looks/LookStyles.h"
#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Geometry.h"

namespace corvinelle::motion::TransitionChoreography {

// Where a clip is in its time: the clamped local time and the phase split, in seconds.
struct EnvelopeTime {
    double t = 0.0;
    double duration = 0.0;
    double enter = 0.0;
    double exit = 0.0;
};

// ---- The steps, in the order pose runs them ----

// One rise and fall of the glow inside the enter phase, peaking a little after its middle.
void applyEntryGlow(LayerPose& pose, looks::EntryGlowStyle style, double t, double enter);

// The blurred copy of the photo behind the plate: about twice the canvas, drifting slowly and
// shrinking slightly over the clip, fading with the plate. `amp` is the motion amplitude and
// `sign` the clip's direction (±1). Always sets bgScale.
void applyAmbienceBackground(LayerPose& pose, const EnvelopeTime& time, std::string_view clipId,
                             const imaging::SizeD& canvas, double amp, double sign);

// Flare, vignette and bokeh levels of the clip's lens effects. Writes nothing at all when the
// clip has none (ClipLensEffects::any() false). Reads the pose's opacity.
void applyLensEffectEnvelopes(LayerPose& pose, const EnvelopeTime& time, double focusX, double focusY,
                              double sign, std::string_view clipId, const looks::ClipLensEffects& effects,
                              double energy);

// The factor on the kind pose's rotX and rotY: exaggerated at the start, 58 % to 78 % during
// the hold, growing again as the clip leaves. The energy is limited to 0...1.
double perspectiveTiltGain(const EnvelopeTime& time, double energy);

// A slow sway with a per-clip period, added to the offsets and the turn; the vignette breathes
// with it. Amplitudes are points of a 1080-point short edge.
void applyWindSway(LayerPose& pose, double t, std::string_view clipId, const imaging::SizeD& canvas,
                   looks::WindEffectStyle style, looks::WindDirection direction, double energy);

// The leak rises over the enter phase, rests at 92 % to 100 % of its peak and falls on leaving.
// Reads the pose's opacity.
void applyLightLeakEnvelope(LayerPose& pose, const EnvelopeTime& time, looks::LightLeakStyle style,
                            double energy);

// ---- Ambience choice and coverage ----

// True for about half of all clips (an even FNV-1a hash of the id), the same clip always alike.
bool usesGrayscaleAmbience(std::string_view clipId);

// The smallest scale at which a canvas-sized image shifted by (tx, ty) still covers the canvas,
// times coverScale (at least 0.01), enlarged by the margin (at least 0).
double ambienceCoverageMinScale(double tx, double ty, const imaging::SizeD& canvas, double coverScale,
                                double zoomOutMargin);

inline constexpr double ambienceHardFloorScale = 2.0;

struct AmbienceCoverage {
    double scale = 1.0;
    double tx = 0.0;
    double ty = 0.0;
    bool operator==(const AmbienceCoverage&) const = default;
};

// The scale and offsets to draw the ambience background with: large enough for its offsets and
// never below the hard floor, the offsets then limited to what that scale can carry. The result
// always covers the canvas: a non-finite bgScale counts as the hard floor, non-finite offsets as
// 0 and non-finite canvas sides as 1.
AmbienceCoverage resolvedAmbienceCoverage(double bgScale, double bgTx, double bgTy, const imaging::SizeD& canvas,
                                          double hardFloor = ambienceHardFloorScale);

// Whether a canvas-sized image at this scale and offset covers the canvas, with half a unit of
// tolerance. A scale below 1 never covers.
bool ambienceCoversCanvas(double scale, double tx, double ty, const imaging::SizeD& canvas);

}  // namespace corvinelle::motion::TransitionChoreography
