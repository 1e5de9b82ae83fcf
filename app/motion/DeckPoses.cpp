#include "app/motion/DeckPoses.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/motion/Clamp.h"
#include "app/motion/DeckDepth.h"
#include "app/motion/DeckSound.h"
#include "app/motion/DeckTiming.h"
#include "app/motion/TimingCurve.h"

namespace corvinelle::motion::deck {

namespace {

constexpr double degrees = std::numbers::pi / 180.0;
constexpr double minSecs = 0.001;
constexpr double noEffect = 0.001;  // a drift amount at or below this changes nothing

constexpr double pileScalePerDepth = 0.035;
constexpr double alignedScale = 1.3185;
constexpr double alignedShadow = 0.18;
constexpr double restShadowBase = 0.2;
constexpr double restShadowSpan = 0.22;       // added from the front card to the deepest
constexpr double gatherShadowShare = 0.45;    // of the rest shadow, before the spread's share
constexpr double flightSpreadDelay = 0.1;     // share of a flight before the pile fans out
constexpr double idleFadeInSecs = 0.4;        // the idle drift fades in after landing
constexpr double idleDepthFalloff = 0.14;     // weaker drift per depth, up to depth 3
constexpr double idleMaxFalloffDepth = 3.0;
constexpr double idleBreathPeriodSecs = 5.2;
constexpr double idleBreathLift = 0.00048;    // canvas heights
constexpr double idleBreathTwistDeg = 0.07;
constexpr double idleBreathScale = 0.00105;
constexpr double presentAlignDrift = 0.28;    // drift amount at the start of the align beat
constexpr double presentAlignDriftGain = 0.42;
constexpr double presentDwellDrift = 0.72;
constexpr double presentDwellDriftGain = 0.22;
constexpr double presentDriftCapSecs = 6.0;
constexpr double presentDriftScaleShare = 0.55;
constexpr double presentDriftLiftShare = 0.65;
constexpr double presentDriftTwistShare = 0.35;
constexpr double launchSlotLocalSecs = 4.0;   // the launch pose is taken at this slot-local time
constexpr double packSettleDrift = 0.72;
constexpr double packSettleDriftGain = 0.2;

double eio(double x) { return map(TimingCurve::easeInEaseOut, x); }
double ein(double x) { return map(TimingCurve::easeIn, x); }
double eout(double x) { return map(TimingCurve::easeOut, x); }
double lerp(double a, double b, double x) { return a + (b - a) * x; }
double unit(double x) { return std::isnan(x) ? 0.0 : clamped(x, 0.0, 1.0); }

// What every builder needs to know about the group.
struct Deck {
    std::int64_t n;
    imaging::SizeD canvas;
    double fan;
    double w() const { return canvas.width; }
    double h() const { return canvas.height; }
    PoseTuple rest(double d) const { return restPose(d, n, canvas, fan); }
    PoseTuple gather(double d) const { return gatherPose(d, n, canvas, fan); }
};

void setFull(LayerPose& p, const PoseTuple& t) {
    p.scale = t.scale;
    p.rotZ = t.rotZ;
    p.tx = t.tx;
    p.ty = t.ty;
    p.shadow = t.shadow;
    p.opacity = t.opacity;
    p.blur = t.blur;
    p.contentDim = t.dim;
}

PoseTuple lerp(const PoseTuple& a, const PoseTuple& b, double x) {
    return {lerp(a.scale, b.scale, x),   lerp(a.rotZ, b.rotZ, x),       lerp(a.tx, b.tx, x),
            lerp(a.ty, b.ty, x),         lerp(a.shadow, b.shadow, x),   lerp(a.opacity, b.opacity, x),
            lerp(a.blur, b.blur, x),     lerp(a.dim, b.dim, x)};
}

// Grows from enterFromScale and comes down from enterFromLift above its place, fading in on the
// ease-out curve; spreads from the gathered pile to the fan only after the first tenth.
void applyEnterFlight(LayerPose& p, const Deck& deck, double progress, double depth) {
    const double c = unit(progress);
    const double e = eio(c);
    const double z = eio((c - flightSpreadDelay) / (1.0 - flightSpreadDelay));
    const double x = eout(c);
    const PoseTuple g = deck.gather(depth);
    const PoseTuple r = deck.rest(depth);
    const double k = enterFromScale + (1.0 - enterFromScale) * e;
    p.scale = lerp(g.scale, r.scale, z) * k;
    p.rotZ = lerp(g.rotZ, r.rotZ, z);
    p.tx = lerp(g.tx, r.tx, z) * k;
    p.ty = lerp(g.ty, r.ty, z) * k + enterFromLift * deck.h() * (1.0 - e);
    p.shadow = lerp(g.shadow, r.shadow, z) * x;
    p.opacity = lerp(g.opacity, r.opacity, z) * x;
    p.blur = lerp(g.blur, r.blur, z);
    p.contentDim = lerp(g.dim, r.dim, z);
}

// A slow creep plus a breathing wave, weaker for deeper cards.
void applyIdleDrift(LayerPose& p, const Deck& deck, double t, double depth, double amount) {
    const double b = (1.0 - idleDepthFalloff * std::min(depth, idleMaxFalloffDepth)) * unit(amount);
    if (b <= noEffect) return;
    const double slant = fanSlantSign(deck.fan);
    const double g = std::min(std::max(0.0, t), enterIdleDriftCapSecs) * b;
    p.ty -= enterIdleLiftPerSec * deck.h() * g;
    p.rotZ += enterIdleTwistDegPerSec * degrees * g * slant;
    p.scale *= 1.0 + enterIdleBreathPerSec * g;
    const double wave = std::sin(std::max(0.0, t) * 2.0 * std::numbers::pi / idleBreathPeriodSecs);
    p.ty -= idleBreathLift * deck.h() * wave * b;
    p.rotZ += idleBreathTwistDeg * degrees * wave * b * slant;
    p.scale *= 1.0 + idleBreathScale * wave * b;
}

void applyEnterPose(LayerPose& p, const Deck& deck, double t, const EnterCardTiming& timing, double depth) {
    if (t < timing.start) {
        applyEnterFlight(p, deck, 0.0, depth);  // not yet started: transparent
    } else if (t < timing.start + timing.flight) {
        applyEnterFlight(p, deck, (t - timing.start) / std::max(timing.flight, minSecs), depth);
    } else {
        setFull(p, deck.rest(depth));
        applyIdleDrift(p, deck, t, depth, eio(std::max(0.0, t - timing.start - timing.flight) / idleFadeInSecs));
    }
}

void applyPresentDrift(LayerPose& p, const Deck& deck, double slotLocal, double amount) {
    const double g = unit(amount);
    if (g <= noEffect) return;
    const double l = std::min(std::max(0.0, slotLocal), presentDriftCapSecs) * g;
    p.scale *= 1.0 + presentContinueScale * presentDriftScaleShare * g + presentContinueScalePerSec * l;
    p.ty -= deck.h() * (presentContinueLift * presentDriftLiftShare * g + presentContinueLiftPerSec * l);
    p.rotZ += (presentContinueTwistDeg * presentDriftTwistShare + presentContinueTwistDegPerSec * l) * degrees * g *
              presentAdvanceSign(deck.fan);
}

// The presented card in its align or dwell beat: the move reaches presentAlignCap of the way by
// the end of the align beat and presentDwellCap by the end of the dwell; the turn lags behind
// during the align and catches up during the dwell.
void applyPresent(LayerPose& p, const Deck& deck, const Beat& beat, double slotLocal) {
    const PoseTuple r = deck.rest(0.0);
    const ShortPoseTuple aligned = alignedPose();
    const double j = eio(beat.u);
    const double rotAtAlignEnd = presentAlignCap * presentRotLag;
    double f = presentAlignCap * j;
    double turn = rotAtAlignEnd * j;
    double drift = presentAlignDrift + presentAlignDriftGain * j;
    if (beat.kind != Beat::Kind::align) {
        f = presentAlignCap + (presentDwellCap - presentAlignCap) * j;
        turn = rotAtAlignEnd + (presentDwellCap - rotAtAlignEnd) * j;
        drift = presentDwellDrift + presentDwellDriftGain * j;
    }
    const double tip = presentAdvanceTipDeg * degrees * presentAdvanceSign(deck.fan);
    p.scale = lerp(r.scale, aligned.scale, f);
    p.rotZ = lerp(r.rotZ, tip, turn);
    p.tx = lerp(r.tx, aligned.tx, f);
    p.ty = lerp(r.ty, aligned.ty, f);
    p.shadow = lerp(r.shadow, aligned.shadow, f);
    const double q = std::min(1.0, f / presentAlignCap);
    p.opacity = lerp(r.opacity, 1.0, q);
    p.blur = r.blur * (1.0 - q);
    p.contentDim = r.dim * (1.0 - q);
    applyPresentDrift(p, deck, slotLocal, drift);
}

// Where a card is when its exit beat starts. The front card's rest pose does not depend on the
// stack count, so neither does this.
ShortPoseTuple presentLaunchPose(const Deck& deck) {
    LayerPose p{};
    applyPresent(p, deck, Beat::dwell(1.0), launchSlotLocalSecs);
    return {p.scale, p.rotZ, p.tx, p.ty, p.shadow};
}

// Accelerates away along the ease-in curve while fading linearly.
void applyFlyOff(LayerPose& p, const Deck& deck, double progress) {
    const double q = unit(progress);
    const double a = ein(q);
    const ShortPoseTuple l = presentLaunchPose(deck);
    p.scale = l.scale * (1.0 - exitScaleDown * a);
    p.rotZ = l.rotZ + exitSpinDeg * degrees * exitSpinSign(deck.fan) * a;
    p.tx = l.tx + exitSideways * deck.w() * exitSideSign(deck.fan) * a;
    p.ty = l.ty - exitBackLift * deck.h() * a;
    p.shadow = l.shadow * (1.0 - q);
    p.opacity = 1.0 - q;
    p.blur = 0.0;
    p.contentDim = 0.0;
}

void applyDeparted(LayerPose& p, const Deck& deck) { applyFlyOff(p, deck, 1.0); }

// Card i waiting behind the presented card moves up one place as the pile settles.
void applyPackSettle(LayerPose& p, const Deck& deck, std::int64_t i, std::int64_t front, double settle, double t) {
    const double d = static_cast<double>(detail::depth(i, front, deck.n));
    const double target = std::max(0.0, d - 1.0);
    const double v = packFollowProgress(settle, d);
    setFull(p, lerp(deck.rest(d), deck.rest(target), v));
    applyIdleDrift(p, deck, t, target, packSettleDrift + packSettleDriftGain * v);
}

}  // namespace

PoseTuple restPose(double depth, std::int64_t stackCount, const imaging::SizeD& canvas, double fanSign) {
    const double n = static_cast<double>(detail::stackOf(stackCount));
    const double d = std::isnan(depth) ? 0.0 : std::max(0.0, depth);
    const double m = std::max(n - 1.0, 1.0);
    const double u = fanUnit(fanSign);
    PoseTuple t;
    t.scale = 1.0 - pileScalePerDepth * d;
    t.rotZ = (pileFanBaseDeg + pileFanStepDeg * d) * degrees * fanSlantSign(fanSign);  // the front card too
    t.tx = pileStepX * canvas.width * d * u;
    t.ty = pileStepY * canvas.height * d;
    t.shadow = restShadowBase + restShadowSpan * d / m;
    t.opacity = 1.0;
    t.blur = pileBlurPerDepth * d;
    t.dim = std::min(pileDimMax, pileDimPerDepth * d);
    return t;
}

PoseTuple gatherPose(double depth, std::int64_t stackCount, const imaging::SizeD& canvas, double fanSign) {
    const double k = clamped(enterGatherSpread, 0.0, 1.0);
    const PoseTuple r = restPose(depth, stackCount, canvas, fanSign);
    PoseTuple t;
    t.scale = 1.0 - (1.0 - r.scale) * k;
    t.rotZ = r.rotZ * k;
    t.tx = r.tx * k;
    t.ty = r.ty * k;
    t.shadow = r.shadow * (gatherShadowShare + (1.0 - gatherShadowShare) * k);
    t.opacity = 1.0;
    t.blur = 0.0;
    t.dim = 0.0;
    return t;
}

ShortPoseTuple alignedPose() { return {alignedScale, 0.0, 0.0, 0.0, alignedShadow}; }

FramingPeaks framingPeaks(std::int64_t stackCount, const imaging::SizeD& canvas, double fanSign) {
    const std::int64_t n = detail::stackOf(stackCount);
    const PoseTuple r = restPose(static_cast<double>(n - 1), n, canvas, fanSign);
    return {std::fabs(r.rotZ), std::max(alignedScale, 1.0), std::fabs(r.tx), std::fabs(r.ty)};
}

ShadowStyle shadowStyle(double strength) {
    const double s = unit(strength);
    return {static_cast<float>(std::min(0.55, 0.18 + 0.55 * s)), 10.0 + 18.0 * s, -8.0 - 10.0 * s};
}

LayerPose pose(double localTime, double duration, std::int64_t stackIndex, std::int64_t stackCount,
               const imaging::SizeD& canvas, std::string_view leadClipId) {
    const std::int64_t n = detail::stackOf(stackCount);
    const std::int64_t i = detail::cardOf(stackIndex, n);
    const Deck deck{n, canvas, fanSign(leadClipId)};
    const double d = detail::secs(duration);
    const PhaseBudget budget = phaseBudget(d, n);
    const double t = clamped(detail::secs(localTime), 0.0, std::max(d, minSecs));
    const PhaseAt at = phase(t, d, n);

    // Neutral: opacity 1; glow, blur, dim, wash, effect strengths and wind 0; no background.
    LayerPose p{};
    switch (at.phase) {
    case Phase::enter: {
        const double approach = enterSegments(std::max(budget.enter, minSecs), n).approach;
        applyEnterPose(p, deck, t, detail::landingEnterTiming(i, n, approach), static_cast<double>(i));
        break;
    }
    case Phase::cycle: {
        const SlotClock clock = slotClock(at.deckT, d, n);
        if (i < clock.slot) {
            applyDeparted(p, deck);
        } else if (i > clock.slot) {
            applyPackSettle(p, deck, i, clock.slot, packSettleProgress(clock.beat), t);
        } else if (clock.beat.kind == Beat::Kind::exit) {
            applyFlyOff(p, deck, clock.beat.u);
        } else {
            applyPresent(p, deck, clock.beat, clock.slotLocal);
        }
        break;
    }
    case Phase::exit: applyDeparted(p, deck); break;
    }
    p.zOrder = layerZ(i, t, d, n);
    applyAmbienceContribution(p, i, t, d, n, canvas);
    return p;
}

}  // namespace corvinelle::motion::deck
