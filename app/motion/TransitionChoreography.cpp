#include "app/motion/TransitionChoreography.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/motion/Clamp.h"
#include "app/motion/DeckPoses.h"
#include "app/motion/LookEnvelopes.h"
#include "app/motion/MotionEasing.h"
#include "app/motion/MotionPath.h"
#include "app/motion/PhysicsMotion.h"
#include "app/motion/TransitionTiming.h"

namespace corvinelle::motion::TransitionChoreography {

namespace {

constexpr double degrees = std::numbers::pi / 180.0;
constexpr double minSpan = 0.001;  // guards every division by a phase or a duration
constexpr std::int64_t minDeckStack = 3;

// The kind poses pick their branch with t >= duration − exit for the exit, so the instant
// duration − exit already leaves (with zero progress); the envelopes count it to the hold.
enum class Branch { enter, hold, exit };

// What every kind pose reads. p, q and h are the enter, exit and hold progress; h has no lower
// limit of its own (the resting hold limits it).
struct KindClock {
    double t, duration, enter, hold, exit;
    double width, height;
    double sign, amp, energy;  // energy limited to 0...1
    double focusX, focusY;
    Branch branch;
    double p, q, h;
};

KindClock kindClock(double t, double duration, const PhaseSplit& ph, const PoseRequest& r, double sign) {
    KindClock c{};
    c.t = t;
    c.duration = duration;
    c.enter = ph.enter;
    c.hold = ph.hold;
    c.exit = ph.exit;
    c.width = r.canvas.width;
    c.height = r.canvas.height;
    c.sign = sign;
    c.amp = amp(r.energy);
    c.energy = DynamicsProfile::clamp(r.energy);
    c.focusX = r.focusX;
    c.focusY = r.focusY;
    c.branch = t < ph.enter ? Branch::enter : t < duration - ph.exit ? Branch::hold : Branch::exit;
    c.p = clamped(t / std::max(ph.enter, minSpan), 0.0, 1.0);
    c.q = clamped((t - (duration - ph.exit)) / std::max(ph.exit, minSpan), 0.0, 1.0);
    c.h = std::min(1.0, (t - ph.enter) / std::max(ph.hold, minSpan));
    return c;
}

// Rest angles shared by every kind; each carries the clip's sign.
double restTilt(const KindClock& c) { return (1.5 + 1.5 * c.amp) * degrees * c.sign; }
double restPitch(const KindClock& c) { return -0.35 * c.sign * (1.2 + 1.2 * c.amp) * degrees; }
double restYaw(const KindClock& c) { return (2.0 + 1.8 * c.amp) * degrees * c.sign; }

// A field easing from `from` at the start of the arrival to `to` when it completes.
double eased(double from, double to, double arrival) { return to + (from - to) * (1.0 - arrival); }

// The rest pose, creeping slowly in one direction as the hold runs. Overwrites the place,
// opacity and blur; leaves every other field (the shadow among them) alone.
void applyRestingHold(LayerPose& pose, const KindClock& c, double baseScale = 1.0, double pitchScale = 1.0) {
    const double k = clamped(c.h, 0.0, 1.0);
    const double drift = 0.004 + 0.005 * c.amp;
    pose.opacity = 1.0;
    pose.scale = baseScale;
    pose.blur = 0.0;
    pose.tx = c.width * drift * k * c.sign;
    pose.ty = -c.sign * c.height * drift * 0.35 * k;
    pose.rotX = restPitch(c) * pitchScale + (0.4 + 0.35 * c.amp) * degrees * pitchScale * k;
    pose.rotY = restYaw(c) + (0.55 + 0.45 * c.amp) * degrees * c.sign * k;
    pose.rotZ = restTilt(c) + (0.35 + 0.35 * c.amp) * degrees * c.sign * k;
}

// Every kind's exit starts from its hold pose (h is 1 throughout the exit when the phases fill
// the duration) and fades out; the kind then adds its deltas.
void beginExit(LayerPose& pose, const KindClock& c) {
    pose.opacity = 1.0 - PhysicsMotion::conceal(c.q);
}

LayerPose crossfadeDepth(const KindClock& c) {
    const double A = c.amp, s = c.sign, H = c.height;
    const double K = 0.05 + 0.06 * A;
    const double D = 0.06 + 0.06 * A;
    LayerPose pose;
    if (c.branch == Branch::enter) {
        const double a = PhysicsMotion::arrive(c.p, 0.55 * c.energy);
        pose.opacity = PhysicsMotion::reveal(c.p);
        pose.scale = 1.0 - K * (1.0 - a);
        pose.tx = 0.0;
        pose.ty = (1.0 - a) * H * D * 0.45;
        pose.rotX = eased(-(10.0 + 6.0 * A) * degrees, restPitch(c), a);
        pose.rotY = eased((8.0 + 5.0 * A) * degrees * s, restYaw(c), a);
        pose.rotZ = eased((5.0 + 8.0 * A) * degrees * s, restTilt(c), a);
        pose.blur = 0.0;
        return pose;
    }
    applyRestingHold(pose, c);
    if (c.branch == Branch::hold) return pose;
    const double d = PhysicsMotion::depart(c.q, 0.7 * c.energy);
    beginExit(pose, c);
    pose.scale += K * d;
    pose.ty -= d * H * D * 0.3;
    pose.rotX += (7.0 + 4.0 * A) * degrees * d;
    pose.rotY -= (6.0 + 4.0 * A) * degrees * d * s;
    pose.rotZ -= (5.0 + 8.0 * A) * degrees * 0.75 * d * s;
    pose.blur = (4.0 + 3.0 * A) * d;  // set: the hold is sharp
    return pose;
}

LayerPose deckFlip(const KindClock& c) {
    const double A = c.amp, s = c.sign, W = c.width, H = c.height;
    const double shadow = 0.05 + 0.03 * A;
    constexpr double pitchScale = 0.55;  // a flipped card tips less
    LayerPose pose;
    if (c.branch == Branch::enter) {
        const double a = PhysicsMotion::arrive(c.p, c.energy);
        pose.opacity = PhysicsMotion::reveal(c.p);
        pose.scale = 0.8 + 0.2 * a;
        pose.tx = (1.0 - a) * W * (0.08 + 0.1 * A) * s;
        pose.ty = -(0.1 + 0.1 * A) * (1.0 - a) * H;
        pose.rotX = eased((5.0 + 3.0 * A) * degrees, pitchScale * restPitch(c), a);
        pose.rotY = eased((12.0 + 7.0 * A) * degrees * s, restYaw(c), a);
        pose.rotZ = eased((10.0 + 12.0 * A) * degrees * s, restTilt(c), a);
        pose.shadow = shadow * a;
        return pose;
    }
    applyRestingHold(pose, c, 1.0, pitchScale);
    pose.shadow = shadow;
    if (c.branch == Branch::hold) return pose;
    const double d = PhysicsMotion::depart(c.q, c.energy);
    beginExit(pose, c);
    pose.scale += (0.05 + 0.05 * A) * d;
    pose.tx -= d * W * (0.08 + 0.1 * A) * 0.85 * s;
    pose.ty -= d * H * (0.1 + 0.1 * A) * 0.5;
    pose.rotX -= (4.0 + 3.0 * A) * degrees * d;
    pose.rotY -= (10.0 + 6.0 * A) * degrees * d * s;
    pose.rotZ -= (10.0 + 12.0 * A) * degrees * 0.9 * d * s;
    pose.shadow = shadow * (1.0 - d);  // set: the shadow leaves with the card
    return pose;
}

LayerPose slideRotate(const KindClock& c) {
    const double A = c.amp, s = c.sign, W = c.width, H = c.height;
    const double S0 = 0.88 - 0.04 * A;
    const double F = 0.02 + 0.03 * A;
    LayerPose pose;
    if (c.branch == Branch::enter) {
        const double a = PhysicsMotion::arrive(c.p, c.energy);
        pose.opacity = PhysicsMotion::reveal(c.p);
        pose.scale = S0 + (1.0 - S0) * a;
        pose.tx = (1.0 - a) * W * (0.28 + 0.16 * A) * s;
        pose.ty = -MotionPath::arc(a) * H * (0.04 + 0.04 * A);
        pose.rotX = eased(-(6.0 + 4.0 * A) * degrees, restPitch(c), a);
        pose.rotY = eased((9.0 + 5.0 * A) * degrees * s, restYaw(c), a);
        pose.rotZ = eased((10.0 + 8.0 * A) * degrees * s, restTilt(c), a);
        return pose;
    }
    applyRestingHold(pose, c);
    // The image drifts so that its focus point moves towards the centre of the frame.
    const double f = MotionEasing::smootherstep(c.h);
    pose.tx += (0.5 - c.focusX) * W * F * f;
    pose.ty += (c.focusY - 0.5) * H * F * 0.75 * f;
    if (c.branch == Branch::hold) return pose;
    const double d = PhysicsMotion::depart(c.q, c.energy);
    beginExit(pose, c);
    pose.scale += (0.04 + 0.06 * A) * d;
    pose.tx -= d * W * (0.16 + 0.18 * A) * s;
    pose.ty += MotionPath::arc(std::min(1.0, d)) * H * (0.05 + 0.05 * A);
    pose.rotX += (5.0 + 3.0 * A) * degrees * d;
    pose.rotY -= (8.0 + 5.0 * A) * degrees * d * s;
    pose.rotZ -= (14.0 + 14.0 * A) * degrees * d * s;
    return pose;
}

LayerPose zoomBurst(const KindClock& c) {
    const double A = c.amp, s = c.sign, W = c.width, H = c.height;
    const double S0 = 0.72 - 0.08 * A;
    const double M = 0.08 + 0.08 * A;
    LayerPose pose;
    if (c.branch == Branch::enter) {
        const double a = PhysicsMotion::arrive(c.p, c.energy);
        pose.opacity = PhysicsMotion::reveal(c.p);
        pose.scale = S0 + (1.0 - S0) * a;
        pose.tx = -s * (1.0 - a) * W * M;
        pose.ty = (1.0 - a) * H * M * 0.35 * s;
        pose.rotX = eased(-(9.0 + 5.0 * A) * degrees, restPitch(c), a);
        pose.rotY = eased(-(8.0 + 5.0 * A) * degrees * s, restYaw(c), a);
        pose.rotZ = eased((12.0 + 12.0 * A) * degrees * s, restTilt(c), a);
        pose.blur = 0.0;
        return pose;
    }
    applyRestingHold(pose, c);
    if (c.branch == Branch::hold) return pose;
    const double d = PhysicsMotion::depart(c.q, c.energy);
    beginExit(pose, c);
    pose.scale += (0.08 + 0.1 * A) * d;
    pose.tx += d * W * M * 0.9 * s;
    pose.ty -= d * H * M * 0.28 * s;
    pose.rotX += (7.0 + 4.0 * A) * degrees * d;
    pose.rotY += (7.0 + 4.0 * A) * degrees * d * s;
    pose.rotZ -= (12.0 + 12.0 * A) * degrees * 0.8 * d * s;
    pose.blur = 0.0;
    return pose;
}

LayerPose kenBurnsSubject(const KindClock& c) {
    const double A = c.amp, s = c.sign, W = c.width, H = c.height;
    const double S0 = 0.82 - 0.06 * A;
    const double M = 0.1 + 0.08 * A;
    LayerPose pose;
    if (c.branch == Branch::enter) {
        const double a = PhysicsMotion::arrive(c.p, c.energy);
        pose.opacity = PhysicsMotion::reveal(c.p);
        pose.scale = S0 + (1.0 - S0) * a;
        pose.tx = (1.0 - a) * W * M * s;
        pose.ty = -s * (1.0 - a) * H * M * 0.28 * MotionPath::arc(a);
        pose.rotX = eased(restPitch(c) - (8.0 + 5.0 * A) * degrees, restPitch(c), a);
        pose.rotY = eased(restYaw(c) + (9.0 + 6.0 * A) * degrees * s, restYaw(c), a);
        pose.rotZ = eased((8.0 + 10.0 * A) * degrees * s, restTilt(c), a);
        return pose;
    }
    // The slow push-in runs over hold and exit together, so it continues while the clip leaves.
    const double travel = MotionEasing::cinematicTravel(
        std::max(0.0, clamped((c.t - c.enter) / std::max(c.hold + c.exit, minSpan), 0.0, 1.0)), c.energy);
    applyRestingHold(pose, c, 1.0 + (0.025 + 0.05 * A) * travel);
    if (c.branch == Branch::hold) return pose;
    const double d = PhysicsMotion::depart(c.q, c.energy);
    beginExit(pose, c);
    pose.scale += (0.03 + 0.05 * A) * d;
    pose.tx -= d * W * M * 0.75 * s;
    pose.ty += d * H * M * 0.22 * s;
    pose.rotX += (6.0 + 4.0 * A) * degrees * d;
    pose.rotY -= (7.0 + 5.0 * A) * degrees * d * s;
    pose.rotZ -= (8.0 + 10.0 * A) * degrees * 0.9 * d * s;
    return pose;
}

LayerPose kindPose(TransitionKind kind, const KindClock& c) {
    switch (kind) {
    case TransitionKind::crossfadeDepth: return crossfadeDepth(c);
    case TransitionKind::deckFlip: return deckFlip(c);
    case TransitionKind::slideRotateBounce: return slideRotate(c);
    case TransitionKind::zoomBurst: return zoomBurst(c);
    case TransitionKind::kenBurnsSubject:
    case TransitionKind::deckOfCards:  // posed by the deck model before this is reached
    case TransitionKind::other: break;
    }
    return kenBurnsSubject(c);
}

}  // namespace

LayerPose pose(const PoseRequest& r) {
    // NaN would pass through every limit below; the callers pass finite lengths, so a NaN is
    // taken as the shortest clip.
    const double duration = std::isnan(r.duration) ? minSpan : r.duration;
    const TransitionKind kind = kindOf(r.kind);
    const PhaseSplit ph = phases(kind, duration);
    const double t = clamped(r.localTime, 0.0, std::max(duration, minSpan));

    if (kind == TransitionKind::deckOfCards) {
        // A deck card is the deck model's alone: no look step applies to it.
        return deck::pose(t, duration, r.deckStackIndex, std::max(r.deckStackCount, minDeckStack), r.canvas,
                          r.deckLeadClipId.value_or(r.clipId));
    }

    const double sign = MotionPath::sign(r.clipId);
    const KindClock clock = kindClock(t, duration, ph, r, sign);
    LayerPose p = kindPose(kind, clock);

    // The order matters: ambience, lens effects and leak read the kind pose's opacity; the tilt
    // gain scales the kind pose's rotations only; wind adds to the offsets, the turn and the
    // vignette set before it.
    const EnvelopeTime time{t, duration, ph.enter, ph.exit};
    applyEntryGlow(p, r.entryGlow, t, ph.enter);
    applyAmbienceBackground(p, time, r.clipId, r.canvas, clock.amp, sign);
    applyLensEffectEnvelopes(p, time, r.focusX, r.focusY, sign, r.clipId, r.lensEffects, r.energy);
    const double gain = perspectiveTiltGain(time, clock.energy);
    p.rotX *= gain;
    p.rotY *= gain;
    applyWindSway(p, t, r.clipId, r.canvas, r.wind, r.windDirection, r.energy);
    applyLightLeakEnvelope(p, time, r.lightLeak, r.energy);
    return p;
}

}  // namespace corvinelle::motion::TransitionChoreography
