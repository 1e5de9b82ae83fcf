/*
 * Checks the functions that lay a clip's look over a pose the caller already holds: entry glow,
 * ambience background, lens effects, wind and light leak. Strength follows the enter, hold and
 * exit phases, while drift and flare position run across the whole clip. The functions read fields
 * set before them: the plate's opacity weakens ambience, flare and light leak, and wind changes a
 * vignette only where one is present. Opacity therefore has to be set first, and wind applied
 * after the lens effects. The expected numbers are worked out by hand from time, energy and clip
 * id.
 */
#include "app/motion/LookEnvelopes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "app/motion/TransitionChoreography.h"

namespace corvinelle::motion {
namespace {

using namespace TransitionChoreography;
using looks::BokehMode;
using looks::ClipLensEffects;

constexpr imaging::SizeD fullHd{1920, 1080};
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A 10 s clip with 2 s phases: hold from 2 to 8 s.
EnvelopeTime at(double t, double duration = 10, double enter = 2, double exit = 2) {
    return {t, duration, enter, exit};
}

TEST(LookEnvelopes, EntryGlowRisesAndFallsInsideTheEnterPhase) {
    using looks::EntryGlowStyle;
    // Soft reuses the strong curve and scales it by the ratio of the two peaks, 0.2 to 0.42. The
    // value lies inside the phase, as the glow is 0 at both of its ends.
    const struct { EntryGlowStyle style; double t, enter, glow; } cases[] = {
        {EntryGlowStyle::strong, 1, 2, 0.39618},
        {EntryGlowStyle::soft, 1, 2, 0.2 / 0.42 * 0.39618},
        {EntryGlowStyle::strong, 0, 2, 0},
        {EntryGlowStyle::strong, 2, 2, 0},       // the hold has none
        {EntryGlowStyle::strong, 3, 2, 0},
        {EntryGlowStyle::strong, 0.0005, 0.001, 0},  // no enter phase to glow in
        {EntryGlowStyle::none, 1, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.style) << " t " << c.t << " enter " << c.enter);
        // Starts at 0.9 so that the zero rows prove the field is overwritten, for style none as
        // well.
        LayerPose p{.entryGlow = 0.9};
        applyEntryGlow(p, c.style, c.t, c.enter);
        EXPECT_NEAR(p.entryGlow, c.glow, 5e-6);
    }
}

TEST(LookEnvelopes, AmbienceDriftsAcrossTheClipAndShrinksSlightly) {
    // A = 1 (energy 0.35), sign +1, on a 10 s clip without phases.
    const struct { double t, scale, tx, ty; } cases[] = {
        {0, 2.12, 5.184, -1.0206}, {5, 2.075, 0, 0}, {10, 2.03, -5.184, 1.0206}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        LayerPose p;
        applyAmbienceBackground(p, at(c.t, 10, 0, 0), "c1", fullHd, 1.0, 1.0);
        ASSERT_TRUE(p.bgScale.has_value());
        EXPECT_NEAR(*p.bgScale, c.scale, 1e-9);
        EXPECT_NEAR(p.bgTx, c.tx, 1e-9);
        EXPECT_NEAR(p.bgTy, c.ty, 1e-9);
        EXPECT_NEAR(p.bgBlur, 3.6, 1e-12);
        // Even the smallest scale, 2.03, leaves 1.03 × 960 = 988.8 units on each side, far more
        // than the drift uses.
        EXPECT_TRUE(ambienceCoversCanvas(*p.bgScale, p.bgTx, p.bgTy, fullHd));
    }
    // Opacity: 0.66 at full strength mid-clip, times the plate's opacity; faded in over the
    // enter phase and out only after the first 20 % of the exit.
    const struct { double t, plateOpacity, bgOpacity; } fades[] = {
        {5, 1, 0.66}, {5, 0.5, 0.33}, {0, 1, 0}, {8.4, 1, 0.66 * (1 - 0.06 * 0.68)}, {10, 1, 0}};
    for (const auto& f : fades) {
        SCOPED_TRACE(f.t);
        LayerPose p{.opacity = f.plateOpacity};
        applyAmbienceBackground(p, at(f.t), "c1", fullHd, 1.0, 1.0);
        EXPECT_NEAR(p.bgOpacity, f.bgOpacity, 1e-9);
    }
}

TEST(LookEnvelopes, GrayscaleAmbienceAndWarmVignetteGoToOppositeClips) {
    EXPECT_TRUE(usesGrayscaleAmbience("c2"));
    EXPECT_FALSE(usesGrayscaleAmbience("c1"));
    for (const char* id : {"c1", "c2"}) {
        SCOPED_TRACE(id);
        LayerPose p;
        applyAmbienceBackground(p, at(5), id, fullHd, 1.0, 1.0);
        // The warm flag is written only together with a vignette, so the effect has to be switched
        // on for the comparison to mean anything.
        applyLensEffectEnvelopes(p, at(5), 0.5, 0.5, 1.0, id, {.vignette = true}, 0.6);
        EXPECT_NE(p.bgGrayscale, p.effectVignetteWarm);
        EXPECT_EQ(p.bgGrayscale, usesGrayscaleAmbience(id));
    }
}

TEST(LookEnvelopes, CoverageChecksAndResolvesTheAmbienceBackground) {
    // An offset may be as large as half the surplus size plus a tolerance of 0.5: at scale 2 that
    // is 960.5 across and 540.5 down. The tolerance does not excuse a scale below 1, even with no
    // offset.
    EXPECT_FALSE(ambienceCoversCanvas(0.9999, 0, 0, fullHd));
    EXPECT_TRUE(ambienceCoversCanvas(1, 0.5, -0.5, fullHd));
    EXPECT_TRUE(ambienceCoversCanvas(2, 960.5, 0, fullHd));
    EXPECT_FALSE(ambienceCoversCanvas(2, 960.6, 0, fullHd));
    EXPECT_FALSE(ambienceCoversCanvas(2, 0, -540.6, fullHd));

    // The scale becomes the largest of the request, the floor and the need of the offsets, while
    // the offsets themselves stay. In the last row the need is 1 + 1800 / 1920 + 0.12 = 2.0575
    // across and less down, so 2.5 is kept.
    const struct { double scale, tx, ty, wantScale, wantTx, wantTy; } cases[] = {
        {1.5, 0, 0, 2, 0, 0},                                // the hard floor
        {3, 5000, 0, 1 + 2 * 5000.0 / 1920 + 0.12, 5000, 0},  // room for the offsets it was computed from
        {2.5, 900, -300, 2.5, 900, -300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const AmbienceCoverage r = resolvedAmbienceCoverage(c.scale, c.tx, c.ty, fullHd);
        EXPECT_NEAR(r.scale, c.wantScale, 1e-9);
        EXPECT_NEAR(r.tx, c.wantTx, 1e-9);
        EXPECT_NEAR(r.ty, c.wantTy, 1e-9);
        EXPECT_TRUE(ambienceCoversCanvas(r.scale, r.tx, r.ty, fullHd));
    }
    EXPECT_NEAR(resolvedAmbienceCoverage(3, 5000, 0, fullHd).scale, 6.32833, 1e-5);
    // A lower floor lets a smaller background through, but never one below the offsets' need.
    EXPECT_NEAR(resolvedAmbienceCoverage(1.2, 0, 0, fullHd, 1.0).scale, 1.2, 1e-12);
    // Without offsets the need is 1 + 0.12, so a request of 1.0 is raised even though the floor
    // would allow it.
    EXPECT_NEAR(resolvedAmbienceCoverage(1.0, 0, 0, fullHd, 1.0).scale, 1.12, 1e-12);
    // 192 units off centre need 1 + 384 / 1920 = 1.2, and the margin of 0.12 is added.
    EXPECT_NEAR(ambienceCoverageMinScale(192, 0, fullHd, 1, 0.12), 1.32, 1e-12);
    // 108 units down need 1.2 as well, multiplied by the base of 2. The margin of −1 counts as 0;
    // otherwise the result would be 1.4.
    EXPECT_NEAR(ambienceCoverageMinScale(0, 108, fullHd, 2, -1), 2.4, 1e-12);
}

TEST(LookEnvelopes, NonFiniteCoverageInputsStillGiveAFiniteCoveringBackground) {
    // A NaN makes comparisons false and could slip past a plain maximum, so each input gets a
    // turn, then all together. The last row is finite but huge, and the scale it needs must not
    // overflow.
    const struct { double scale, tx, ty; imaging::SizeD canvas; } cases[] = {
        {nan, 10, 5, fullHd},          {inf, 10, 5, fullHd},      {2.1, nan, 5, fullHd},
        {2.1, 10, -inf, fullHd},       {2.1, 10, 5, {inf, 1080}}, {2.1, 10, 5, {1920, nan}},
        {nan, nan, nan, {-inf, nan}},  {2.1, 1e300, 0, fullHd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.tx << " " << c.ty << " " << c.canvas.width << "x"
                                        << c.canvas.height);
        const AmbienceCoverage r = resolvedAmbienceCoverage(c.scale, c.tx, c.ty, c.canvas);
        EXPECT_TRUE(std::isfinite(r.scale) && std::isfinite(r.tx) && std::isfinite(r.ty));
        EXPECT_GE(r.scale, ambienceHardFloorScale);
        // The raw canvas goes in here, so the coverage check itself has to cope with infinite and
        // NaN sides.
        EXPECT_TRUE(ambienceCoversCanvas(r.scale, r.tx, r.ty, c.canvas));
    }
    // A scale that is not finite falls back to the floor of 2, and an offset that is not finite to
    // 0.
    EXPECT_EQ(resolvedAmbienceCoverage(nan, nan, 0, fullHd), (AmbienceCoverage{2, 0, 0}));
}

TEST(LookEnvelopes, LensEffectsWriteOnlyWhatTheClipShows) {
    // No effect at all: not one field is touched, the seed and the flare position included.
    const LayerPose before{.opacity = 0.4, .effectFlareX = 0.3, .effectVignette = 0.2, .effectBokehSeed = 7};
    LayerPose none = before;
    applyLensEffectEnvelopes(none, at(5), 0.2, 0.8, 1.0, "c1", ClipLensEffects::none, 0.6);
    EXPECT_EQ(none, before);

    LayerPose bokeh;
    applyLensEffectEnvelopes(bokeh, at(5), 0.2, 0.8, 1.0, "c1", {.bokeh = {BokehMode::subtle}, .sweepSeed = 42}, 0.5);
    EXPECT_EQ(bokeh.effectBokehSeed, looks::bokehSeed("c1"));
    EXPECT_EQ(bokeh.effectBokehSweepSeed, 42U);
    EXPECT_EQ(bokeh.effectBokehFocusX, 0.2);
    EXPECT_EQ(bokeh.effectBokehFocusY, 0.8);
    EXPECT_NEAR(bokeh.effectBokehProgress, 0.5, 1e-12);
    EXPECT_NEAR(bokeh.effectBokeh, 0.58, 1e-12);  // mid-hold: 0.48 + 0.1 at gain 1
    EXPECT_EQ(bokeh.effectFlare, 0.0);
    EXPECT_EQ(bokeh.effectFlareX, LayerPose{}.effectFlareX);
    EXPECT_EQ(bokeh.effectVignette, 0.0);
    // "c1" is a clip whose vignette would be warm, yet the flag stays off because no vignette was
    // asked for.
    EXPECT_FALSE(bokeh.effectVignetteWarm);
}

TEST(LookEnvelopes, FlareCrossesFromTheSeedsSideAndFollowsThePlatesFade) {
    // "c1" hashes odd: its flare runs from 0.92 to 0.42 across and rises by 0.1 at sign −1;
    // "c2" hashes even and runs from 0.08 to 0.58. Seed bits 3...10 give the start height.
    const struct { const char* id; double sign, x0, x1, y0, dy; } cases[] = {
        {"c1", -1, 0.92, 0.42, 0.28 + 11 / 255.0 * 0.34, 0.1},
        {"c2", 1, 0.08, 0.58, 0.28 + 104 / 255.0 * 0.34, 0.1},
        {"c2", -1, 0.08, 0.58, 0.28 + 104 / 255.0 * 0.34, -0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.sign);
        LayerPose start, end;
        applyLensEffectEnvelopes(start, at(0), 0.5, 0.5, c.sign, c.id, {.flare = true}, 0.5);
        applyLensEffectEnvelopes(end, at(10), 0.5, 0.5, c.sign, c.id, {.flare = true}, 0.5);
        // The flare alone also stores the seed, although no bokeh was requested.
        EXPECT_EQ(start.effectBokehSeed, looks::bokehSeed(c.id));
        EXPECT_NEAR(start.effectFlareX, c.x0, 1e-12);
        EXPECT_NEAR(end.effectFlareX, c.x1, 1e-12);
        EXPECT_NEAR(start.effectFlareY, c.y0, 1e-12);
        EXPECT_NEAR(end.effectFlareY, c.y0 + c.dy, 1e-12);
    }
    // Mid-hold at gain 1: 0.6 × (1 − 0.22 × travel 0.5); a transparent plate keeps 35 %.
    LayerPose mid, faded{.opacity = 0};
    applyLensEffectEnvelopes(mid, at(5), 0.5, 0.5, 1, "c1", {.flare = true}, 0.5);
    applyLensEffectEnvelopes(faded, at(5), 0.5, 0.5, 1, "c1", {.flare = true}, 0.5);
    EXPECT_NEAR(mid.effectFlare, 0.6 * 0.89, 1e-12);
    // Opacity 0 leaves 0.534 × 0.35 = 0.1869, so the flare is dimmed with the plate but not
    // switched off.
    EXPECT_NEAR(faded.effectFlare, 0.6 * 0.89 * 0.35, 1e-12);
}

TEST(LookEnvelopes, VignetteOpensOnArrivalAndClosesOnLeaving) {
    // Halfway through the enter phase the level is midway between 0.72 and 0.48. The hold swells
    // by 0.04 at its middle and is back at 0.48 when the exit starts, which then climbs to 0.66.
    const struct { double t, level; } cases[] = {{0, 0.72}, {1, 0.6}, {5, 0.52}, {8, 0.48}, {10, 0.66}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        LayerPose p;
        applyLensEffectEnvelopes(p, at(c.t), 0.5, 0.5, 1, "c1", {.vignette = true}, 0.5);
        EXPECT_NEAR(p.effectVignette, c.level, 1e-12);
    }
}

TEST(LookEnvelopes, SweepBokehHoldsAPlateauBetweenShortRamps) {
    // A 10 s clip ramps over 0.8 s, although its phases last 2 s, and a 2 s clip over 0.4 s. Half
    // a ramp gives half the level, 0.29, and the closing ramp mirrors the opening one.
    const struct { double duration, t, level; } cases[] = {
        {10, 0, 0},    {10, 0.4, 0.29}, {10, 0.8, 0.58}, {10, 5, 0.58}, {10, 9.2, 0.58}, {10, 9.6, 0.29},
        {10, 10, 0},   {2, 0.2, 0.29},  {2, 0.4, 0.58},  {2, 1.6, 0.58}, {2, 1.8, 0.29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " of " << c.duration);
        LayerPose p;
        const double edge = c.duration / 5;
        applyLensEffectEnvelopes(p, at(c.t, c.duration, edge, edge), 0.5, 0.5, 1, "c1",
                                 {.bokeh = {BokehMode::sweep}}, 0.5);
        EXPECT_NEAR(p.effectBokeh, c.level, 1e-12);
    }
}

TEST(LookEnvelopes, TiltGainStartsExaggeratedRestsAndGrowsOnLeaving) {
    // Energy 0.6: rest 0.7, peak 1.39.
    EXPECT_NEAR(perspectiveTiltGain(at(0), 0.6), 1.39, 1e-12);
    EXPECT_NEAR(perspectiveTiltGain(at(2), 0.6), 0.7, 1e-12);
    EXPECT_NEAR(perspectiveTiltGain(at(8), 0.6), 0.7, 1e-12);
    EXPECT_NEAR(perspectiveTiltGain(at(10), 0.6), 1.39, 1e-12);
    // Mid-hold the gain is at rest, which is 0.7 at energy 0.6 and 0.78 at energy 1; an unlimited
    // 7 would exceed that.
    EXPECT_NEAR(perspectiveTiltGain(at(5), 7.0), 0.78, 1e-12);  // energy limited to 1
}

TEST(LookEnvelopes, WindSwaysWithAPerClipPeriodAndAmplitudeByEnergy) {
    using looks::WindDirection;
    using looks::WindEffectStyle;
    // At t = 0 the wave is 0.12·sin 0.7; horizontal wind points along (1, 0.12).
    const double wave0 = 0.12 * std::sin(0.7);
    // The direction (1, 0.12) is divided by its length, about 1.007, so the slant does not
    // strengthen the wind. At energy 1 the horizontal part is 14.95 × 0.0773 / 1.007, about 1.15.
    const double len = std::hypot(1.0, 0.12);
    for (const auto& [energy, amplitude] : {std::pair{1.0, 14.95}, std::pair{0.0, 11.05}}) {
        SCOPED_TRACE(energy);
        // Nonzero start values show that the sway is added to the motion already in the pose and
        // does not replace it.
        LayerPose p{.tx = 100, .ty = 50, .rotZ = 0.1};
        applyWindSway(p, 0, "c1", fullHd, WindEffectStyle::light, WindDirection::horizontal, energy);
        EXPECT_NEAR(p.effectWindX, amplitude * wave0 / len, 1e-12);
        EXPECT_NEAR(p.effectWindY, amplitude * wave0 * 0.12 / len, 1e-12);
        EXPECT_NEAR(p.tx, 100 + p.effectWindX, 1e-12);
        EXPECT_NEAR(p.ty, 50 + p.effectWindY, 1e-12);
        EXPECT_NEAR(p.rotZ, 0.1 + p.effectWindX * 0.00035, 1e-15);
    }
    // "c1" sways with a period of 5.053 s (gentle) or 4.0636 s (light); the half-speed term
    // makes the whole wave repeat after two periods.
    for (const auto& [style, period] : {std::pair{WindEffectStyle::gentle, 5.053}, std::pair{WindEffectStyle::light, 4.0636}}) {
        SCOPED_TRACE(period);
        auto windX = [&](double t) {
            LayerPose p;
            applyWindSway(p, t, "c1", fullHd, style, WindDirection::diagonalDown, 0.6);
            return p.effectWindX;
        };
        EXPECT_NEAR(windX(0.2 + 2 * period), windX(0.2), 1e-9);
        // A shift of just 2 ms must already show, so the equality above would fail for a slightly
        // wrong period or a constant wave.
        EXPECT_GT(std::abs(windX(0.2 + 2 * period + 0.002) - windX(0.2)), 1e-3);
    }
    // The vignette breathes with the wind only where there is one.
    LayerPose dark{.effectVignette = 0.5}, clear;
    applyWindSway(dark, 0, "c1", fullHd, WindEffectStyle::light, WindDirection::horizontal, 0.6);
    applyWindSway(clear, 0, "c1", fullHd, WindEffectStyle::light, WindDirection::horizontal, 0.6);
    // The change is small: 0.028 × 0.0773 raises 0.5 to about 0.5022.
    EXPECT_NEAR(dark.effectVignette, 0.5 + 0.028 * wave0, 1e-12);
    EXPECT_EQ(clear.effectVignette, 0.0);
    LayerPose still{.tx = 3};
    applyWindSway(still, 1, "c1", fullHd, WindEffectStyle::none, WindDirection::horizontal, 0.6);
    // Style none returns the pose as it was, with the wind fields still 0.
    EXPECT_EQ(still, (LayerPose{.tx = 3}));
}

TEST(LookEnvelopes, LightLeakRestsBetween92And100PercentOfItsPeak) {
    const double peak = 0.32;  // soft coloured; gain 1 at energy 0.5
    // The leak grows from 0 to 0.2944 during the enter phase, swells to 0.32 mid-hold and falls
    // back to 0 by the end. A transparent plate still keeps 35 %, here 0.112.
    const struct { double t, opacity, level; } cases[] = {
        {0, 1, 0}, {2, 1, 0.92 * peak}, {5, 1, peak}, {8, 1, 0.92 * peak}, {10, 1, 0}, {5, 0, peak * 0.35}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " at opacity " << c.opacity);
        LayerPose p{.opacity = c.opacity};
        applyLightLeakEnvelope(p, at(c.t), looks::LightLeakStyle::softColored, 0.5);
        EXPECT_NEAR(p.effectLightLeak, c.level, 1e-12);
    }
    LayerPose strong;
    applyLightLeakEnvelope(strong, at(5), looks::LightLeakStyle::subtleWarm, 1.0);
    // Energy 1 brings the gain of 1.3, so the warm style's peak of 0.12 becomes 0.156.
    EXPECT_NEAR(strong.effectLightLeak, 0.12 * 1.3, 1e-12);
    LayerPose none{.effectLightLeak = 0.25};
    applyLightLeakEnvelope(none, at(5), looks::LightLeakStyle::none, 1.0);
    // Here none leaves the old value alone, whereas the entry glow's none writes 0.
    EXPECT_EQ(none.effectLightLeak, 0.25);
}

}  // namespace
}  // namespace corvinelle::motion
