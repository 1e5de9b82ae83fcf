/*
 * Checks the arrival and departure curves at half time for several energies, then their end values
 * for progress at and beyond 0...1. The reveal and conceal curves take no energy and are held to
 * the smootherstep values.
 */
#include "app/motion/PhysicsMotion.h"

#include <gtest/gtest.h>

namespace corvinelle::motion {
namespace {

TEST(PhysicsMotion, ArriveAndDepartSharpenWithEnergy) {
    const struct { double energy, arrive, depart; } cases[] = {
        {0.0, 0.5745, 0.4135}, {1.0, 0.6039, 0.3800},
        {3.0, 0.6039, 0.3800},  // energy limited to 0...1
        {-1.0, 0.5745, 0.4135},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.energy);
        // Arriving is past halfway at half time and departing is short of it; energy 1 widens both
        // gaps, from 0.5745 to 0.6039 and from 0.4135 to 0.3800.
        EXPECT_NEAR(PhysicsMotion::arrive(0.5, c.energy), c.arrive, 1e-4);
        EXPECT_NEAR(PhysicsMotion::depart(0.5, c.energy), c.depart, 1e-4);
    }
}

TEST(PhysicsMotion, EveryCurveRunsFromZeroToOne) {
    for (const double energy : {0.0, 0.6, 1.0}) {
        SCOPED_TRACE(energy);
        for (const double t : {-1.0, 0.0}) {
            EXPECT_NEAR(PhysicsMotion::arrive(t, energy), 0.0, 1e-12);
            EXPECT_NEAR(PhysicsMotion::depart(t, energy), 0.0, 1e-12);
        }
        for (const double t : {1.0, 2.0}) {
            EXPECT_NEAR(PhysicsMotion::arrive(t, energy), 1.0, 1e-12);
            EXPECT_NEAR(PhysicsMotion::depart(t, energy), 1.0, 1e-12);
        }
    }
    const struct { double t, value; } smooth[] = {{0.5, 0.5}, {0.25, 0.103515625}, {-1, 0}, {2, 1}};
    for (const auto& c : smooth) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(PhysicsMotion::reveal(c.t), c.value, 1e-9);
        // Exact equality: concealing also runs from 0 to 1 and is not the mirrored curve.
        EXPECT_EQ(PhysicsMotion::conceal(c.t), PhysicsMotion::reveal(c.t));
    }
}

}  // namespace
}  // namespace corvinelle::motion
