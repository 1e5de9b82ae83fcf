#pragma once

#include <cstdint>

// Timing of a deck-of-cards window: all cards of a deck group share one window on the time axis.
// Times are seconds.
namespace corvinelle::motion::deck {

inline constexpr double enterOverlapSecs = 1.08;  // longest enter phase; overlap with the clip before
inline constexpr double exitOverlapSecs = 1.2;    // longest exit phase; overlap with the clip after
inline constexpr double slotSecs = 1.34;          // shortest slot of one card in the cycle
inline constexpr double designSlotSecs = 3.5;     // a card's slot when the still duration is designStillSecs
inline constexpr double designStillSecs = 8.0;    // reference still duration

// Length of a deck window for a stack count (limited to 3...5) and the group's still duration
// (limited to 1.5...20 s): each card gets 3.5 s of slot per 8 s of still, at least the
// shortest cycle, but never more than 95 % of the cards' summed still durations.
double windowDuration(std::int64_t stackCount, double stillDuration = designStillSecs);

}  // namespace corvinelle::motion::deck
