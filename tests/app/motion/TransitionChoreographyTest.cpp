#include "app/motion/TransitionChoreography.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>
#include <vector>

#include "app/motion/DeckPoses.h"
#include "app/motion/MotionEasing.h"
#include "app/motion/MotionPath.h"
#include "app/motion/PhysicsMotion.h"
#include "app/motion/TransitionTiming.h"

namespace corvinelle::motion {
namespace {

using namespace TransitionChoreography;
using looks::BokehMode;

constexpr double deg = std::numbers::pi / 180.0;
constexpr imaging::SizeD fullHd{1920, 1080};

constexpr std::string_view posedKinds[] = {"ken_burns_subject", "crossfade_depth", "deck_flip",
                                           "slide_rotate_bounce", "zoom_burst"};

// Every number of a pose by name, the booleans and seeds as numbers, a missing bgScale as NaN.
std::vector<std::pair<const char*, double>> fields(const LayerPose& p) {
    return {{"opacity", p.opacity},
            {"scale", p.scale},
            {"tx", p.tx},
            {"ty", p.ty},
            {"rotX", p.rotX},
            {"rotY", p.rotY},
            {"rotZ", p.rotZ},
            {"blur", p.blur},
            {"shadow", p.shadow},
            {"contentDim", p.contentDim},
            {"zOrder", p.zOrder},
            {"entryGlow", p.entryGlow},
            {"bgScale", p.bgScale.value_or(std::numeric_limits<double>::quiet_NaN())},
            {"bgBlur", p.bgBlur},
            {"bgOpacity", p.bgOpacity},
            {"bgGrayscale", p.bgGrayscale ? 1.0 : 0.0},
            {"bgTx", p.bgTx},
            {"bgTy", p.bgTy},
            {"bgRotZ", p.bgRotZ},
            {"effectFlare", p.effectFlare},
            {"effectFlareX", p.effectFlareX},
            {"effectFlareY", p.effectFlareY},
            {"effectVignette", p.effectVignette},
            {"effectVignetteWarm", p.effectVignetteWarm ? 1.0 : 0.0},
            {"effectBokeh", p.effectBokeh},
            {"effectBokehProgress", p.effectBokehProgress},
            {"effectBokehFocusX", p.effectBokehFocusX},
            {"effectBokehFocusY", p.effectBokehFocusY},
            {"effectBokehSeed", static_cast<double>(p.effectBokehSeed)},
            {"effectBokehSweepSeed", static_cast<double>(p.effectBokehSweepSeed)},
            {"effectWindX", p.effectWindX},
            {"effectWindY", p.effectWindY},
            {"effectLightLeak", p.effectLightLeak}};
}

PoseRequest basic(std::string_view kind, double t, double duration, std::string_view clipId = "a") {
    return {.kind = kind, .localTime = t, .duration = duration, .focusX = 0.5, .focusY = 0.5,
            .canvas = fullHd, .clipId = clipId};
}

PoseRequest everyLook(std::string_view kind, double t, double duration, double energy, std::string_view clipId) {
    PoseRequest r = basic(kind, t, duration, clipId);
    r.focusX = 0.3;
    r.focusY = 0.7;
    r.energy = energy;
    r.lensEffects = {.flare = true,
                     .vignette = true,
                     .bokeh = {BokehMode::subtle, BokehMode::sweep, BokehMode::sparkle},
                     .sweepSeed = 99};
    r.wind = looks::WindEffectStyle::light;
    r.windDirection = looks::WindDirection::diagonalUp;
    r.lightLeak = looks::LightLeakStyle::softColored;
    r.entryGlow = looks::EntryGlowStyle::strong;
    return r;
}

TEST(TransitionChoreography, StartPosesArriveTransparentFromTheirKindsOffsets) {
    ASSERT_EQ(MotionPath::sign("a"), 1.0);
    const struct { std::string_view kind; double scale, tx, ty; } cases[] = {
        {"ken_burns_subject", 0.745, 384, 0},   {"crossfade_depth", 0.875, 0, 65.61},
        {"deck_flip", 0.8, 393.6, -243},        {"slide_rotate_bounce", 0.83, 921.6, 0},
        {"zoom_burst", 0.62, -345.6, 68.04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const LayerPose p = pose(basic(c.kind, 0, designedDuration(c.kind)));
        EXPECT_NEAR(p.scale, c.scale, 1e-9);
        EXPECT_NEAR(p.tx, c.tx, 1e-9);
        EXPECT_NEAR(p.ty, c.ty, 1e-9);
        EXPECT_EQ(p.opacity, 0.0);
        EXPECT_EQ(p.bgOpacity, 0.0);  // the ambience fades in with the plate
        EXPECT_TRUE(p.bgScale.has_value());
    }
    // The turn carries no tilt gain: only rotX and rotY are scaled by it.
    EXPECT_NEAR(pose(basic("zoom_burst", 0, 7)).rotZ, 27 * deg, 1e-12);
}

TEST(TransitionChoreography, ExitsEndTransparentWithTheirKindsGrowth) {
    // At the very end every kind has faded out and carries its whole exit growth; blur and the
    // deck flip's shadow are set by the exit, not added to the hold's.
    const struct { std::string_view kind; double scale, blur, shadow; } cases[] = {
        {"ken_burns_subject", 1.18, 0, 0},    {"crossfade_depth", 1.125, 7.75, 0},
        {"deck_flip", 1.1125, 0, 0},          {"slide_rotate_bounce", 1.115, 0, 0},
        {"zoom_burst", 1.205, 0, 0},          {"page_turn", 1.18, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const double d = designedDuration(c.kind);
        const LayerPose p = pose(basic(c.kind, d, d));
        EXPECT_NEAR(p.opacity, 0.0, 1e-12);
        EXPECT_NEAR(p.scale, c.scale, 1e-9);
        EXPECT_NEAR(p.blur, c.blur, 1e-9);
        EXPECT_NEAR(p.shadow, c.shadow, 1e-12);
    }
    // During the hold the flipped card carries its full shadow.
    EXPECT_NEAR(pose(basic("deck_flip", 3.5, 7)).shadow, 0.05 + 0.03 * 1.25, 1e-12);
}

TEST(TransitionChoreography, MidPhaseEasingFollowsEachKindsTiming) {
    const double A = 1.25, e = 0.6;  // energy 0.6
    // The crossfade arrives and departs more gently than the energy: arrive at 0.55·e,
    // depart at 0.7·e. Mid-enter of a 6 s clip is 1.25 s, mid-exit 4.75 s.
    const double K = 0.05 + 0.06 * A;
    EXPECT_NEAR(pose(basic("crossfade_depth", 1.25, 6)).scale, 1 - K * (1 - PhysicsMotion::arrive(0.5, 0.55 * e)),
                1e-12);
    const LayerPose leaving = pose(basic("crossfade_depth", 4.75, 6));
    EXPECT_NEAR(leaving.blur, (4 + 3 * A) * PhysicsMotion::depart(0.5, 0.7 * e), 1e-12);
    EXPECT_NEAR(leaving.scale, 1 + K * PhysicsMotion::depart(0.5, 0.7 * e), 1e-12);
    // The Ken Burns push-in travels over hold and exit together: at the start of the exit of an
    // 8 s clip it has covered 5 of 6.5 s.
    EXPECT_NEAR(pose(basic("ken_burns_subject", 6.5, 8)).scale,
                1 + (0.025 + 0.05 * A) * MotionEasing::cinematicTravel(5 / 6.5, e), 1e-12);
}

TEST(TransitionChoreography, UnlistedKindsMoveLikeKenBurnsAndTimeIsLimitedToTheClip) {
    for (const double t : {0.0, 0.7, 1.5, 4.0, 6.5, 7.9, 8.0}) {
        SCOPED_TRACE(t);
        const LayerPose reference = pose(everyLook("ken_burns_subject", t, 8, 0.6, "c1"));
        EXPECT_EQ(pose(everyLook("page_turn", t, 8, 0.6, "c1")), reference);
        EXPECT_EQ(pose(everyLook("", t, 8, 0.6, "c1")), reference);
        EXPECT_EQ(pose(everyLook("Ken_burns_subject", t, 8, 0.6, "c1")), reference);
    }
    for (const std::string_view kind : posedKinds) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(pose(everyLook(kind, -3, 6, 0.6, "c1")), pose(everyLook(kind, 0, 6, 0.6, "c1")));
        EXPECT_EQ(pose(everyLook(kind, 9, 6, 0.6, "c1")), pose(everyLook(kind, 6, 6, 0.6, "c1")));
    }
    // A duration that is no number is the shortest clip, not a NaN pose.
    EXPECT_EQ(pose(everyLook("zoom_burst", 0.5, std::nan(""), 0.6, "c1")),
              pose(everyLook("zoom_burst", 0.5, 0.001, 0.6, "c1")));
}

TEST(TransitionChoreography, PosesAreContinuousAcrossThePhaseBoundaries) {
    // The deck kind is left out: its card is the deck model's pose, timed by the deck's own beats.
    for (const std::string_view kind : posedKinds) {
        for (const double energy : {0.0, 0.6, 1.0}) {
            for (const double duration : {3.0, 6.0, 8.0, 13.0}) {
                for (const std::string_view id : {"c1", "c2"}) {
                    const PhaseSplit ph = phases(kind, duration);
                    for (const double boundary : {ph.enter, duration - ph.exit}) {
                        SCOPED_TRACE(testing::Message() << kind << " energy " << energy << " duration " << duration
                                                        << " " << id << " at " << boundary);
                        const auto before = fields(pose(everyLook(kind, boundary - 1e-9, duration, energy, id)));
                        const auto at = fields(pose(everyLook(kind, boundary, duration, energy, id)));
                        for (std::size_t i = 0; i < at.size(); ++i) {
                            // The leak rests at 92 % of its peak during the hold: a step by design.
                            if (std::string_view(at[i].first) == "effectLightLeak") continue;
                            EXPECT_NEAR(before[i].second, at[i].second, 1e-6) << at[i].first;
                        }
                    }
                }
            }
        }
    }
}

TEST(TransitionChoreography, TheClipsSignMirrorsSidewaysTurns) {
    ASSERT_EQ(MotionPath::sign("a"), 1.0);
    ASSERT_EQ(MotionPath::sign("b"), -1.0);
    const LayerPose a = pose(basic("crossfade_depth", 0, 6, "a"));
    const LayerPose b = pose(basic("crossfade_depth", 0, 6, "b"));
    EXPECT_NE(a.rotY, 0.0);
    EXPECT_NE(a.rotZ, 0.0);
    EXPECT_DOUBLE_EQ(b.rotY, -a.rotY);
    EXPECT_DOUBLE_EQ(b.rotZ, -a.rotZ);
    EXPECT_DOUBLE_EQ(b.rotX, a.rotX);
    EXPECT_DOUBLE_EQ(b.ty, a.ty);
    EXPECT_DOUBLE_EQ(b.scale, a.scale);
}

TEST(TransitionChoreography, OnlySlideRotateDriftsItsFocusTowardsTheCentre) {
    // At the end of the hold the drift is complete: (0.5 − fx)·W·F and (fy − 0.5)·H·F·0.75 with
    // F = 0.02 + 0.03·A, A = 1.25 at energy 0.6.
    const double F = 0.02 + 0.03 * 1.25;
    PoseRequest centred = basic("slide_rotate_bounce", 4.9, 6.5);
    PoseRequest offCentre = centred;
    offCentre.focusX = 0.2;
    offCentre.focusY = 0.8;
    EXPECT_NEAR(pose(offCentre).tx - pose(centred).tx, 0.3 * 1920 * F, 1e-9);
    EXPECT_NEAR(pose(offCentre).ty - pose(centred).ty, 0.3 * 1080 * F * 0.75, 1e-9);

    centred.kind = offCentre.kind = "ken_burns_subject";
    centred.duration = offCentre.duration = 8;
    centred.localTime = offCentre.localTime = 5;
    EXPECT_EQ(pose(offCentre), pose(centred));
}

TEST(TransitionChoreography, DeckCardsAreTheDeckModelsPoseUntouched) {
    for (const double t : {0.0, 0.5, 3.0, 9.0, 15.5, 16.28}) {
        SCOPED_TRACE(t);
        PoseRequest r = everyLook("deck_of_cards", t, 16.28, 1.0, "c1");
        EXPECT_EQ(pose(r), deck::pose(t, 16.28, 0, 3, fullHd, "c1"));
        r.deckStackCount = 5;
        r.deckStackIndex = 2;
        r.deckLeadClipId = "lead";
        EXPECT_EQ(pose(r), deck::pose(t, 16.28, 2, 5, fullHd, "lead"));
    }
}

}  // namespace
}  // namespace corvinelle::motion
