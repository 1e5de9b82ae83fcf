#include "app/motion/DeckTiming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace corvinelle::motion {
namespace {

using deck::Beat;
using deck::Phase;

TEST(DeckTiming, WindowIsTheNaturalLengthBetweenTheShortestCycleAndTheCap) {
    constexpr std::int64_t hugeStack = std::numeric_limits<std::int64_t>::max();
    const struct { std::int64_t stack; double still, window; } cases[] = {
        {4, 8, 16.28},
        {4, 20, 37.28},
        {4, 30, 37.28},   // still durations above 20 s count as 20
        {3, 1.5, 4.275},  // the cap (95 % of 3 × 1.5 s) wins over the shortest cycle (6.3 s)
        {3, 1, 4.275},    // still durations below 1.5 s count as 1.5
        {3, 2.5, 6.3},    // natural 5.56 s is raised to the shortest cycle
        // Stack counts outside 3...5 count as the nearest end.
        {0, 8, 12.78},
        {-2, 8, 12.78},
        {9, 8, 19.78},
        {hugeStack, 8, 19.78},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stack << " cards of " << c.still << " s");
        EXPECT_NEAR(deck::windowDuration(c.stack, c.still), c.window, 1e-9);
    }
    EXPECT_NEAR(deck::windowDuration(4), 16.28, 1e-9);  // default still duration 8 s
    EXPECT_NEAR(deck::minCycleDuration(4), 5.36, 1e-12);
    EXPECT_NEAR(deck::cycleDuration(9), 6.7, 1e-12);
}

TEST(DeckTiming, ThePhaseBudgetGivesUpTheEnterPhaseFirst) {
    const struct { double duration; std::int64_t stack; double enter, cycle, exit, slot; } cases[] = {
        {16.28, 4, 1.08, 14.0, 1.2, 3.5},
        {4.275, 3, 0.0, 4.02, 1.13, 1.34},  // shorter than its phases: they add up to 5.15
        {6.0, 3, 0.78, 4.02, 1.2, 1.34},    // enter shrinks while exit stays whole
        {5.9, 3, 0.68, 4.02, 1.2, 1.34},
        {0.0, 5, 0.0, 6.7, 1.13, 1.34},
        {-3.0, 2, 0.0, 4.02, 1.13, 1.34},   // stack counts below 3 count as 3
        {37.28, 4, 1.08, 35.0, 1.2, 8.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stack << " cards in " << c.duration << " s");
        const deck::PhaseBudget b = deck::phaseBudget(c.duration, c.stack);
        EXPECT_NEAR(b.enter, c.enter, 1e-9);
        EXPECT_NEAR(b.cycle, c.cycle, 1e-9);
        EXPECT_NEAR(b.exit, c.exit, 1e-9);
        EXPECT_NEAR(b.slot, c.slot, 1e-9);
    }
}

TEST(DeckTiming, PhaseIsReadAtTheTimeLimitedToTheWindow) {
    const struct { double t, duration; std::int64_t stack; Phase phase; double deckT; } cases[] = {
        {-2.0, 16.28, 4, Phase::enter, 0.0},
        {0.5, 16.28, 4, Phase::enter, 0.0},
        {1.08, 16.28, 4, Phase::cycle, 0.0},
        {6.0, 16.28, 4, Phase::cycle, 4.92},
        {15.081, 16.28, 4, Phase::exit, 14.0},
        {16.28, 16.28, 4, Phase::exit, 14.0},
        {99.0, 16.28, 4, Phase::exit, 14.0},  // past the window: read at its end
        {-2.0, 4.275, 3, Phase::cycle, 0.0},  // no enter phase
        {4.275, 4.275, 3, Phase::exit, 4.02},
        {4.0, 4.275, 3, Phase::cycle, 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << " of " << c.duration);
        const deck::PhaseAt at = deck::phase(c.t, c.duration, c.stack);
        EXPECT_EQ(at.phase, c.phase);
        EXPECT_NEAR(at.deckT, c.deckT, 1e-9);
        EXPECT_NEAR(at.cycle, deck::phaseBudget(c.duration, c.stack).cycle, 1e-12);
    }

    // The cycle's deckT never reaches its end, so the last slot is never passed.
    const deck::PhaseAt justBefore = deck::phase(15.08 - 1e-12, 16.28, 4);
    ASSERT_EQ(justBefore.phase, Phase::cycle);
    EXPECT_LT(justBefore.deckT, justBefore.cycle);
    EXPECT_EQ(deck::slotClock(justBefore.deckT, 16.28, 4).slot, 3);
}

TEST(DeckTiming, EnterFlightsAreStretchedToEndWithTheApproach) {
    EXPECT_NEAR(deck::enterArriveSpan(4), 0.95, 1e-12);
    EXPECT_NEAR(deck::enterArriveSpan(1), 0.82, 1e-12);  // counted as 3 cards
    EXPECT_EQ(deck::enterSegments(1.08, 4), (deck::EnterSegments{1.08, 0.0}));
    EXPECT_EQ(deck::enterSegments(0.0, 4), (deck::EnterSegments{0.001, 0.0}));

    const struct { std::int64_t index, stack; double approach, start, flight, arriveEnd; } cases[] = {
        {0, 4, 1.08, 0.4434, 0.6366, 1.08},  // the front card flies last
        {3, 4, 1.08, 0.0, 0.6366, 1.08},     // the back card first
        {1, 4, 1.08, 0.2956, 0.6366, 1.08},
        {9, 4, 1.08, 0.0, 0.6366, 1.08},     // an index past the stack is the back card
        {-1, 4, 1.08, 0.4434, 0.6366, 1.08},
        {0, 4, 0.05, 0.12, 0.12, 0.05},      // floors of 0.12 s per flight, 0.04 s per stagger
        {0, 3, 0.05, 0.08, 0.12, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "card " << c.index << " of " << c.stack << ", approach " << c.approach);
        const deck::EnterCardTiming t = deck::enterCardTiming(c.index, c.stack, c.approach);
        EXPECT_NEAR(t.start, c.start, 1e-4);
        EXPECT_NEAR(t.flight, c.flight, 1e-4);
        EXPECT_NEAR(t.arriveEnd, c.arriveEnd, 1e-12);
        EXPECT_EQ(t.settle, 0.0);
    }
    const deck::EnterCardTiming front = deck::enterCardTiming(0, 4, 1.08);
    EXPECT_NEAR(front.start + front.flight, 1.08, 1e-12);  // the front card lands as the approach ends
    EXPECT_NEAR(deck::enterCardTiming(2, 4, 1.08).start, 0.1478, 1e-4);  // one stagger
}

TEST(DeckTiming, TheSlotClockSplitsEachSlotIntoAlignDwellAndExit) {
    // Design slot of 3.5 s: align 0.58, dwell 2.42, exit 0.5.
    const struct { double deckT; std::int64_t slot; Beat beat; } design[] = {
        {0.0, 0, Beat::align(0.0)},
        {0.29, 0, Beat::align(0.5)},
        {1.79, 0, Beat::dwell(0.5)},
        {3.25, 0, Beat::exit(0.5)},
        {3.5 + 1e-9, 1, Beat::align(0.0)},
        {13.99, 3, Beat::exit(0.98)},
        {50.0, 3, Beat::exit(1.0)},  // past the cycle: the last card, its beat ended
        {-1.0, 0, Beat::align(0.0)},  // before the cycle: the first card, its beat not begun
    };
    for (const auto& c : design) {
        SCOPED_TRACE(c.deckT);
        const deck::SlotClock clock = deck::slotClock(c.deckT, 16.28, 4);
        EXPECT_EQ(clock.slot, c.slot);
        EXPECT_EQ(clock.beat.kind, c.beat.kind);
        EXPECT_NEAR(clock.beat.u, c.beat.u, 1e-8);
        EXPECT_NEAR(clock.slotLen, 3.5, 1e-12);
        EXPECT_NEAR(clock.alignDur, 0.58, 1e-12);
        EXPECT_NEAR(clock.holdDur, 2.42, 1e-12);
        EXPECT_NEAR(clock.exitDur, 0.5, 1e-12);
    }
    EXPECT_NEAR(deck::slotClock(3.75, 16.28, 4).slotLocal, 0.25, 1e-12);

    // The shortest slot still keeps the 1.08 s switch and a 0.26 s dwell.
    const deck::SlotClock tight = deck::slotClock(2.68 + 0.58 + 0.13, 4.275, 3);
    EXPECT_EQ(tight.slot, 2);
    EXPECT_EQ(tight.beat.kind, Beat::Kind::dwell);
    EXPECT_NEAR(tight.beat.u, 0.5, 1e-9);
    EXPECT_NEAR(tight.slotLen, 1.34, 1e-12);
    EXPECT_NEAR(tight.holdDur, 0.26, 1e-12);
}

TEST(DeckTiming, TheFanSignComesFromTheLeadClipId) {
    EXPECT_EQ(deck::fanSign("a"), 1.0);
    EXPECT_EQ(deck::fanSign("b"), -1.0);
    EXPECT_EQ(deck::fanSign(""), -1.0);  // the offset basis is odd
    EXPECT_EQ(deck::fanSign("clip-17"), deck::fanSign("clip-17"));

    const struct { double fan, unit; } cases[] = {{1.0, 1.0}, {0.0, 1.0}, {-0.2, -1.0}, {-1.0, -1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fan);
        EXPECT_EQ(deck::fanUnit(c.fan), c.unit);
        EXPECT_EQ(deck::fanSlantSign(c.fan), -c.unit);
        EXPECT_EQ(deck::presentAdvanceSign(c.fan), c.unit);
        EXPECT_EQ(deck::exitSideSign(c.fan), -c.unit);
        EXPECT_EQ(deck::exitSpinSign(c.fan), c.unit);
    }
}

}  // namespace
}  // namespace corvinelle::motion
