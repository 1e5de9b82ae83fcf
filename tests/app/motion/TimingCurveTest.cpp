/*
 * Checks the easing curves at two levels: UnitBezier, which finds the curve parameter s for a
 * given x and returns y there, and map(), which picks a curve by its TimingCurve value. The
 * coefficients are pinned first, then sampled outputs, then the ends, the direction and the
 * solver's fallback. Exact comparisons stand where the result must be 0 or 1, tolerances where a
 * root is searched or a decimal is rounded.
 */
#include "app/motion/TimingCurve.h"

#include <gtest/gtest.h>

#include "app/motion/UnitBezier.h"

namespace corvinelle::motion {
namespace {

constexpr TimingCurve allCurves[] = {TimingCurve::linear,        TimingCurve::easeIn,
                                     TimingCurve::easeOut,       TimingCurve::easeInEaseOut,
                                     TimingCurve::easeOutCubic,  TimingCurve::easeInCubic};

TEST(UnitBezier, NamedCurvesHaveTheirPolynomialCoefficients) {
    // In each row the x coefficients add up to 1, as do the y ones, which puts the curve's end at
    // (1, 1): for easeIn, −0.74 + 0.48 + 1.26 = 1 and −2 + 3 + 0 = 1.
    const struct { const char* name; const UnitBezier& curve; double ax, bx, cx, ay, by, cy; } cases[] = {
        {"easeIn", UnitBezier::caEaseIn, -0.74, 0.48, 1.26, -2, 3, 0},
        {"easeOut", UnitBezier::caEaseOut, -0.74, 1.74, 0, -2, 3, 0},
        {"easeInEaseOut", UnitBezier::caEaseInEaseOut, 0.52, -0.78, 1.26, -2, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.curve.ax, c.ax, 1e-9);
        EXPECT_NEAR(c.curve.bx, c.bx, 1e-9);
        EXPECT_NEAR(c.curve.cx, c.cx, 1e-9);
        EXPECT_NEAR(c.curve.ay, c.ay, 1e-9);
        EXPECT_NEAR(c.curve.by, c.by, 1e-9);
        EXPECT_NEAR(c.curve.cy, c.cy, 1e-9);
    }
}

TEST(TimingCurve, MapsProgressThroughEachCurve) {
    // Values given to four digits get 1e-4, exact ones 1e-9, such as 1 − 0.5³ = 0.875 for
    // easeOutCubic. easeIn and easeOut mirror each other: 0.0935 at 0.25 and 0.9065 at 0.75 add up
    // to 1.
    const struct { TimingCurve curve; double t, value, tol; } cases[] = {
        {TimingCurve::easeIn, 0.5, 0.3154, 1e-4},
        {TimingCurve::easeOut, 0.5, 0.6846, 1e-4},
        {TimingCurve::easeInEaseOut, 0.5, 0.5, 1e-9},
        {TimingCurve::easeOutCubic, 0.5, 0.875, 1e-9},
        {TimingCurve::easeInCubic, 0.5, 0.125, 1e-9},
        {TimingCurve::linear, 0.5, 0.5, 1e-9},
        {TimingCurve::easeInEaseOut, 0.25, 0.1292, 1e-4},
        {TimingCurve::easeInEaseOut, 0.75, 0.8708, 1e-4},
        {TimingCurve::easeIn, 0.25, 0.0935, 1e-4},
        {TimingCurve::easeOut, 0.75, 0.9065, 1e-4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "curve " << static_cast<int>(c.curve) << " t=" << c.t);
        EXPECT_NEAR(map(c.curve, c.t), c.value, c.tol);
    }
}

TEST(TimingCurve, EveryCurveIsPinnedAtTheEndsAndNeverRunsBackwards) {
    for (const TimingCurve curve : allCurves) {
        SCOPED_TRACE(static_cast<int>(curve));
        EXPECT_EQ(map(curve, -1.0), 0.0);
        EXPECT_EQ(map(curve, 0.0), 0.0);
        EXPECT_EQ(map(curve, 1.0), 1.0);
        EXPECT_EQ(map(curve, 2.0), 1.0);
        double previous = 0.0;
        for (int i = 1; i <= 1000; ++i) {
            const double v = map(curve, i / 1000.0);
            // The slack of 1e-9 forgives rounding between neighbouring samples; the upper bound of
            // 1 gets none.
            EXPECT_GE(v, previous - 1e-9) << i;
            EXPECT_LE(v, 1.0) << i;
            previous = v;
        }
    }
}

TEST(UnitBezier, FlatSlopeFallsBackToBisectionWithinItsBracket) {
    // x(s) = 4s³ − 6s² + 3s: dx/ds = 3(2s − 1)² vanishes at s = 0.5, so Newton's method from
    // s = 0.5002 stops at once and bisection has to find s ≈ 0.5368 (y ≈ 0.5552).
    const UnitBezier flat(1.0, 0.0, 0.0, 1.0);
    // Control points (1, 0) and (0, 1) give cx = 3·1 = 3, bx = 3·(0 − 1) − 3 = −6 and ax = 1 − 3 +
    // 6 = 4, the polynomial the case above depends on.
    EXPECT_NEAR(flat.cx, 3.0, 1e-12);
    EXPECT_NEAR(flat.bx, -6.0, 1e-12);
    EXPECT_NEAR(flat.ax, 4.0, 1e-12);
    const double y = flat.value(0.5002);
    EXPECT_NEAR(y, 0.5551, 1e-4);
    // y(s) = 3s² − 2s³ has slope at most 1.5, so y is within 1.5 × 1/4096 of the exact value.
    EXPECT_NEAR(y, 0.5552, 1.5 / 4096.0);
}

TEST(UnitBezier, OutOfRangeInputIsLimitedToTheCurve) {
    EXPECT_EQ(UnitBezier::caEaseOut.value(-3.0), 0.0);
    EXPECT_EQ(UnitBezier::caEaseOut.value(7.0), 1.0);
}

}  // namespace
}  // namespace corvinelle::motion
