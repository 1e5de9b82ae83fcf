#include "app/motion/DeckDepth.h"

#include <gtest/gtest.h>

#include "app/motion/TimingCurve.h"

namespace corvinelle::motion::deck {
namespace {

constexpr double kWindow = 16.28;  // stack 4 at the design still: enter 1.08, slots of 3.5 s
// Card 1 is presented from 4.58; its exit beat (0.5 s) starts at 7.58.
double exitBeatTime(double u) { return 7.58 + 0.5 * u; }

double eio(double x) { return map(TimingCurve::easeInEaseOut, x); }

TEST(DeckDepth, ThePileMovesUpLateInTheExitBeat) {
    const struct { Beat beat; double progress; } settle[] = {
        {Beat::align(1.0), 0.0}, {Beat::dwell(1.0), 0.0}, {Beat::exit(0.5), 0.0},
        {Beat::exit(0.7), 0.0},  {Beat::exit(0.85), 0.5}, {Beat::exit(1.0), 1.0},
    };
    for (const auto& c : settle) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.beat.kind) << " " << c.beat.u);
        EXPECT_NEAR(packSettleProgress(c.beat), c.progress, 1e-12);
    }

    // Each card further back follows 0.18 of the settle later, never more than 0.65 later.
    const struct { double settle, depth, follow; } follow[] = {
        {0.5, 1, eio(0.5)},
        {0.5, 0, eio(0.5)},
        {0.5, 2, eio(0.32 / 0.82)},
        {0.18, 2, 0.0},
        {0.65, 5, 0.0},  // 0.18 × 4 = 0.72 is cut to 0.65
        {0.8, 5, eio(0.15 / 0.35)},
        {1.0, 5, 1.0},
        {1.7, 3, 1.0},
        {-0.5, 1, 0.0},
    };
    for (const auto& c : follow) {
        SCOPED_TRACE(testing::Message() << "settle " << c.settle << ", depth " << c.depth);
        EXPECT_NEAR(packFollowProgress(c.settle, c.depth), c.follow, 1e-9);
    }
}

TEST(DeckDepth, DepthAndZOrderOfAStackOfFour) {
    const struct { double t; std::int64_t card; double depth, z; } cases[] = {
        // Slot 1 dwelling: card 0 thrown, card 1 presented in front of the pile.
        {6.0, 0, 4, 8},
        {6.0, 1, 0, 296},
        {6.0, 2, 1, 272},
        {6.0, 3, 2, 248},
        // Start of the cycle: the front card comes forward from just behind the front.
        {1.08, 0, 0.15, 292.4},
        {1.08, 1, 1, 272},
        // Exit beat at u = 0.85, settle 0.5: card 2 halfway up, card 3 following later.
        {exitBeatTime(0.85), 1, 0, 352},
        {exitBeatTime(0.85), 2, 0.5, 200 + 24 * 3.5},
        {exitBeatTime(0.85), 3, 2 - eio(0.32 / 0.82), 200 + 24 * (2 + eio(0.32 / 0.82))},
        // The thrown card leaves the pile's depth and z at u = 0.92.
        {exitBeatTime(0.919), 1, 0, 352},
        {exitBeatTime(0.921), 1, 4, 8},
        // Entering: ordered by index in the band below the cycle's.
        {0.5, 0, 0, 192},
        {0.5, 3, 3, 138},
        // Exit phase: every card gone.
        {15.5, 3, 4, 8},
        {16.28, 0, 4, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "card " << c.card << " at " << c.t);
        EXPECT_NEAR(stackDepth(c.card, c.t, kWindow, 4), c.depth, 1e-5);
        EXPECT_NEAR(layerZ(c.card, c.t, kWindow, 4), c.z, 1e-4);
    }
}

TEST(DeckDepth, EnteringStackOfThreeIsOrderedByIndex) {
    const double window = windowDuration(3, 8);  // 12.78 s with a whole enter phase
    const double z[] = {174, 156, 138};
    for (std::int64_t card = 0; card < 3; ++card) {
        SCOPED_TRACE(card);
        EXPECT_EQ(stackDepth(card, 0.5, window, 3), static_cast<double>(card));
        EXPECT_NEAR(layerZ(card, 0.5, window, 3), z[card], 1e-9);
    }
    // Out-of-range cards and counts are limited first: card 7 of "2" is card 2 of 3.
    EXPECT_NEAR(layerZ(7, 0.5, window, 2), 138, 1e-9);
}

}  // namespace
}  // namespace corvinelle::motion::deck
