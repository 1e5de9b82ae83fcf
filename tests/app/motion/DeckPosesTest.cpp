/*
 * Pins the deck's poses to worked numbers, from the resting pile through entering, presenting and
 * throwing a card to the empty end of the window. Most tests sample pose at an instant picked from
 * the timeline of one four-card window and compare it with the rest pose or with fixed values. The
 * lead string selects the fan sign, which mirrors sideways travel and turn but leaves height and
 * scale alone. The expected numbers hang together, so a changed drift, slot length or canvas moves
 * several of them at once.
 */
#include "app/motion/DeckPoses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/motion/DeckTiming.h"
#include "app/motion/TimingCurve.h"

namespace corvinelle::motion::deck {
namespace {

constexpr imaging::SizeD kCanvas{1920, 1080};
constexpr double kWindow = 16.28;  // stack 4: enter 1.08, slots of 3.5 s (align 0.58, dwell 2.42, exit 0.5)
// Poses hold radians; the tables below are written in degrees and multiplied by this.
constexpr double kDeg = std::numbers::pi / 180.0;
// "a" hashes even (fan +1); "b" odd (fan -1).
constexpr const char* kFanPlus = "a";
constexpr const char* kFanMinus = "b";

void expectPlace(const LayerPose& p, const PoseTuple& t, double tolerance = 1e-9) {
    EXPECT_NEAR(p.scale, t.scale, tolerance);
    EXPECT_NEAR(p.rotZ, t.rotZ, tolerance);
    EXPECT_NEAR(p.tx, t.tx, tolerance);
    EXPECT_NEAR(p.ty, t.ty, tolerance);
    EXPECT_NEAR(p.shadow, t.shadow, tolerance);
    EXPECT_NEAR(p.opacity, t.opacity, tolerance);
    EXPECT_NEAR(p.blur, t.blur, tolerance);
    EXPECT_NEAR(p.contentDim, t.dim, tolerance);
}

void expectNear(const PoseTuple& a, const PoseTuple& b) {
    EXPECT_NEAR(a.scale, b.scale, 1e-9);
    EXPECT_NEAR(a.rotZ, b.rotZ, 1e-9);
    EXPECT_NEAR(a.tx, b.tx, 1e-9);
    EXPECT_NEAR(a.ty, b.ty, 1e-9);
    EXPECT_NEAR(a.shadow, b.shadow, 1e-9);
    EXPECT_NEAR(a.opacity, b.opacity, 1e-9);
    EXPECT_NEAR(a.blur, b.blur, 1e-9);
    EXPECT_NEAR(a.dim, b.dim, 1e-9);
}

TEST(DeckPoses, ThePileFansDeeperCardsAwayFromTheFront) {
    // Each step of depth takes 0.035 off the scale, turns 5.5° more and moves 105.6 px sideways
    // and 45.36 px down. Depth 3 therefore gives 1 - 0.105 = 0.895, -2 - 16.5 = -18.5° and 316.8
    // px. A depth need not be whole, since cards pass between depths as they move up.
    const struct { double depth, fan; PoseTuple rest; } cases[] = {
        {0, 1, {1.0, -2 * kDeg, 0, 0, 0.2, 1, 0, 0}},
        {3, 1, {0.895, -18.5 * kDeg, 316.8, 136.08, 0.42, 1, 8.4, 0.3}},
        {3, -1, {0.895, 18.5 * kDeg, -316.8, 136.08, 0.42, 1, 8.4, 0.3}},  // mirrored, same height
        {0, -1, {1.0, 2 * kDeg, 0, 0, 0.2, 1, 0, 0}},
        {-2, 1, {1.0, -2 * kDeg, 0, 0, 0.2, 1, 0, 0}},  // above the front counts as the front
        {4.5, 1, {0.8425, -26.75 * kDeg, 475.2, 204.12, 0.53, 1, 12.6, 0.42}},  // the dim stops at 0.42
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", fan " << c.fan);
        expectNear(restPose(c.depth, 4, kCanvas, c.fan), c.rest);
    }
    // The gathered pile keeps 8 % of the fan, a lighter shadow, and no blur or dim.
    expectNear(gatherPose(3, 4, kCanvas), {0.9916, -18.5 * 0.08 * kDeg, 25.344, 10.8864, 0.42 * 0.494, 1, 0, 0});
    EXPECT_EQ(alignedPose(), (ShortPoseTuple{1.3185, 0, 0, 0, 0.18}));
}

TEST(DeckPoses, EnteringCardsAreHiddenBeforeTheirFlightAndLandExactlyAtRest) {
    for (std::int64_t card = 1; card < 4; ++card) {  // card 0 lands as the cycle starts
        SCOPED_TRACE(card);
        const EnterCardTiming timing = enterCardTiming(card, 4, 1.08);
        // Kept at 0 or later, so a card whose flight starts at once is still sampled inside the
        // window.
        const double before = std::max(0.0, timing.start - 0.05);
        EXPECT_EQ(pose(before, kWindow, card, 4, kCanvas, kFanPlus).opacity, 0.0);

        const LayerPose midFlight = pose(timing.start + timing.flight / 2, kWindow, card, 4, kCanvas, kFanPlus);
        const PoseTuple rest = restPose(static_cast<double>(card), 4, kCanvas, 1);
        EXPECT_GT(midFlight.opacity, 0.1);
        EXPECT_LT(midFlight.opacity, 1.0);
        EXPECT_LT(midFlight.scale, rest.scale);  // still growing

        const LayerPose landed = pose(timing.start + timing.flight, kWindow, card, 4, kCanvas, kFanPlus);
        // The tight default tolerance also proves that idle drift adds nothing at the moment of
        // landing.
        expectPlace(landed, rest);
    }
}

TEST(DeckPoses, TheExitBeatStartsFromTheLaunchPose) {
    // Present pose at the end of the dwell, drift at slot-local time 4 (not the slot's own 3 s).
    const double exitStart = 1.08 + 0.58 + 2.42 + 1e-9;
    // The sample lies a nanosecond past the end of the dwell, at 4.08 s, so the exit beat is in
    // charge but has not visibly moved the card. Only the turn changes sign with the fan.
    const struct { const char* lead; double sign; } fans[] = {{kFanPlus, 1}, {kFanMinus, -1}};
    for (const auto& f : fans) {
        SCOPED_TRACE(f.lead);
        const LayerPose p = pose(exitStart, kWindow, 0, 4, kCanvas, f.lead);
        EXPECT_NEAR(p.scale, 1.3287042384, 1e-8);
        EXPECT_NEAR(p.rotZ, f.sign * 1.288778 * kDeg, 1e-8);
        EXPECT_NEAR(p.tx, 0.0, 1e-6);
        EXPECT_NEAR(p.ty, -7.69014, 1e-6);
        EXPECT_NEAR(p.shadow, 0.1812, 1e-8);
        EXPECT_NEAR(p.opacity, 1.0, 1e-8);
        EXPECT_EQ(p.blur, 0.0);
        EXPECT_EQ(p.contentDim, 0.0);
        EXPECT_EQ(p.zOrder, 352.0);  // above the pile while thrown
    }
    // The same card with a shorter stack and window launches from the same pose.
    const double shortExitStart = 0.0 + 0.58 + 0.26 + 1e-9;
    // Here there is no enter phase and the dwell ends at 0.84 s, far short of the 4 s drift time,
    // yet the launch scale is the same.
    EXPECT_NEAR(pose(shortExitStart, 4.275, 0, 3, kCanvas, kFanPlus).scale, 1.3287042384, 1e-8);
}

TEST(DeckPoses, AThrownCardMovesOnTheEaseInCurveButFadesLinearly) {
    // At 6 s the second slot is running, so card 0 holds the end of its throw. Measured from the
    // launch pose, the scale has shrunk to 0.82 of 1.3287, the turn has gained 128° and the card
    // has risen another 388.8 px, from -7.69 to -396.49.
    const LayerPose gone = pose(6.0, kWindow, 0, 4, kCanvas, kFanPlus);
    EXPECT_NEAR(gone.scale, 1.0895374755, 1e-8);
    EXPECT_NEAR(gone.rotZ, 129.288778 * kDeg, 1e-8);
    EXPECT_NEAR(gone.tx, -3168.0, 1e-6);
    EXPECT_NEAR(gone.ty, -396.49014, 1e-6);
    EXPECT_EQ(gone.opacity, 0.0);
    EXPECT_EQ(gone.shadow, 0.0);
    EXPECT_EQ(gone.zOrder, 8.0);

    const LayerPose mirrored = pose(6.0, kWindow, 0, 4, kCanvas, kFanMinus);
    EXPECT_NEAR(mirrored.tx, 3168.0, 1e-6);
    EXPECT_NEAR(mirrored.rotZ, -129.288778 * kDeg, 1e-8);
    EXPECT_NEAR(mirrored.ty, -396.49014, 1e-6);

    const LayerPose halfway = pose(1.08 + 3.0 + 0.25, kWindow, 0, 4, kCanvas, kFanPlus);
    EXPECT_NEAR(halfway.opacity, 0.5, 1e-9);
    EXPECT_NEAR(halfway.shadow, 0.1812 * 0.5, 1e-9);
    // The launch tx is 0, so dividing by the full travel gives the eased share of the way
    // directly.
    EXPECT_NEAR(halfway.tx / -3168.0, map(TimingCurve::easeIn, 0.5), 1e-9);
}

TEST(DeckPoses, WaitingCardsMoveUpAndDriftAtTheirTargetDepth) {
    // Card 1's exit beat at u = 0.85: settle 0.5, so card 2 is halfway from depth 1 to depth 0,
    // drifting as a depth-0 card with amount 0.72 + 0.2 × 0.5.
    const LayerPose p = pose(8.005, kWindow, 2, 4, kCanvas, kFanPlus);
    // Values for depth 0.5: half of 105.6 px, half of 2.8 blur, half of 0.1 dim. The turn, scale
    // and height below differ from the resting values -4.75°, 0.9825 and 22.68 px by the drift.
    EXPECT_NEAR(p.tx, 52.8, 1e-4);
    EXPECT_NEAR(p.blur, 1.4, 1e-5);
    EXPECT_NEAR(p.contentDim, 0.05, 1e-6);
    EXPECT_NEAR(p.shadow, 0.2 + 0.22 / 6, 1e-6);
    EXPECT_EQ(p.opacity, 1.0);
    EXPECT_NEAR(p.rotZ, -5.367326827 * kDeg, 1e-7);
    EXPECT_NEAR(p.scale, 0.9929249317, 1e-7);
    EXPECT_NEAR(p.ty, 17.182801898, 1e-4);
    // Halfway between two places in the pile: 200 + 24 × (4 - 0.5).
    EXPECT_NEAR(p.zOrder, 284.0, 1e-4);
}

TEST(DeckPoses, EveryCardIsGoneInTheExitPhase) {
    // The cycle ends at 15.08 s, so the first time is just past it; 40 s lies beyond the whole
    // window and must still show nothing.
    for (const double t : {15.081, 15.5, 16.28, 40.0}) {
        for (std::int64_t card = 0; card < 4; ++card) {
            SCOPED_TRACE(testing::Message() << "card " << card << " at " << t);
            const LayerPose p = pose(t, kWindow, card, 4, kCanvas, kFanPlus);
            EXPECT_EQ(p.opacity, 0.0);
            EXPECT_EQ(p.zOrder, 8.0);
        }
    }
}

TEST(DeckPoses, APoseSetsOnlyThePlaceTheDepthAndTheWash) {
    for (const double t : {0.3, 2.0, 6.0, 8.005}) {
        for (std::int64_t card = 0; card < 4; ++card) {
            SCOPED_TRACE(testing::Message() << "card " << card << " at " << t);
            const LayerPose p = pose(t, kWindow, card, 4, kCanvas, kFanPlus);
            // Neutral apart from the fields a card sets.
            LayerPose expected{};
            // Copying these fields makes them equal by construction, so the final comparison can
            // only fail on a field that a card is not meant to touch.
            expected.opacity = p.opacity;
            expected.scale = p.scale;
            expected.tx = p.tx;
            expected.ty = p.ty;
            expected.rotZ = p.rotZ;
            expected.blur = p.blur;
            expected.shadow = p.shadow;
            expected.contentDim = p.contentDim;
            expected.zOrder = p.zOrder;
            // The wash stays with card 0 after its throw: at 6 s the card's own opacity is 0, but
            // the wash is still expected at 0.64.
            if (card == 0 && t > 1.0) {
                EXPECT_TRUE(p.bgScale.has_value());
                EXPECT_TRUE(p.bgGrayscale);
                EXPECT_NEAR(p.bgOpacity, 0.64, 1e-12);
                expected.bgScale = p.bgScale;
                expected.bgBlur = p.bgBlur;
                expected.bgOpacity = p.bgOpacity;
                expected.bgGrayscale = p.bgGrayscale;
                expected.bgTx = p.bgTx;
                expected.bgTy = p.bgTy;
                expected.bgRotZ = p.bgRotZ;
            }
            EXPECT_EQ(p, expected);  // so no wash before the front card flies, and none on cards 1...3
        }
    }
}

TEST(DeckPoses, FramingPeaksAndShadowStyle) {
    for (const double fan : {1.0, -1.0}) {
        const FramingPeaks peaks = framingPeaks(5, kCanvas, fan);
        // The deepest of five cards is at depth 4: 2 + 4 × 5.5 = 24°, 4 × 105.6 = 422.4 px and 4 ×
        // 45.36 = 181.44 px. The peaks are sizes without a sign, so both fans agree, and the scale
        // is that of the aligned pose.
        EXPECT_NEAR(peaks.rotZ, 24 * kDeg, 1e-12);
        EXPECT_EQ(peaks.scale, 1.3185);
        EXPECT_NEAR(peaks.tx, 422.4, 1e-9);
        EXPECT_NEAR(peaks.ty, 181.44, 1e-9);
    }
    EXPECT_NEAR(framingPeaks(9, kCanvas).tx, 422.4, 1e-9);  // counted as 5

    // Strength is held to 0 to 1, and NaN counts as 0. At 0.5 the radius and offset are midway
    // between their ends, but the opacity 0.455 is above the midpoint 0.365, so it does not run
    // straight from end to end.
    const struct { double strength; ShadowStyle style; } cases[] = {
        {0, {0.18F, 10, -8}}, {1, {0.55F, 28, -18}}, {2, {0.55F, 28, -18}},
        {0.5, {0.455F, 19, -13}}, {-1, {0.18F, 10, -8}}, {NAN, {0.18F, 10, -8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        const ShadowStyle s = shadowStyle(c.strength);
        EXPECT_FLOAT_EQ(s.opacity, c.style.opacity);
        EXPECT_NEAR(s.radius, c.style.radius, 1e-12);
        EXPECT_NEAR(s.offsetY, c.style.offsetY, 1e-12);
    }
}

}  // namespace
}  // namespace corvinelle::motion::deck
