/*
 * Computes the timed looks laid over a clip's basic pose: the blurred background, lens effects,
 * wind, light leak and entry glow, plus the gain for the perspective tilt. The apply functions
 * write into a LayerPose that the caller passes from one to the next, and most of them split the
 * clip's time into enter, hold and exit. The background, lens and leak strengths are scaled by the
 * pose's opacity, so that must be final before they run. Wind must follow the lens effects,
 * because it modulates the vignette they set. No state is kept, and variety between clips comes
 * from hashes of the clip id.
 */
#include "app/motion/LookEnvelopes.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "app/looks/Fnv1a.h"
#include "app/motion/Clamp.h"
#include "app/motion/MotionEasing.h"
#include "app/motion/PhysicsMotion.h"
#include "app/motion/TimingCurve.h"
#include "app/motion/TransitionTiming.h"

namespace corvinelle::motion::TransitionChoreography {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double minSpan = 0.001;   // guards every division by a phase or a duration
constexpr double noLevel = 0.01;    // a peak or strength at or below this shows nothing

// Ambience background.
constexpr double ambienceMarginScale = 0.12;  // zoom-out margin over the offsets' need
constexpr double ambienceFadeDelay = 0.2;     // share of the exit before the background fades
constexpr double ambienceFadeEnergy = 0.35;
// Lens effects: the renderers' strengths never drop below these shares of the plate's fade.
constexpr double flareMinOpacity = 0.35;
constexpr double vignetteMinOpacity = 0.4;
constexpr double bokehMinOpacity = 0.35;
constexpr double leakMinOpacity = 0.35;
constexpr double sweepRampSecs = 0.8;
// Wind.
constexpr double windReferenceSide = 1080.0;  // amplitudes are points of this short edge
constexpr double windTurnPerUnit = 0.00035;   // radians of turn per canvas unit of sway
constexpr double windVignetteBreath = 0.028;
// Coverage.
constexpr double coverScaleTolerance = 0.999999;
constexpr double coverOffsetTolerance = 0.5;  // canvas units

enum class Phase { enter, hold, exit };

// The borders themselves belong to the hold: with a duration of 4, enter 1 and exit 1, both t = 1
// and t = 3 are hold. Enter is tested first, so it wins where the two phases overlap.
Phase phaseOf(const EnvelopeTime& c) {
    if (c.t < c.enter) return Phase::enter;
    if (c.t > c.duration - c.exit) return Phase::exit;
    return Phase::hold;
}

double enterProgress(const EnvelopeTime& c) { return clamped(c.t / std::max(c.enter, minSpan), 0.0, 1.0); }
double exitProgress(const EnvelopeTime& c) {
    return clamped((c.t - (c.duration - c.exit)) / std::max(c.exit, minSpan), 0.0, 1.0);
}
// When enter and exit fill the whole clip, the divisor falls back to minSpan instead of 0 or a
// negative length.
double holdProgress(const EnvelopeTime& c) {
    return clamped((c.t - c.enter) / std::max(c.duration - c.enter - c.exit, minSpan), 0.0, 1.0);
}
double clipProgress(const EnvelopeTime& c) { return clamped(c.t / std::max(c.duration, minSpan), 0.0, 1.0); }

double ss(double x) { return MotionEasing::smootherstep(x); }

// A canvas side as the coverage arithmetic reads it: at least 1, and 1 when it is no finite
// number (std::max(NaN, 1.0) would keep the NaN).
double coverSide(double side) { return std::isfinite(side) ? std::max(side, 1.0) : 1.0; }

// Evaluates each chosen mode at this instant and keeps the strongest level, not the sum, so
// combining modes does not stack their brightness. An empty set leaves the level at 0 but still
// writes seeds, focus and progress.
void applyBokehEnvelopes(LayerPose& pose, const EnvelopeTime& c, double focusX, double focusY,
                         std::string_view clipId, looks::BokehModeSet modes, std::uint64_t sweepSeed,
                         double gain) {
    const double u = clipProgress(c);
    pose.effectBokehSeed = looks::bokehSeed(clipId);
    pose.effectBokehSweepSeed = sweepSeed;
    pose.effectBokehFocusX = focusX;
    pose.effectBokehFocusY = focusY;
    pose.effectBokehProgress = u;

    const Phase phase = phaseOf(c);
    const double pE = enterProgress(c);
    // Runs from 1 down to 0 over the exit, the reverse of exitProgress, so it can scale a level
    // directly.
    const double pX = clamped((c.duration - c.t) / std::max(c.exit, minSpan), 0.0, 1.0);
    const double h = holdProgress(c);
    double level = 0.0;
    for (const looks::BokehMode mode : modes) {
        double v = 0.0;
        switch (mode) {
        case looks::BokehMode::subtle:
            // The sine is 0 at both ends of the hold, so the level meets the 0.48 of the ramps
            // without a jump.
            v = phase == Phase::enter  ? 0.48 * pE
                : phase == Phase::exit ? 0.48 * pX
                                       : 0.48 + 0.1 * std::sin(pi * h);
            break;
        case looks::BokehMode::sweep: {
            // A plateau with ramps of at most 0.8 s at both ends of the clip, in every phase.
            const double ramp = std::max(std::min(sweepRampSecs, 0.2 * c.duration), minSpan);
            // The smaller ramp wins: a 10 s clip rises over 0.8 s, a 2 s clip over 0.4 s, and both
            // hold 0.58 between the ramps.
            v = 0.58 * std::min(clamped(c.t / ramp, 0.0, 1.0), clamped((c.duration - c.t) / ramp, 0.0, 1.0));
            break;
        }
        case looks::BokehMode::sparkle:
            v = phase == Phase::enter  ? 0.48 * pE
                : phase == Phase::exit ? 0.48 * pX
                                       : 0.48 + 0.12 * std::sin(2.0 * pi * h);  // one full wave over the hold
            break;
        }
        level = std::max(level, v);
    }
    pose.effectBokeh = clamped(level * gain, 0.0, 1.0) * std::max(pose.opacity, bokehMinOpacity);
}

}  // namespace

// Writes the glow on both paths, so a value left in the pose does not survive past the entry or
// for a style without a peak.
void applyEntryGlow(LayerPose& pose, looks::EntryGlowStyle style, double t, double enter) {
    const double peak = looks::peakIntensity(style);
    if (peak > noLevel && t < enter && enter > minSpan) {
        // The power delays the crest of the half wave to about 60 % of the entry; the glow is 0 at
        // both ends, so it is gone when the hold begins.
        pose.entryGlow = peak * std::sin(pi * std::pow(clamped(t / enter, 0.0, 1.0), 1.35));
    } else {
        pose.entryGlow = 0.0;
    }
}

// Lets the background drift across the frame while it zooms out slightly, then fades it with the
// clip. The offsets come first because the least covering scale m is derived from them.
void applyAmbienceBackground(LayerPose& pose, const EnvelopeTime& c, std::string_view clipId,
                             const imaging::SizeD& canvas, double amp, double sign) {
    const double u = clipProgress(c);
    const double across = (u - 0.5) * 2.0;  // −1 ... 1 over the clip
    const double drift = 0.0015 + 0.0012 * amp;
    pose.bgTx = -sign * canvas.width * drift * across;
    pose.bgTy = canvas.height * drift * 0.35 * across * sign;
    pose.bgRotZ = 0.0;

    // With amp 1 and a sign of ±1 the offset is at most 0.27 % of the width, so m is at most
    // 1.1254. The designed scales of 2.12 and 2.03 then exceed it; m takes over only for much
    // larger drifts.
    const double m = ambienceCoverageMinScale(pose.bgTx, pose.bgTy, canvas, 1.0, ambienceMarginScale);
    const double s1 = std::max({2.08 + 0.04 * amp, ambienceHardFloorScale, m + 0.06});
    const double s2 = std::max({2.0 + 0.03 * amp, ambienceHardFloorScale, m});
    pose.bgScale = std::max({s1 + (s2 - s1) * u, m, ambienceHardFloorScale});
    pose.bgBlur = 2.2 + 1.4 * amp;

    double fade = 1.0;
    switch (phaseOf(c)) {
    case Phase::enter: fade = PhysicsMotion::reveal(c.t / std::max(c.enter, minSpan)); break;
    case Phase::exit: {
        // Exit progress without its upper limit; the fade starts after the first 20 % of the exit.
        const double q = (c.t - (c.duration - c.exit)) / std::max(c.exit, minSpan);
        // Rescales the remaining 80 % of the exit to start at 0: q = 0.6 becomes 0.5, and any q up
        // to 0.2 becomes 0, which holds the fade at its start.
        fade = 1.0 - PhysicsMotion::depart(std::max(0.0, (q - ambienceFadeDelay) / (1.0 - ambienceFadeDelay)),
                                           ambienceFadeEnergy);
        break;
    }
    case Phase::hold: break;
    }
    const double middle = 1.0 - 0.06 * std::abs(u - 0.5) * 2.0;  // 1 mid-clip, 0.94 at its ends
    pose.bgOpacity = (0.5 + 0.16 * amp) * fade * middle * pose.opacity;
    pose.bgGrayscale = usesGrayscaleAmbience(clipId);
}

// Sets only the fields of the effects that are switched on; the others keep what the pose already
// holds. Each level follows the phase, is multiplied by the energy's gain, limited to 0...1 and
// then scaled by the plate's opacity with a floor.
void applyLensEffectEnvelopes(LayerPose& pose, const EnvelopeTime& c, double focusX, double focusY, double sign,
                              std::string_view clipId, const looks::ClipLensEffects& effects, double energy) {
    if (!effects.any()) return;
    const double gain = effectGain(energy);
    const Phase phase = phaseOf(c);
    const double p = enterProgress(c);
    const double q = exitProgress(c);
    const double h = holdProgress(c);
    const double u = clipProgress(c);

    if (effects.flare) {
        const std::uint64_t seed = looks::bokehSeed(clipId);
        // Flare and bokeh take the same seed from the clip id, so the order of the two blocks does
        // not matter for this field.
        pose.effectBokehSeed = seed;
        const bool even = seed % 2 == 0;
        const double level = phase == Phase::enter  ? 0.48 * ss(p) + 0.3 * std::sin(pi * p) * 0.95
                             : phase == Phase::exit ? 0.48 * (1.0 - ss(q)) + 0.1 * std::sin(pi * q) * 0.85
                                                    : 0.48 + 0.12 * std::sin(pi * h);
        // Easing twice keeps the source near its start and end for longer and moves it faster
        // through the middle of the clip.
        const double travel = ss(ss(u));
        // The source crosses the frame from one side, chosen by the seed's parity.
        const double x0 = even ? 0.08 : 0.92;
        const double x1 = even ? 0.58 : 0.42;
        pose.effectFlareX = x0 + (x1 - x0) * travel;
        const double bits = static_cast<double>((seed >> 3) & 0xFFU);
        // Eight bits of the seed spread the starting height over 0.28...0.62. For bits of 51, y0
        // is 0.348; an even seed with sign 1 then ends at 0.448.
        const double y0 = clamped(0.28 + bits / 255.0 * 0.34, 0.22, 0.72);
        const double y1 = clamped(y0 + (even ? 0.1 : -0.1) * sign, 0.18, 0.78);
        pose.effectFlareY = y0 + (y1 - y0) * travel;
        // The flare loses strength as it travels, down to 78 % of its level at the end of the
        // path.
        pose.effectFlare =
            clamped(level * gain * (1.0 - 0.22 * travel), 0.0, 1.0) * std::max(pose.opacity, flareMinOpacity);
    }
    if (effects.vignette) {
        // The frame opens up while the clip arrives and closes again as it leaves.
        const double level = phase == Phase::enter  ? 0.72 - 0.24 * p
                             : phase == Phase::exit ? 0.48 + 0.18 * q
                                                    : 0.48 + 0.04 * std::sin(pi * h);
        pose.effectVignette = clamped(level * gain, 0.0, 1.0) * std::max(pose.opacity, vignetteMinOpacity);
        pose.effectVignetteWarm = !usesGrayscaleAmbience(clipId);  // warm goes with a coloured ambience
    }
    if (!effects.bokeh.empty()) {
        applyBokehEnvelopes(pose, c, focusX, focusY, clipId, effects.bokeh, effects.sweepSeed, gain);
    }
}

// Returns a factor that is largest at the clip's outer ends and settles for the hold, which makes
// the flights tilt more than the rest. Energy 0.6 gives 1.39 at the start, 0.70 through the hold
// and 1.39 again at the end.
double perspectiveTiltGain(const EnvelopeTime& c, double energy) {
    const double e = DynamicsProfile::clamp(energy);
    const double rest = 0.58 + (0.78 - 0.58) * e;
    const double peak = 1.15 + (1.55 - 1.15) * e;
    switch (phaseOf(c)) {
    case Phase::enter: return peak + (rest - peak) * map(TimingCurve::easeInEaseOut, enterProgress(c));
    case Phase::exit: return rest + (peak - rest) * map(TimingCurve::easeIn, exitProgress(c));
    case Phase::hold: break;
    }
    return rest;
}

// Adds the sway to the pose's offsets and turn instead of replacing them, so call it once per
// pose: a second call would double the shift while effectWindX and effectWindY record a single
// one.
void applyWindSway(LayerPose& pose, double t, std::string_view clipId, const imaging::SizeD& canvas,
                   looks::WindEffectStyle style, looks::WindDirection direction, double energy) {
    const double points = looks::amplitudePoints(style);
    if (style == looks::WindEffectStyle::none || !(points > noLevel)) return;

    const std::uint64_t key = looks::fnv1a64(clipId, looks::fnv1a64("wind|"));
    const looks::PeriodRange range = looks::periodRange(style);
    // The hash picks one of 1000 steps inside the style's range, so a clip keeps its period from
    // frame to frame. A remainder of 250 lies a quarter of the way from lower to upper.
    const double period =
        std::max(range.lower + (range.upper - range.lower) * static_cast<double>(key % 1000) / 1000.0, minSpan);
    // Every clip starts its sway at the same point of the wave; the half-speed term makes
    // successive swings unequal.
    const double phi = t / period * 2.0 * pi;
    // The weights add up to 1, which keeps the wave within ±1 and makes the amplitude a true limit
    // for the sway.
    const double wave = std::sin(phi) * 0.88 + std::sin(phi * 0.5 + 0.7) * 0.12;
    // Scaling by the short edge keeps the sway the same share of the picture at any size: 10
    // points at energy 0.5 are 10 units on 1920 x 1080 and 20 units on 3840 x 2160.
    const double amplitude = points * std::min(canvas.width, canvas.height) / windReferenceSide *
                             (0.85 + (1.15 - 0.85) * DynamicsProfile::clamp(energy));

    const looks::WindUnit unit = looks::unit(direction);
    // Dividing by the length makes a diagonal wind sway as far as a straight one; the lower limit
    // avoids a division by 0 for a zero direction.
    const double length = std::max(std::hypot(unit.x, unit.y), minSpan);
    const double dx = amplitude * wave * unit.x / length;
    const double dy = amplitude * wave * unit.y / length;
    pose.effectWindX = dx;
    pose.effectWindY = dy;
    pose.tx += dx;
    pose.ty += dy;
    // Only the horizontal part turns the layer: a dx of 20 units adds 0.007 radians, a purely
    // vertical wind adds none.
    pose.rotZ += dx * windTurnPerUnit;
    // The wind makes an existing vignette breathe but does not create one where there was none.
    if (pose.effectVignette > noLevel) {
        pose.effectVignette = clamped(pose.effectVignette + windVignetteBreath * wave, 0.0, 1.0);
    }
}

void applyLightLeakEnvelope(LayerPose& pose, const EnvelopeTime& c, looks::LightLeakStyle style, double energy) {
    if (style == looks::LightLeakStyle::none) return;
    const double peak = looks::peakOpacity(style);
    double level = 0.0;
    switch (phaseOf(c)) {
    case Phase::enter: level = peak * ss(enterProgress(c)); break;
    case Phase::exit: level = peak * (1.0 - ss(exitProgress(c))); break;
    case Phase::hold: level = peak * (0.92 + 0.08 * std::sin(pi * holdProgress(c))); break;
    }
    // A fully transparent plate still leaves 35 % of the leak, so the light does not vanish with
    // the picture.
    pose.effectLightLeak = clamped(level * effectGain(energy), 0.0, 1.0) * std::max(pose.opacity, leakMinOpacity);
}

// The parity of the clip id's hash decides, so the answer is the same in every frame, and the
// background and the vignette's warmth agree because both ask here.
bool usesGrayscaleAmbience(std::string_view clipId) { return looks::fnv1a64(clipId) % 2 == 0; }

// A picture enlarged by s about the centre overhangs each edge by (s - 1) / 2 of that side, so an
// offset needs s of at least 1 + 2 * offset / side. The needier axis decides: 96 units on a width
// of 1920 need 1.1, and a margin of 0.12 makes it 1.22.
double ambienceCoverageMinScale(double tx, double ty, const imaging::SizeD& canvas, double coverScale,
                                double zoomOutMargin) {
    const double need =
        1.0 + 2.0 * std::max(std::abs(tx) / coverSide(canvas.width), std::abs(ty) / coverSide(canvas.height));
    return std::max(coverScale, 0.01) * (need + std::max(zoomOutMargin, 0.0));
}

// Settles the scale first and then limits the offsets to the overhang that scale leaves, so the
// order of the two steps matters.
AmbienceCoverage resolvedAmbienceCoverage(double bgScale, double bgTx, double bgTy, const imaging::SizeD& canvas,
                                          double hardFloor) {
    // The preview and the export draw with the result mid-frame: a stray non-finite value must
    // still give a covering background, never a failure.
    const double tx0 = std::isfinite(bgTx) ? bgTx : 0.0;
    const double ty0 = std::isfinite(bgTy) ? bgTy : 0.0;
    const double wanted = std::isfinite(bgScale) ? bgScale : hardFloor;
    const double minScale = ambienceCoverageMinScale(tx0, ty0, canvas, 1.0, ambienceMarginScale);
    double scale = minScale;  // finite and above 1 whatever came in
    // Plain comparisons are false for NaN, so a NaN hardFloor is passed over and the covering
    // minimum stays.
    if (wanted > scale) scale = wanted;
    if (hardFloor > scale) scale = hardFloor;

    // The overhang per side: scale 2 on a width of 1920 allows 960 units either way.
    const double ax = (scale - 1.0) * 0.5 * coverSide(canvas.width);
    const double ay = (scale - 1.0) * 0.5 * coverSide(canvas.height);
    const AmbienceCoverage result{scale, clamped(tx0, -ax, ax), clamped(ty0, -ay, ay)};
    assert(ambienceCoversCanvas(result.scale, result.tx, result.ty, canvas) && "ambience coverage invariant failed");
    return result;
}

// The tolerances absorb rounding: at scale 1.1 and width 1920 the overhang is 96, so an offset of
// 96.4 still passes and 97 does not. A NaN scale or offset counts as not covering.
bool ambienceCoversCanvas(double scale, double tx, double ty, const imaging::SizeD& canvas) {
    if (!(scale >= coverScaleTolerance)) return false;
    return std::abs(tx) <= (scale - 1.0) * 0.5 * coverSide(canvas.width) + coverOffsetTolerance &&
           std::abs(ty) <= (scale - 1.0) * 0.5 * coverSide(canvas.height) + coverOffsetTolerance;
}

}  // namespace corvinelle::motion::TransitionChoreography
