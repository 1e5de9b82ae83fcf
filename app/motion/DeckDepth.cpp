/*
 * Turns a local time into each card's depth in the pile and its layer's z. stackDepth() and
 * layerZ() ask phase() where the group stands and, in the cycle, slotClock() which card is
 * presented. Cards before that slot are gone; cards after it wait and follow through
 * packSettleProgress() and packFollowProgress(). layerZ() builds on stackDepth(), so a card's z
 * rises as its depth shrinks.
 */
#include "app/motion/DeckDepth.h"

#include <algorithm>
#include <cmath>

#include "app/motion/Clamp.h"
#include "app/motion/TimingCurve.h"

namespace corvinelle::motion::deck {

namespace {
constexpr double maxFollowDelay = 0.65;
constexpr double presentedAlignDepth = 0.15;  // the presented card comes forward from just behind the front
constexpr double enterZBase = 120.0;
constexpr double enterZPerPlace = 18.0;
constexpr double cycleZBase = 200.0;
constexpr double cycleZPerPlace = 24.0;
constexpr double thrownZLift = 56.0;  // a card being thrown lies above the presented position
constexpr double goneZ = 8.0;

double eio(double x) { return map(TimingCurve::easeInEaseOut, x); }
}  // namespace

namespace detail {

std::int64_t depth(std::int64_t i, std::int64_t front, std::int64_t n) {
    if (i < front) return n;
    return i - front;
}

// Card 3 behind front 0 goes from depth 3 to 2, the depth it has once card 1 is presented, so the
// change of slot causes no jump.
double settledDepth(std::int64_t i, std::int64_t front, std::int64_t n, double settle) {
    const double from = static_cast<double>(depth(i, front, n));
    const double to = std::max(0.0, from - 1.0);
    return from + (to - from) * packFollowProgress(settle, from);
}

}  // namespace detail

double packSettleProgress(const Beat& beat) {
    if (beat.kind != Beat::Kind::exit) return 0.0;
    const double start = clamped(packSettleExitStartU, 0.0, 0.95);
    // Keeps finish at least 0.05 past start, so the division below never meets zero.
    const double finish = std::max(packSettleExitFinishU, start + 0.05);
    return beat.u > start ? std::min(1.0, (beat.u - start) / (finish - start)) : 0.0;
}

double packFollowProgress(double settle, double depthFromFront) {
    // clamped() lets NaN through, so it is replaced first.
    const double s = std::isnan(settle) ? 0.0 : clamped(settle, 0.0, 1.0);
    const double d = std::isnan(depthFromFront) ? 0.0 : depthFromFront;
    // At depth 3 the delay is 0.18 * 2 = 0.36, so settle 0.68 gives (0.68 - 0.36) / 0.64 = 0.5
    // before easing. The cap leaves each card at least 0.35 of the settle to move in.
    const double delay = std::min(packFollowDepthDelay * std::max(0.0, d - 1.0), maxFollowDelay);
    if (s <= delay) return 0.0;
    return eio(clamped((s - delay) / std::max(0.001, 1.0 - delay), 0.0, 1.0));
}

double stackDepth(std::int64_t stackIndex, double localTime, double duration, std::int64_t stackCount) {
    const std::int64_t n = detail::stackOf(stackCount);
    const std::int64_t i = detail::cardOf(stackIndex, n);
    const PhaseAt at = phase(localTime, duration, n);
    switch (at.phase) {
    case Phase::enter: return static_cast<double>(i);  // the entering pile is ordered by index
    case Phase::exit: return static_cast<double>(n);
    case Phase::cycle: break;
    }
    const SlotClock clock = slotClock(at.deckT, duration, n);
    if (i < clock.slot) return static_cast<double>(n);
    if (i > clock.slot) return detail::settledDepth(i, clock.slot, n, packSettleProgress(clock.beat));
    switch (clock.beat.kind) {
    case Beat::Kind::align: return (1.0 - eio(clock.beat.u)) * presentedAlignDepth;
    case Beat::Kind::dwell: return 0.0;
    case Beat::Kind::exit: return clock.beat.u < exitClearU ? 0.0 : static_cast<double>(n);
    }
    return 0.0;
}

double layerZ(std::int64_t stackIndex, double localTime, double duration, std::int64_t stackCount) {
    const std::int64_t n = detail::stackOf(stackCount);
    const std::int64_t i = detail::cardOf(stackIndex, n);
    const double nd = static_cast<double>(n);
    // With n = 4 the front card has place 4, the deepest waiting card 1 and a thrown card 0.
    const double place = nd - std::min(stackDepth(i, localTime, duration, n), nd);
    const PhaseAt at = phase(localTime, duration, n);
    switch (at.phase) {
    case Phase::enter: return enterZBase + enterZPerPlace * place;
    case Phase::exit: return goneZ;
    case Phase::cycle: break;
    }
    const SlotClock clock = slotClock(at.deckT, duration, n);
    if (i < clock.slot) return goneZ;
    // The card being thrown keeps depth 0 until exitClearU, so the lift is what holds it above the
    // card moving up: with n = 4 it lies at 352, the follower at no more than 296.
    if (i == clock.slot && clock.beat.kind == Beat::Kind::exit) {
        return clock.beat.u < exitClearU ? cycleZBase + cycleZPerPlace * nd + thrownZLift : goneZ;
    }
    return cycleZBase + cycleZPerPlace * place;
}

}  // namespace corvinelle::motion::deck
