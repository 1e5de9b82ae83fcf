// Every deck function given times and durations that are not finite, and counts and indices at
// the ends of the 64-bit range: nothing may fail (the asan preset traps undefined behaviour,
// float-to-integer overflow included) and every result stays a finite, usable number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "app/motion/DeckDepth.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/DeckPoses.h"
#include "app/motion/DeckSound.h"
#include "app/motion/DeckTiming.h"

namespace corvinelle::motion::deck {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr imaging::SizeD kCanvas{1920, 1080};
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// An absent wash scale counts as 0 and passes. The opacity must also lie in 0 to 1, since a finite
// value outside that range is no use for drawing.
bool finitePose(const LayerPose& p) {
    for (const double v : {p.opacity, p.scale, p.tx, p.ty, p.rotZ, p.blur, p.shadow, p.contentDim, p.zOrder,
                           p.bgBlur, p.bgOpacity, p.bgTx, p.bgTy, p.bgRotZ, p.bgScale.value_or(0.0)}) {
        if (!std::isfinite(v)) return false;
    }
    return p.opacity >= 0.0 && p.opacity <= 1.0;
}

TEST(DeckRobustness, NonFiniteTimesAndDurationsGiveFiniteResults) {
    // Ordinary values stand beside the odd ones, so the pairs include a bad time in a good window
    // and a good time in a bad one. 1e300 is finite yet far too large for an integer, which
    // catches a slot index converted before it is limited.
    const double odd[] = {kNaN, kInf, -kInf, 1e300, -1e300, 0.0, 16.28};
    for (const double duration : odd) {
        for (const double t : odd) {
            SCOPED_TRACE(testing::Message() << "t " << t << ", duration " << duration);
            EXPECT_TRUE(std::isfinite(windowDuration(4, t)));
            const PhaseBudget b = phaseBudget(duration, 4);
            // One check covers all four parts, because an infinity or NaN in any of them carries
            // into the sum.
            EXPECT_TRUE(std::isfinite(b.enter + b.cycle + b.exit + b.slot));
            const PhaseAt at = phase(t, duration, 4);
            EXPECT_TRUE(std::isfinite(at.deckT));
            EXPECT_TRUE(std::isfinite(enterSegments(t, 4).approach));
            const EnterCardTiming e = enterCardTiming(0, 4, t);
            EXPECT_TRUE(std::isfinite(e.start + e.flight + e.arriveEnd));
            const EnterCardTiming landing = detail::landingEnterTiming(0, 4, t);
            EXPECT_TRUE(std::isfinite(landing.start + landing.flight + landing.arriveEnd));
            const SlotClock c = slotClock(t, duration, 4);
            // The slot must stay a valid index for four cards even when the time is NaN, where an
            // ordinary comparison against the limits is false both ways.
            EXPECT_GE(c.slot, 0);
            EXPECT_LE(c.slot, 3);
            EXPECT_TRUE(std::isfinite(c.slotLocal) && std::isfinite(c.beat.u));
            EXPECT_TRUE(std::isfinite(packFollowProgress(t, duration)));

            for (std::int64_t card = 0; card < 4; ++card) {
                EXPECT_TRUE(std::isfinite(stackDepth(card, t, duration, 4)));
                EXPECT_TRUE(std::isfinite(layerZ(card, t, duration, 4)));
                const float volume = videoAudioVolume(card, t, duration, 4);
                EXPECT_TRUE(volume >= 0.0F && volume <= 1.0F);
                // The odd values also fill the remaining duration and time arguments, and the next
                // call leaves out the last one to cover its default.
                EXPECT_TRUE(std::isfinite(videoMediaTime(t, duration, card, duration, 4, t)));
                EXPECT_TRUE(std::isfinite(videoMediaTime(t, t, card, duration, 4)));
                // Having no window is accepted here; only a window that is returned must have a
                // finite length.
                if (const auto w = videoAudioWindow(card, duration, 4)) {
                    EXPECT_TRUE(std::isfinite(w->audibleDuration()));
                }
                EXPECT_TRUE(finitePose(pose(t, duration, card, 4, kCanvas, "a"))) << "card " << card;
            }
            const Ambience a = ambience(t, duration, 4, kCanvas);
            EXPECT_TRUE(std::isfinite(a.primaryOpacity + a.scale + a.tx + a.ty + a.rotZ));
        }
        // A depth that is no number counts as 0 (and a NaN fan sign as -1); an infinite depth stays infinite.
        const PoseTuple rest = restPose(duration, 4, kCanvas, duration);
        // The test is for NaN and not for finite, because an infinite depth may give infinite
        // offsets. What must not appear is the NaN from a product such as 0 × infinity, which
        // could arise when minus infinity counts as the front and the fan is infinite too.
        for (const double v : {rest.scale, rest.rotZ, rest.tx, rest.ty, rest.shadow, rest.blur, rest.dim}) {
            EXPECT_FALSE(std::isnan(v));
        }
        EXPECT_TRUE(std::isfinite(shadowStyle(duration).radius));
    }
}

TEST(DeckRobustness, CountsAndIndicesAtTheEndsOfTheRange) {
    // These counts all lie outside 3 to 5, and the cards include 5, one past the last index of the
    // largest stack. At the ends of the range, adding to or subtracting from a count before
    // limiting it would overflow.
    for (const std::int64_t stack : {kMin, std::int64_t{-1}, std::int64_t{0}, std::int64_t{6}, kMax}) {
        for (const std::int64_t card : {kMin, std::int64_t{-1}, std::int64_t{0}, std::int64_t{5}, kMax}) {
            SCOPED_TRACE(testing::Message() << "card " << card << " of " << stack);
            const double window = windowDuration(stack);
            const LayerPose p = pose(6.0, window, card, stack, kCanvas, "");
            EXPECT_TRUE(finitePose(p));
            EXPECT_TRUE(std::isfinite(layerZ(card, 6.0, window, stack)));
            // An index off the stack still gets a window, so it is limited rather than rejected.
            EXPECT_TRUE(videoAudioWindow(card, window, stack).has_value());
            const EnterCardTiming e = enterCardTiming(card, stack, 1.08);
            EXPECT_GE(e.start, 0.0);
            EXPECT_LE(e.start + e.flight, 1.08 + 1e-9);
            // 0.05 s is shorter than the least flight of 0.12 s, so this holds only because the
            // landing timing squeezes the flights to fit.
            const EnterCardTiming landing = detail::landingEnterTiming(card, stack, 0.05);
            EXPECT_GE(landing.start, 0.0);
            EXPECT_LE(landing.start + landing.flight, 0.05 + 1e-12);
        }
    }
}

TEST(DeckRobustness, GroupingTakesDurationsAndOverlapsThatAreNoNumbers) {
    const double odd[] = {kNaN, kInf, -kInf, -5.0, 1e300};
    for (const double v : odd) {
        SCOPED_TRACE(v);
        bridge::TimelineDTO t;
        for (int i = 0; i < 9; ++i) {
            bridge::ClipDTO c;
            c.id = "c" + std::to_string(i);
            c.transition = "ken_burns_subject";
            // Odd and plain durations alternate, so the deck at clips 2 to 5 holds two of each,
            // and the clip after it has an odd one.
            c.duration_secs = i % 2 == 0 ? v : 5.0;
            c.transition_secs = i == 7 ? v : 1.0;
            t.clips.push_back(c);
        }
        t.total_duration_secs = v;
        // An interval of 2 leaves two ordinary slides in front, then the stack of 4 takes clips 2
        // to 5.
        const bridge::TimelineDTO out = decorate(t, DeckOfCardsSettings(true, 2, 4));
        // An assertion that stops the test, because the lines below index into the clips.
        ASSERT_EQ(out.clips.size(), 9U);
        for (std::size_t i = 2; i <= 5; ++i) {
            EXPECT_TRUE(isDeckClip(out.clips[i])) << i;
            EXPECT_TRUE(std::isfinite(out.clips[i].duration_secs)) << i;  // the window is always a length
        }
        // Clip 6 follows the deck, and its overlap must end up within 0.35 to 1.2 s. NaN fails
        // both comparisons, so no separate check is needed.
        EXPECT_GE(out.clips[6].transition_secs, 0.35);
        EXPECT_LE(out.clips[6].transition_secs, 1.2);
    }
}

}  // namespace
}  // namespace corvinelle::motion::deck
