/*
 * Pins the factors that one energy setting is turned into, and the edge cases of the general clamp
 * helper. The same rows are put to the profile and to the choreography, so the two cannot drift
 * apart unnoticed.
 */
#include "app/motion/DynamicsProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/motion/Clamp.h"
#include "app/motion/TransitionTiming.h"

namespace corvinelle::motion {
namespace {

constexpr double tol = 1e-9;

TEST(DynamicsProfile, EnergyScalarsFollowTheSettingAndAgreeWithTheChoreography) {
    // The rows lie on straight lines: time scale 1.6 − 1.18·e, amplitude 0.65 + e and gain 0.7 +
    // 0.6·e, so energy 0.5 gives 1.01, 1.15 and 1.0.
    const struct { double energy, timeScale, amp, gain; } cases[] = {
        {0.0, 1.6, 0.65, 0.7},
        {0.5, 1.01, 1.15, 1.0},
        {0.6, 0.892, 1.25, 1.06},
        {1.0, 0.42, 1.65, 1.3},
        // Energies outside 0...1 act as the nearest end.
        {-0.3, 1.6, 0.65, 0.7},
        {1.7, 0.42, 1.65, 1.3},
        {5.0, 0.42, 1.65, 1.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.energy);
        EXPECT_NEAR(DynamicsProfile::timeScale(c.energy), c.timeScale, tol);
        EXPECT_NEAR(DynamicsProfile::motionAmp(c.energy), c.amp, tol);
        // Exact equality, not a tolerance: both sides must return the identical double.
        EXPECT_EQ(TransitionChoreography::timeScale(c.energy), DynamicsProfile::timeScale(c.energy));
        EXPECT_EQ(TransitionChoreography::amp(c.energy), DynamicsProfile::motionAmp(c.energy));
        EXPECT_NEAR(TransitionChoreography::effectGain(c.energy), c.gain, tol);
    }
    EXPECT_EQ(DynamicsProfile::clamp(-0.3), 0.0);
    EXPECT_EQ(DynamicsProfile::clamp(1.7), 1.0);
    EXPECT_EQ(DynamicsProfile::clamp(0.25), 0.25);
}

TEST(Clamp, LimitsValueFirstSoNaNPassesThrough) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(clamped(nan, 0.0, 1.0)));
    EXPECT_EQ(clamped(-2.0, 0.0, 1.0), 0.0);
    EXPECT_EQ(clamped(3.0, 0, 1), 1.0);  // integer bounds take the value's type
    EXPECT_EQ(clamped(0.5, 1.0, 0.0), 0.0);  // inverted bounds: the upper wins, no UB
    // 9e18 lies beyond 2^53, so a detour through double could lose digits; static_assert also
    // requires the helper to stay constexpr.
    static_assert(clamped<long long>(9'000'000'000'000'000'000LL, 3, 5) == 5);
    static_assert(clamped(-7, 3, 5) == 3);
}

}  // namespace
}  // namespace corvinelle::motion
