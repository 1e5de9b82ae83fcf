#include "app/motion/DeckSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "app/motion/DeckTiming.h"

namespace corvinelle::motion::deck {
namespace {

constexpr imaging::SizeD kCanvas{1920, 1080};

TEST(DeckSound, EachCardSoundsFromItsPresentationToTheEndOfItsFadeOut) {
    const struct { std::int64_t card, stack; double duration, present, exit, end; } cases[] = {
        {0, 4, 16.28, 1.08, 4.08, 4.58},
        {3, 4, 16.28, 11.58, 14.58, 15.08},
        {2, 3, 4.275, 2.68, 3.52, 4.02},
        {9, 3, 4.275, 2.68, 3.52, 4.02},  // card index limited to the stack
        {2, 3, 3.6, 2.68, 3.52, 3.6},     // the window ends during the fade-out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "card " << c.card << " of " << c.stack << " in " << c.duration);
        const auto w = videoAudioWindow(c.card, c.duration, c.stack);
        ASSERT_TRUE(w.has_value());
        EXPECT_NEAR(w->presentStart, c.present, 1e-9);
        EXPECT_NEAR(w->exitStart, c.exit, 1e-9);
        EXPECT_NEAR(w->audibleEnd, c.end, 1e-9);
        EXPECT_NEAR(w->audibleDuration(), c.end - c.present, 1e-9);
    }
    // A window that ends before the card is presented leaves it silent, whatever the time.
    EXPECT_EQ(videoAudioWindow(2, 2.5, 3), std::nullopt);
    EXPECT_EQ(videoAudioVolume(2, 2.9, 2.5, 3), 0.0F);
    EXPECT_NEAR(videoMediaTime(1.5, 2.0, 2, 2.5, 3), 3.5, 1e-12);  // no window: plays from the start
}

TEST(DeckSound, VolumeFadesInAndOutLinearly) {
    const struct { double t; float volume; } cases[] = {
        {0.5, 0.0F}, {1.08, 0.0F}, {1.33, 0.5F}, {1.58, 1.0F}, {3.0, 1.0F}, {4.08, 1.0F},
        {4.33, 0.5F}, {4.58, 0.0F}, {9.0, 0.0F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(videoAudioVolume(0, c.t, 16.28, 4), c.volume, 1e-6);
    }
}

TEST(DeckSound, TheVideoHoldsItsFirstFrameUntilPresentedThenPlaysOn) {
    const struct { double t, trimIn; std::optional<double> source; double media; } cases[] = {
        {0.5, 2.0, std::nullopt, 2.0},
        {3.08, 2.0, std::nullopt, 4.0},
        {6.08, 2.0, std::nullopt, 7.0},  // still playing after the card has left
        {3.08, -1.0, std::nullopt, 2.0},  // a negative trim-in counts as 0
        {6.08, 2.0, 5.0, 5.0},           // a known source ends the picture at its last frame
        {0.5, 2.0, -3.0, 0.0},
        {6.08, 2.0, NAN, 7.0},           // an unknown length limits nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << ", trim " << c.trimIn);
        EXPECT_NEAR(videoMediaTime(c.t, c.trimIn, 0, 16.28, 4, c.source), c.media, 1e-9);
    }
}

TEST(DeckSound, TheWashFollowsTheFrontCardAndLeavesWithTheDeck) {
    // Card 0 of a stack of 4 flies from 0.4434 s to the end of the enter phase.
    const Ambience start = ambience(0.0, 16.28, 4, kCanvas);
    EXPECT_EQ(start.primaryOpacity, 0.0);
    EXPECT_FALSE(start.isVisible());
    EXPECT_EQ(ambience(0.44, 16.28, 4, kCanvas).primaryOpacity, 0.0);
    const double midFlight = ambience(0.76, 16.28, 4, kCanvas).primaryOpacity;
    EXPECT_GT(midFlight, 0.05);
    EXPECT_LT(midFlight, 0.6);
    for (const double t : {1.08, 6.0, 15.07}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(ambience(t, 16.28, 4, kCanvas).primaryOpacity, 0.64, 1e-12);
    }
    EXPECT_NEAR(ambience(15.68, 16.28, 4, kCanvas).primaryOpacity, 0.32, 1e-5);  // halfway out
    EXPECT_NEAR(ambience(16.28, 16.28, 4, kCanvas).primaryOpacity, 0.0, 1e-9);

    // Always card 0, no second card; enlarged, blurred, drifting a little.
    const Ambience a = ambience(6.0, 16.28, 4, kCanvas);
    EXPECT_EQ(a.primaryIndex, 0);
    EXPECT_EQ(a.secondaryIndex, std::nullopt);
    EXPECT_EQ(a.secondaryOpacity, 0.0);
    EXPECT_EQ(a.blur, 5.2);
    EXPECT_NEAR(a.scale, 2.18, 2.18 * 0.012 + 1e-12);
    EXPECT_LE(std::fabs(a.tx), 0.0042 * 1920 + 1e-9);
    EXPECT_LE(std::fabs(a.ty), 0.0042 * 0.55 * 1080 + 1e-9);
    EXPECT_NE(a, ambience(7.0, 16.28, 4, kCanvas));
}

TEST(DeckSound, OnlyCardZeroCarriesTheWashAndOnlyWhileItShows) {
    for (std::int64_t card = 0; card < 4; ++card) {
        SCOPED_TRACE(card);
        LayerPose pose{.bgScale = 3.0, .bgBlur = 1.0, .bgOpacity = 1.0, .bgGrayscale = true, .bgTx = 2.0};
        applyAmbienceContribution(pose, card, 6.0, 16.28, 4, kCanvas);
        const Ambience a = ambience(6.0, 16.28, 4, kCanvas);
        if (card == 0) {
            EXPECT_EQ(pose.bgScale, a.scale);
            EXPECT_EQ(pose.bgOpacity, 0.64);
            EXPECT_EQ(pose.bgBlur, 5.2);
            EXPECT_TRUE(pose.bgGrayscale);
            EXPECT_EQ(pose.bgTx, a.tx);
            EXPECT_EQ(pose.bgTy, a.ty);
            EXPECT_EQ(pose.bgRotZ, a.rotZ);
        } else {
            EXPECT_EQ(pose, LayerPose{});  // every background field cleared
        }
    }
    LayerPose beforeFlight{.bgScale = 3.0, .bgOpacity = 1.0};
    applyAmbienceContribution(beforeFlight, 0, 0.2, 16.28, 4, kCanvas);
    EXPECT_EQ(beforeFlight, LayerPose{});
}

}  // namespace
}  // namespace corvinelle::motion::deck
