/*
 * Checks the easing curves at points worked out by hand and at the edges of their input. One table
 * compares single results, each with its own tolerance; the other puts several curves through the
 * same six checks, wrapped as functions of time alone. The scoped traces name the failing row,
 * since rows share their assertion lines.
 */
#include "engine/core/Easing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tessaline::easing {
namespace {

TEST(Easing, KnownValues) {
    // At t = 0.5 the back rows follow 0.875 + 0.125 * overshoot: 1.53 gives 1.06625, while 0.5 and
    // NaN both give 1.00125, the value for an overshoot of 1.01. The last two rows have tolerance
    // 0.0, so an energy outside 0 to 1 must give exactly the result of the nearer bound.
    const struct { const char* name; double got, want, tolerance; } cases[] = {
        {"back 0.5 overshoot 1.53", ease_out_back(0.5, 1.53), 1.06625, 1e-12},
        {"back overshoot below minimum", ease_out_back(0.5, 0.5), 1.00125, 1e-12},
        {"back NaN overshoot", ease_out_back(0.5, std::nan("")), 1.00125, 1e-12},
        {"cubic 0.25", ease_in_out_cubic(0.25), 0.0625, 1e-12},
        {"cubic 0.75", ease_in_out_cubic(0.75), 0.9375, 1e-12},
        {"bounce 0.5", ease_out_bounce_soft(0.5), 0.765625, 1e-12},
        {"bounce 0.2", ease_out_bounce_soft(0.2), 7.5625 * 0.04, 1e-12},
        {"bounce 0.85", ease_out_bounce_soft(0.85), 7.5625 * std::pow(0.85 - 9.0 / 11.0, 2) + 0.9375, 1e-12},
        {"energetic 0.25 energy 0", ease_in_out_energetic(0.25, 0.0), 0.1088188, 1e-7},
        {"energetic 0.5 energy e", ease_in_out_energetic(0.5, std::exp(1.0)), 0.5, 1e-12},
        {"energetic energy above 1 acts as 1", ease_in_out_energetic(0.25, 4.0),
         ease_in_out_energetic(0.25, 1.0), 0.0},
        {"energetic energy below 0 acts as 0", ease_in_out_energetic(0.75, -2.0),
         ease_in_out_energetic(0.75, 0.0), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.got, c.want, c.tolerance);
    }
}

TEST(Easing, EveryCurveRunsFromZeroToOneAndLimitsItsInput) {
    const struct { const char* name; std::function<double(double)> curve; } curves[] = {
        {"back", [](double t) { return ease_out_back(t, 1.53); }},
        {"cubic", ease_in_out_cubic},
        {"bounce", ease_out_bounce_soft},
        {"energetic", [](double t) { return ease_in_out_energetic(t, 0.712); }},
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const auto& c : curves) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.curve(0.0), 0.0, 1e-12);
        EXPECT_NEAR(c.curve(1.0), 1.0, 1e-12);
        // Equality is exact here: input outside 0 to 1 must give the very result of the bound. An
        // infinity that reached the arithmetic could become NaN, which equals nothing.
        EXPECT_EQ(c.curve(-0.5), c.curve(0.0));
        EXPECT_EQ(c.curve(-inf), c.curve(0.0));
        EXPECT_EQ(c.curve(1.5), c.curve(1.0));
        EXPECT_EQ(c.curve(inf), c.curve(1.0));
    }
}

}  // namespace
}  // namespace tessaline::easing
