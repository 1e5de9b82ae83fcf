#pragma once

// Timing of a deck-of-cards window. All cards of a deck group share one window on the time axis:
// an enter phase (the cards fly in, back card first, into a fanned pile), a cycle phase (each
// card in turn is aligned, held and thrown off, one slot per card, card 0 first) and an exit
// phase after the last card. The poses, the depth and z order, the wash and the video sound all
// read time through these functions, so preview, playback and export agree to the frame.
//
// Times are seconds from the start of the window ("local time"); progress values run 0...1.
// Every function first limits the stack count to 3...5 and a card index to 0...n-1. A NaN time
// or duration counts as 0 and an infinite one as ±maxSecs, so no input makes a function fail
// or give a non-finite result.
//
// Threads: pure functions; any thread may call.

#include <cstdint>
#include <string_view>

namespace corvinelle::motion::deck {

inline constexpr double enterOverlapSecs = 1.08;  // longest enter phase; overlap with the clip before
inline constexpr double exitOverlapSecs = 1.2;    // longest exit phase; overlap with the clip after
inline constexpr double slotSecs = 1.34;          // shortest slot of one card in the cycle
inline constexpr double designSlotSecs = 3.5;     // a card's slot when the still duration is designStillSecs
inline constexpr double designStillSecs = 8.0;    // reference still duration
inline constexpr double switchSecs = 1.08;        // longest align-plus-exit time of a slot
inline constexpr double alignSecs = 0.58;         // align time of a slot when the switch is switchSecs
inline constexpr double exitSecs = 0.5;           // exit time of a slot at the design slot
inline constexpr double pauseSecs = 0.26;         // shortest dwell of a slot
inline constexpr double enterCardFlightSecs = 0.56;  // nominal flight of one entering card
inline constexpr double enterStaggerSecs = 0.13;     // nominal delay between two cards' flights
inline constexpr double enterSuspendSecs = 0.0;
inline constexpr double enterFanSettleSecs = 0.0;
// Progress values (0...1) of the presented card's exit beat, and a share of the move-up.
inline constexpr double packSettleExitStartU = 0.7;   // the pile starts to move up
inline constexpr double packSettleExitFinishU = 1.0;  // the pile has moved up
inline constexpr double exitClearU = 0.92;            // the thrown card leaves the pile's depth and z
inline constexpr double packFollowDepthDelay = 0.18;  // each further card follows this much later

// Times beyond this (about 31 years) count as this, so sums and sines stay finite.
inline constexpr double maxSecs = 1e9;

enum class Phase { enter, cycle, exit };

// Stage of the presented card inside its slot, with its progress u (0...1).
struct Beat {
    enum class Kind { align, dwell, exit };
    Kind kind = Kind::align;
    double u = 0.0;

    static constexpr Beat align(double u) { return {Kind::align, u}; }
    static constexpr Beat dwell(double u) { return {Kind::dwell, u}; }
    static constexpr Beat exit(double u) { return {Kind::exit, u}; }

    constexpr bool operator==(const Beat&) const = default;
};

struct PhaseBudget {
    double enter = 0.0;
    double cycle = 0.0;
    double exit = 0.0;
    double slot = 0.0;  // one card's share of the cycle
    constexpr bool operator==(const PhaseBudget&) const = default;
};

struct PhaseAt {
    Phase phase = Phase::enter;
    double deckT = 0.0;  // seconds into the cycle: 0 while entering, the cycle length once exiting
    double cycle = 0.0;  // the cycle's length
    constexpr bool operator==(const PhaseAt&) const = default;
};

struct EnterSegments {
    double approach = 0.0;
    double suspend = 0.0;
    constexpr bool operator==(const EnterSegments&) const = default;
};

struct EnterCardTiming {
    double start = 0.0;      // the card's flight starts, seconds into the enter phase
    double flight = 0.0;     // its length
    double arriveEnd = 0.0;  // the last card has landed
    double settle = 0.0;
    constexpr bool operator==(const EnterCardTiming&) const = default;
};

struct SlotClock {
    std::int64_t slot = 0;   // index of the presented card, 0...n-1
    double slotLocal = 0.0;  // seconds into its slot
    double alignDur = 0.0;
    double holdDur = 0.0;
    double exitDur = 0.0;
    double slotLen = 0.0;
    Beat beat;
    constexpr bool operator==(const SlotClock&) const = default;
};

// n × slotSecs: the shortest cycle. cycleDuration is the same.
double minCycleDuration(std::int64_t stackCount);
double cycleDuration(std::int64_t stackCount);

// Length of a deck window for a stack count and the group's still duration (limited to
// 1.5...20 s; NaN counts as 1.5): each card gets 3.5 s of slot per 8 s of still, at least the
// shortest cycle, but never more than 95 % of the cards' summed still durations.
double windowDuration(std::int64_t stackCount, double stillDuration = designStillSecs);

// How a window divides. When time is short the enter phase gives way first; the exit phase
// never gets shorter than 1.13 s. A window shorter than the shortest cycle plus 1.13 s gets
// phases that add up to more than it: the tail of the exit phase is then never reached.
PhaseBudget phaseBudget(double duration, std::int64_t stackCount);

// The phase at a local time limited to the window (a negative time is the start, a time past
// the window its end). In the cycle, deckT stays below the cycle's length.
PhaseAt phase(double localTime, double duration, std::int64_t stackCount);

// Nominal time from the first card's start to the last card's landing.
double enterArriveSpan(std::int64_t stackCount);

// With no suspend the approach takes the whole enter phase (at least 1 ms).
EnterSegments enterSegments(double enterDur, std::int64_t stackCount);

// When card i flies in: the back card (index n-1) first, card 0 last. The nominal flight and
// stagger are stretched or squeezed so the last card lands when the approach ends, with floors
// of 0.12 s per flight and 0.04 s per stagger; arriveEnd is limited to the approach.
EnterCardTiming enterCardTiming(std::int64_t stackIndex, std::int64_t stackCount, double approach);

// The presented card and its beat at deckT seconds into the cycle. The slot is limited to
// 0...n-1 (a negative deckT is slot 0 at the start of its align beat).
SlotClock slotClock(double deckT, double duration, std::int64_t stackCount);

// The fan direction of a group, from its lead clip's id: +1 or -1, the same in every call.
double fanSign(std::string_view leadClipId);
// +1 for a sign >= 0, else -1 (NaN too); the named signs follow from it.
double fanUnit(double fanSign);
double fanSlantSign(double fanSign);        // which way the pile's cards turn: -fanUnit
double presentAdvanceSign(double fanSign);  // which way the presented card tips: fanUnit
double exitSideSign(double fanSign);        // where a thrown card goes: -fanUnit
double exitSpinSign(double fanSign);        // which way it spins: fanUnit

namespace detail {
// The stack count limited to 3...5.
std::int64_t stackOf(std::int64_t stackCount);
// A card index limited to 0...n-1 of an already limited count.
std::int64_t cardOf(std::int64_t stackIndex, std::int64_t n);
// A time or duration made usable: NaN gives 0, the rest is limited to ±maxSecs.
double secs(double t);
// enterCardTiming as the poses and the wash play it: when the floors of a short approach make
// the flights outlast it, starts and flights are squeezed by one factor so the front card still
// lands as the approach ends; otherwise the cards still in flight, and the wash, would jump to
// their cycle poses when the cycle starts. Unchanged whenever the flights fit.
EnterCardTiming landingEnterTiming(std::int64_t stackIndex, std::int64_t stackCount, double approach);
}  // namespace detail

}  // namespace corvinelle::motion::deck
