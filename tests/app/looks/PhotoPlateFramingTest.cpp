/*
 * Checks how much of the canvas a photo plate may cover once borders, torn edges, wind and motion
 * need room around it. Each case starts from plain() and changes a few fields, so the distance
 * from the plain result of 0.838889 shows what that change costs. A last test pins the two base
 * values and the default.
 */
#include "app/looks/PhotoPlateFraming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace corvinelle::looks {
namespace {

namespace Framing = PhotoPlateFraming;
using Framing::CoverageInput;

// 1920 x 1080 canvas, base 0.85, a 4000 x 3000 photo, nothing else.
CoverageInput plain() {
    // The canvas and image sizes are set here, and all other fields keep their defaults, so a new
    // field with a neutral default leaves the expected numbers valid.
    CoverageInput in;
    in.canvas = {1920, 1080};
    in.image = {4000, 3000};
    return in;
}

TEST(PhotoPlateFraming, ShrinksForLooksAndMotion) {
    // The plain value is 0.85 - 12 / 1080. A border takes its width twice: 40 / 1080 = 0.037037
    // for 20. Width 200 is limited to 0.12 x 918 = 110.16, where 918 is 0.85 x 1080, and so costs
    // 0.204. A peak tx above 0.5 replaces the wind's share: 2 x 40 / 1920 = 0.041667, so 0.51
    // costs less than the wind alone.
    const struct {
        const char* what;
        CoverageInput in;
        // Scale divides the result, 0.838889 / 1.2 = 0.699074, and 0.45 is the floor, also for NaN
        // or empty input. A base above 1 counts as 1, which gives 1 - 12 / 1080 = 0.988889.
        double coverage;
    } cases[] = {
        {"no looks", plain(), 0.838889},
        {"white 20", [] { auto in = plain(); in.borderStyle = PhotoBorderStyle::white; in.borderWidth = 20; return in; }(), 0.801852},
        {"black 20", [] { auto in = plain(); in.borderStyle = PhotoBorderStyle::black; in.borderWidth = 20; return in; }(), 0.801852},
        {"white 200", [] { auto in = plain(); in.borderStyle = PhotoBorderStyle::white; in.borderWidth = 200; return in; }(), 0.634889},
        {"white 0", [] { auto in = plain(); in.borderStyle = PhotoBorderStyle::white; in.borderWidth = 0; return in; }(), 0.838889},
        {"none 20", [] { auto in = plain(); in.borderStyle = PhotoBorderStyle::none; in.borderWidth = 20; return in; }(), 0.838889},
        {"delicate", [] { auto in = plain(); in.torn = PhotoTornEdgeStyle::delicate; return in; }(), 0.825741},
        {"light wind", [] { auto in = plain(); in.wind = WindEffectStyle::light; return in; }(), 0.806389},
        {"rough", [] { auto in = plain(); in.torn = PhotoTornEdgeStyle::rough; return in; }(), 0.802185},
        {"gentle wind", [] { auto in = plain(); in.wind = WindEffectStyle::gentle; return in; }(), 0.821389},
        {"wind, tx 40",
         [] { auto in = plain(); in.wind = WindEffectStyle::gentle; in.peakAbsTx = 40; return in; }(), 0.797222},
        {"wind, tx 0.5",
         [] { auto in = plain(); in.wind = WindEffectStyle::gentle; in.peakAbsTx = 0.5; return in; }(), 0.821389},
        {"wind, tx 0.51",
         [] { auto in = plain(); in.wind = WindEffectStyle::gentle; in.peakAbsTx = 0.51; return in; }(), 0.838358},
        {"focus pull y 54", [] { auto in = plain(); in.focusPullY = 54; return in; }(), 0.738889},
        {"rotY 0.3", [] { auto in = plain(); in.peakAbsRotY = 0.3; return in; }(), 0.767987},
        {"rotZ 0.05", [] { auto in = plain(); in.peakAbsRotZ = 0.05; return in; }(), 0.729075},
        {"rotZ 0.002", [] { auto in = plain(); in.peakAbsRotZ = 0.002; return in; }(), 0.838889},
        {"rotZ 2", [] { auto in = plain(); in.peakAbsRotZ = 2; return in; }(), 0.469420},
        {"rotZ -pi/3", [] { auto in = plain(); in.peakAbsRotZ = -std::numbers::pi / 3; return in; }(), 0.469420},
        {"scale 1.2", [] { auto in = plain(); in.peakScale = 1.2; return in; }(), 0.699074},
        {"scale 1.01", [] { auto in = plain(); in.peakScale = 1.01; return in; }(), 0.838889},
        {"scale 3", [] { auto in = plain(); in.peakScale = 3; return in; }(), 0.45},
        {"deck base", [] { auto in = plain(); in.base = Framing::deckCoverage; return in; }(), 0.768889},
        {"base 1.2", [] { auto in = plain(); in.base = 1.2; return in; }(), 0.988889},
        {"base 0.3", [] { auto in = plain(); in.base = 0.3; return in; }(), 0.45},
        {"canvas 0 x 0", [] { auto in = plain(); in.canvas = {0, 0}; return in; }(), 0.45},
        {"NaN base", [] { auto in = plain(); in.base = NAN; return in; }(), 0.45},
        {"NaN canvas", [] { auto in = plain(); in.canvas = {NAN, 1080}; return in; }(), 0.45},
        {"infinite rotation", [] { auto in = plain(); in.peakAbsRotZ = INFINITY; return in; }(), 0.469420},
    };
    // The table holds six decimals, so the tolerance is about one unit in the last of them.
    for (const auto& c : cases) EXPECT_NEAR(Framing::coverage(c.in), c.coverage, 1e-6) << c.what;
}

TEST(PhotoPlateFraming, BaseConstants) {
    EXPECT_EQ(Framing::standardCoverage, 0.85);
    EXPECT_EQ(Framing::deckCoverage, 0.78);
    // The plain case above relies on this default, because it does not set base.
    EXPECT_EQ(CoverageInput{}.base, Framing::standardCoverage);
}

}  // namespace
}  // namespace corvinelle::looks
