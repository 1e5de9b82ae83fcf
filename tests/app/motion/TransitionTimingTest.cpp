/*
 * Pins how a clip's length is split into enter, hold and exit, and which designed length and
 * overlap belong to a kind's name. phases() is checked against worked rows first, then for its
 * invariant over a wide range of lengths, so a new kind needs both a row and a place in the
 * invariant's list. Names are matched exactly, and a name that matches none gets the
 * ken_burns_subject timing.
 */
#include "app/motion/TransitionTiming.h"

#include <gtest/gtest.h>

#include <string_view>

namespace corvinelle::motion {
namespace {

using namespace TransitionChoreography;

// The invariant test reads these by index, 0 to 5, so a kind added here is not covered there until
// its index is added too.
constexpr std::string_view listedKinds[] = {"ken_burns_subject",   "crossfade_depth", "deck_flip",
                                            "deck_of_cards",       "slide_rotate_bounce",
                                            "zoom_burst"};

TEST(TransitionTiming, PhasesStretchTheDesignedSplitToTheClip) {
    // Most kinds scale in proportion: slide_rotate_bounce at 13 s is twice its designed 6.5 s, so
    // an enter of 1.6 s becomes 3.2 s. The short deck rows share out 25 % to enter and 26.25 % to
    // exit: 0.5 s and 0.525 s of 2 s.
    const struct { std::string_view kind; double duration, enter, hold, exit; } cases[] = {
        {"ken_burns_subject", 8, 1.5, 5, 1.5},
        {"ken_burns_subject", 4, 0.75, 2.5, 0.75},
        {"crossfade_depth", 6, 2.5, 1, 2.5},
        {"crossfade_depth", 3, 1.25, 0.5, 1.25},
        {"deck_flip", 3.5, 0.9, 1.7, 0.9},
        {"slide_rotate_bounce", 13, 3.2, 6.6, 3.2},
        {"zoom_burst", 3.5, 1, 1.5, 1},
        // A deck window keeps its fixed overlaps when long enough; a short one shares out.
        {"deck_of_cards", 16.28, 1.08, 14, 1.2},
        {"deck_of_cards", 2, 0.5, 0.975, 0.525},
        {"deck_of_cards", 0.4, 0.1, 0.195, 0.105},
        // Unlisted kinds, the empty text and other letter cases move like ken_burns_subject.
        {"", 8, 1.5, 5, 1.5},
        {"Zoom_burst", 8, 1.5, 5, 1.5},
        {"page_turn", 4, 0.75, 2.5, 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.kind << "\" at " << c.duration);
        const PhaseSplit p = phases(c.kind, c.duration);
        EXPECT_NEAR(p.enter, c.enter, 1e-9);
        EXPECT_NEAR(p.hold, c.hold, 1e-9);
        EXPECT_NEAR(p.exit, c.exit, 1e-9);
    }
}

TEST(TransitionTiming, DesignedLengthsAndOverlapsPerKind) {
    // The overlap equals the enter phase at the designed length. The trailing space in the last
    // row is enough to make the name unlisted.
    const struct { std::string_view kind; TransitionKind parsed; double duration, overlap; } cases[] = {
        {"ken_burns_subject", TransitionKind::kenBurnsSubject, 8, 1.5},
        {"crossfade_depth", TransitionKind::crossfadeDepth, 6, 2.5},
        {"deck_flip", TransitionKind::deckFlip, 7, 1.8},
        {"deck_of_cards", TransitionKind::deckOfCards, 16.28, 1.08},
        {"slide_rotate_bounce", TransitionKind::slideRotateBounce, 6.5, 1.6},
        {"zoom_burst", TransitionKind::zoomBurst, 7, 2},
        {"Zoom_burst", TransitionKind::other, 8, 1.5},
        {"", TransitionKind::other, 8, 1.5},
        {"zoom_burst ", TransitionKind::other, 8, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.kind << '"');
        EXPECT_EQ(kindOf(c.kind), c.parsed);
        EXPECT_NEAR(designedDuration(c.kind), c.duration, 1e-9);
        EXPECT_NEAR(designedOverlap(c.kind), c.overlap, 1e-9);
    }
}

TEST(TransitionTiming, PhasesAlwaysAddUpToTheDuration) {
    for (const std::string_view kind : {listedKinds[0], listedKinds[1], listedKinds[2], listedKinds[3],
                                        listedKinds[4], listedKinds[5], std::string_view("other")}) {
        SCOPED_TRACE(kind);
        // A zero length must give exact zeros; a NaN from dividing by the duration would fail
        // these comparisons.
        const PhaseSplit zero = phases(kind, 0.0);
        EXPECT_EQ(zero.enter, 0.0);
        EXPECT_EQ(zero.hold, 0.0);
        EXPECT_EQ(zero.exit, 0.0);
        // Growing by 37 % a step covers half a millisecond to nearly two minutes in about forty
        // lengths, reaching both the shared-out and the fixed deck overlaps.
        for (double d = 0.0005; d < 120.0; d *= 1.37) {
            SCOPED_TRACE(d);
            const PhaseSplit p = phases(kind, d);
            EXPECT_NEAR(p.enter + p.hold + p.exit, d, 1e-9);
            EXPECT_GE(p.enter, 0.0);
            EXPECT_GE(p.hold, 0.0);
            EXPECT_GE(p.exit, 0.0);
        }
    }
}

}  // namespace
}  // namespace corvinelle::motion
