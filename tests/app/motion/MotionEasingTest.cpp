/*
 * Pins easing curves to tabulated values and to the rules around them. Progress outside 0...1 must
 * hold the end values, and the travel curve must also pass through 0.5 at half time and not fall
 * between samples, whatever the energy. The arc from the path helpers is checked beside
 * smootherstep with the same kind of out-of-range input.
 */
#include "app/motion/MotionEasing.h"

#include <gtest/gtest.h>

#include "app/motion/MotionPath.h"

namespace corvinelle::motion {
namespace {

TEST(MotionEasing, CinematicTravelIsFastAtTheEndsAndFlattensWithEnergy) {
    // At t=0.25 the curve has already reached 0.3856 with energy 0 but 0.3606 with energy 1, so
    // more energy brings it closer to a straight line.
    const struct { double t, energy, value; } cases[] = {
        {0.25, 0.6, 0.3701}, {0.25, 0.0, 0.3856}, {0.25, 1.0, 0.3606}, {0.1, 0.6, 0.1706},
        {0.25, -4.0, 0.3856},  // energy limited to 0...1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.t << " energy=" << c.energy);
        EXPECT_NEAR(MotionEasing::cinematicTravel(c.t, c.energy), c.value, 1e-4);
    }
    EXPECT_NEAR(MotionEasing::cinematicTravel(0.25), 0.3701, 1e-4);  // default energy 0.6

    for (const double energy : {0.0, 0.3, 0.6, 1.0}) {
        SCOPED_TRACE(energy);
        EXPECT_NEAR(MotionEasing::cinematicTravel(0.5, energy), 0.5, 1e-9);
        EXPECT_NEAR(MotionEasing::cinematicTravel(0.0, energy), 0.0, 1e-9);
        EXPECT_NEAR(MotionEasing::cinematicTravel(1.0, energy), 1.0, 1e-9);
        EXPECT_NEAR(MotionEasing::cinematicTravel(-0.5, energy), 0.0, 1e-9);
        EXPECT_NEAR(MotionEasing::cinematicTravel(1.5, energy), 1.0, 1e-9);
        // Never runs backwards.
        double previous = 0.0;
        // Equal neighbours pass; starting from 0 also rules out a negative first sample.
        for (int i = 1; i <= 100; ++i) {
            const double v = MotionEasing::cinematicTravel(i / 100.0, energy);
            EXPECT_GE(v, previous) << i;
            previous = v;
        }
    }
}

TEST(MotionEasing, SmootherstepAndArcHitTheirKnownValues) {
    // Smootherstep is 6t^5 - 15t^4 + 10t^3; at 0.25 that is 0.005859375 - 0.05859375 + 0.15625 =
    // 0.103515625.
    const struct { double t, smooth; } cases[] = {
        {0.25, 0.103515625}, {0.5, 0.5}, {0.75, 0.896484375}, {-1.0, 0.0}, {2.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(MotionEasing::smootherstep(c.t), c.smooth, 1e-9);
    }
    EXPECT_NEAR(MotionPath::arc(0.25), 0.7071, 1e-4);
    EXPECT_NEAR(MotionPath::arc(0.5), 1.0, 1e-9);
    EXPECT_NEAR(MotionPath::arc(-0.2), 0.0, 1e-9);
    EXPECT_NEAR(MotionPath::arc(1.2), 0.0, 1e-9);
}

}  // namespace
}  // namespace corvinelle::motion
