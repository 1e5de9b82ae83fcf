#pragma once

// Where each card of a deck group lies in the pile while the group plays, and the z order that
// stacks the group's layers. Depth is 0 for the card in front, 1 behind it and so on; a thrown
// card, and every card in the exit phase, has the depth n. When the presented card is thrown,
// the cards behind it move up one place, each a little later than the one in front of it.
//
// Times and counts as in DeckTiming.h. Threads: pure functions; any thread may call.

#include <cstdint>

#include "app/motion/DeckTiming.h"

namespace corvinelle::motion::deck {

// How far the pile has moved up (0...1): it starts late in the presented card's exit beat.
double packSettleProgress(const Beat& beat);

// How far one waiting card has followed (0...1) at a settle progress, given its depth before the
// move: the card right behind the presented one starts at once, each further one 0.18 later.
double packFollowProgress(double settle, double depthFromFront);

// Continuous depth of card i at a local time: its index while entering, n once thrown or exiting.
double stackDepth(std::int64_t stackIndex, double localTime, double duration, std::int64_t stackCount);

// Z position of card i: the entering pile in the band 120...120+18n; during the cycle the
// presented card at 200+24n above the waiting cards (56 more while it is thrown), thrown cards
// at 8, below all.
double layerZ(std::int64_t stackIndex, double localTime, double duration, std::int64_t stackCount);

namespace detail {
// Integer depth of card i while card `front` is presented: n when already thrown, else i - front.
std::int64_t depth(std::int64_t i, std::int64_t front, std::int64_t n);
// That depth moved toward one place further up by the card's follow progress.
double settledDepth(std::int64_t i, std::int64_t front, std::int64_t n, double settle);
}  // namespace detail

}  // namespace corvinelle::motion::deck
