/*
 * Divides a deck window into enter, cycle and exit phases, and the cycle into slots with an align,
 * dwell and exit beat. phaseBudget is the base: phase uses it to turn local time into deckT, and
 * slotClock uses it to turn deckT into a card and a beat, so both must be given the same duration
 * and stack count. The entering flights are timed separately, from the approach that enterSegments
 * derives from the enter phase. The functions keep no state.
 */
#include "app/motion/DeckTiming.h"

#include <algorithm>
#include <cmath>

#include "app/motion/Clamp.h"
#include "app/motion/DeckOfCardsSettings.h"
#include "app/motion/MotionPath.h"

namespace corvinelle::motion::deck {

namespace {
constexpr double minStillSecs = 1.5;
constexpr double maxStillSecs = 20.0;
constexpr double maxShareOfStills = 0.95;
constexpr double minExitSecs = 0.05;  // how much the exit phase keeps beyond the shortest cycle's 1.08 s
constexpr double minDurationSecs = 0.001;
constexpr double minFlightSecs = 0.12;
constexpr double minStaggerSecs = 0.04;
constexpr double minArriveSecs = 0.14;
constexpr double maxFanSettleShare = 0.22;
constexpr double minSwitchSecs = 0.1;
constexpr double minBeatSecs = 0.05;
constexpr double cycleEndMarginSecs = 0.000001;  // keeps deckT, and so the slot, below the cycle's end
constexpr double landingMarginSecs = 1e-9;
}  // namespace

namespace detail {

std::int64_t stackOf(std::int64_t stackCount) { return DeckOfCardsSettings::clampStack(stackCount); }

// n must be at least 1, since std::clamp is undefined when its upper bound is below the lower;
// pass a count that went through stackOf.
std::int64_t cardOf(std::int64_t stackIndex, std::int64_t n) { return std::clamp<std::int64_t>(stackIndex, 0, n - 1); }

// NaN is caught first because it fails every comparison and so could slip through a plain range
// limit.
double secs(double t) { return std::isnan(t) ? 0.0 : clamped(t, -maxSecs, maxSecs); }

}  // namespace detail

using detail::secs;
using detail::stackOf;

double minCycleDuration(std::int64_t stackCount) { return static_cast<double>(stackOf(stackCount)) * slotSecs; }

double cycleDuration(std::int64_t stackCount) { return minCycleDuration(stackCount); }

double windowDuration(std::int64_t stackCount, double stillDuration) {
    const double n = static_cast<double>(stackOf(stackCount));
    const double still = std::isnan(stillDuration) ? minStillSecs : clamped(stillDuration, minStillSecs, maxStillSecs);
    const double natural = enterOverlapSecs + still * (designSlotSecs / designStillSecs) * n + exitOverlapSecs;
    const double minimum = enterOverlapSecs + n * slotSecs + exitOverlapSecs;
    // With 3 cards and 8 s stills, natural is 12.78 s and stays below the 22.8 s cap. With 1.5 s
    // stills the minimum is 6.3 s, but the cap returns 4.275 s.
    const double cap = maxShareOfStills * still * n;  // wins over the minimum
    return std::min(std::max(natural, minimum), cap);
}

PhaseBudget phaseBudget(double duration, std::int64_t stackCount) {
    const double n = static_cast<double>(stackOf(stackCount));
    const double minCycle = n * slotSecs;
    // Raising a short duration here keeps each slot at 1.34 s or more, whatever the caller passes.
    const double d = std::max(secs(duration), enterOverlapSecs + minCycle + minExitSecs);
    PhaseBudget b;
    // The order matters: enter gets what is left after the shortest cycle and a full exit, then
    // exit is sized, and the cycle takes the rest. With 3 cards, 5.7 s gives 0.48, 4.02 and 1.2 s;
    // 12.78 s gives 1.08, 10.5 and 1.2 s.
    b.enter = std::min(enterOverlapSecs, std::max(0.0, d - minCycle - exitOverlapSecs));
    b.exit = std::min(exitOverlapSecs, std::max(0.0, d - b.enter - minCycle));
    b.cycle = std::max(minCycle, d - b.enter - b.exit);
    b.slot = b.cycle / n;
    return b;
}

PhaseAt phase(double localTime, double duration, std::int64_t stackCount) {
    const PhaseBudget b = phaseBudget(duration, stackCount);
    // Limited to the caller's duration, not the raised one in phaseBudget, so time never runs past
    // the real window.
    const double t = clamped(secs(localTime), 0.0, std::max(secs(duration), minDurationSecs));
    if (t < b.enter) return {Phase::enter, 0.0, b.cycle};
    const double g = t - b.enter;
    if (g < b.cycle) return {Phase::cycle, clamped(g, 0.0, std::max(b.cycle - cycleEndMarginSecs, 0.0)), b.cycle};
    // A deckT of the full cycle makes slotClock report the last card at the end of its exit beat,
    // so it stays thrown off during the exit phase.
    return {Phase::exit, b.cycle, b.cycle};
}

// 0.82 s for 3 cards and 1.08 s for 5, so a full deck of 5 flies at its nominal pace in the
// longest enter phase.
double enterArriveSpan(std::int64_t stackCount) {
    const double n = static_cast<double>(stackOf(stackCount));
    return enterCardFlightSecs + enterStaggerSecs * std::max(0.0, n - 1.0);
}

EnterSegments enterSegments(double enterDur, std::int64_t /*stackCount*/) {
    // enterSuspendSecs is 0: the approach takes the whole enter phase.
    return {std::max(secs(enterDur), minDurationSecs), enterSuspendSecs};
}

EnterCardTiming enterCardTiming(std::int64_t stackIndex, std::int64_t stackCount, double approach) {
    const std::int64_t n = stackOf(stackCount);
    const std::int64_t i = detail::cardOf(stackIndex, n);
    const double a = secs(approach);
    const double k = static_cast<double>(n - 1 - i);  // position in the flight order
    const double nd = static_cast<double>(n);

    EnterCardTiming timing;
    timing.settle = std::max(0.0, std::min(enterFanSettleSecs, maxFanSettleShare * a));
    const double arrive = std::max(minArriveSecs, a - timing.settle);
    // One ratio scales flight and stagger alike, which keeps their proportion until a floor
    // applies. With 3 cards and 1.08 s it is about 1.32: flights last 0.74 s, starts lie 0.17 s
    // apart, and the last card lands at 1.08 s.
    const double ratio = arrive / std::max(enterArriveSpan(n), minDurationSecs);
    timing.flight = std::max(minFlightSecs, enterCardFlightSecs * ratio);
    const double stagger = n < 2 ? 0.0 : std::max(minStaggerSecs, enterStaggerSecs * ratio);
    timing.start = k * stagger;
    timing.arriveEnd = clamped(timing.flight + stagger * std::max(0.0, nd - 1.0), 0.0, a);
    return timing;
}

namespace detail {

EnterCardTiming landingEnterTiming(std::int64_t stackIndex, std::int64_t stackCount, double approach) {
    EnterCardTiming timing = enterCardTiming(stackIndex, stackCount, approach);
    const double a = secs(approach);
    // All flights are equally long, so the card that starts last also lands last, and checking it
    // covers the whole deck.
    const EnterCardTiming front = enterCardTiming(0, stackCount, approach);  // starts last
    const double lastLanding = front.start + front.flight;
    // The margin keeps rounding from touching timings that fit.
    if (a > 0.0 && lastLanding > a + landingMarginSecs) {
        // Every card gets the same factor, as it depends only on the count and the approach, so
        // the flight order holds. With 5 cards and 0.2 s the floors give a landing at 0.16 + 0.12
        // = 0.28 s; the factor 0.71 brings it back to 0.2 s.
        const double squeeze = a / lastLanding;
        timing.start *= squeeze;
        timing.flight *= squeeze;
    }
    return timing;
}

}  // namespace detail

SlotClock slotClock(double deckT, double duration, std::int64_t stackCount) {
    const std::int64_t n = stackOf(stackCount);
    const double t = secs(deckT);

    SlotClock c;
    c.slotLen = std::max(phaseBudget(duration, n).slot, minDurationSecs);
    const double switchDur = std::min(switchSecs, std::max(minSwitchSecs, c.slotLen - pauseSecs));
    c.alignDur = std::max(minBeatSecs, switchDur * alignSecs / std::max(switchSecs, minDurationSecs));
    c.exitDur = std::max(minBeatSecs, switchDur - c.alignDur);
    // The dwell takes up the slack: a 1.34 s slot splits into 0.58, 0.26 and 0.5 s, a 3.5 s slot
    // into 0.58, 2.42 and 0.5 s.
    c.holdDur = std::max(pauseSecs, c.slotLen - c.alignDur - c.exitDur);

    // Limited while still a double, so the conversion is always defined.
    const double whole = clamped(std::trunc(t / c.slotLen), 0.0, static_cast<double>(n - 1));
    c.slot = static_cast<std::int64_t>(whole);
    // Measured from the limited slot, so it is negative for a negative deckT and can reach slotLen
    // or more after the last slot; the progress limits below absorb both.
    c.slotLocal = t - whole * c.slotLen;

    if (c.slotLocal < c.alignDur) {
        c.beat = Beat::align(clamped(c.slotLocal / c.alignDur, 0.0, 1.0));
    } else if (const double d = c.slotLocal - c.alignDur; c.slotLocal < c.alignDur + c.holdDur) {
        c.beat = Beat::dwell(clamped(d / std::max(c.holdDur, minDurationSecs), 0.0, 1.0));
    } else {
        // d comes from the condition above and is still in scope here; less the dwell, it is the
        // time into the exit beat.
        c.beat = Beat::exit(clamped((d - c.holdDur) / c.exitDur, 0.0, 1.0));
    }
    return c;
}

double fanSign(std::string_view leadClipId) { return MotionPath::sign(leadClipId); }

// The other signs are built on this one, so a thrown card always leaves against the side the pile
// fans to. NaN fails the comparison and gives -1.
double fanUnit(double fanSign) { return fanSign >= 0.0 ? 1.0 : -1.0; }
double fanSlantSign(double fanSign) { return -fanUnit(fanSign); }
double presentAdvanceSign(double fanSign) { return fanUnit(fanSign); }
double exitSideSign(double fanSign) { return -fanUnit(fanSign); }
double exitSpinSign(double fanSign) { return fanUnit(fanSign); }

}  // namespace corvinelle::motion::deck
