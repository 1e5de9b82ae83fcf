/*
 * Checks a burst of particles drawn over a frame in three stages: when it starts, which particles
 * are alive at a moment, and how the finished picture changes. The tests share plan(), whose fixed
 * seed makes exact positions and repeatable images possible. The last test takes its start time
 * from the same function that the first one checks, then compares whole images before, during and
 * after the burst.
 */
#include "app/looks/MagicalSparkles.h"

#include "LensFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvinelle::looks::LensEffects {
namespace {

using imaging::Image;
using imaging::SizeD;

constexpr SizeD kHd{1920, 1080};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

MagicalSparklePlan plan(MagicalSparkleTrigger trigger = MagicalSparkleTrigger::enter) {
    return {.enabled = true, .origin = MagicalSparkleOrigin::top, .trigger = trigger, .particleCount = 16,
            .lifetime = 3.0, .seed = 1};
}

TEST(MagicalSparkles, TriggerTimeFollowsThePhase) {
    using T = MagicalSparkleTrigger;
    // An enter phase of 3 triggers at 2.2, which is 0.8 before it ends, while an enter phase of 0
    // still gives 0.02. An exit of 10 within a duration of 5 would begin at -5, and the result is
    // held at 0.0.
    const struct { T trigger; double enter, hold, exit, duration, time; } cases[] = {
        {T::enter, 0.5, 1, 1, 5, 0.1}, {T::enter, 3, 1, 1, 5, 2.2},   {T::enter, 0, 1, 1, 5, 0.02},
        {T::hold, 1, 0, 1, 5, 1.00025}, {T::exit, 1, 1, 1, 5, 4.45}, {T::exit, 1, 1, 10, 5, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_NEAR(magicalSparkleTriggerTime(plan(c.trigger), c.enter, c.hold, c.exit, c.duration), c.time, 1e-12);
    }
    // Infinity means that the burst does not happen: no finite local time can reach it.
    EXPECT_EQ(magicalSparkleTriggerTime(MagicalSparklePlan::disabled, 1, 1, 1, 5), INFINITY);
    EXPECT_EQ(magicalSparkleTriggerTime(plan(), kNaN, 1, 1, 5), INFINITY);
}

TEST(MagicalSparkles, ParticlesFollowTheSeededSteps) {
    const auto shown = magicalSparkleParticles(0.5, kHd, plan());
    ASSERT_EQ(shown.size(), 16u);
    // With y at 1175.20 on a canvas 1080 high, this particle is off the canvas, yet it is still
    // listed.
    EXPECT_NEAR(shown[0].position.x, 593.93, 0.01);
    EXPECT_NEAR(shown[0].position.y, 1175.20, 0.01);
    EXPECT_NEAR(shown[0].radius, 59.13, 0.01);
    EXPECT_NEAR(shown[0].alpha, 0.2000, 0.0001);
    // A shorter life hides some particles but moves none of the others.
    MagicalSparklePlan brief = plan();
    brief.lifetime = 0.5;
    const auto fewer = magicalSparkleParticles(0.5, kHd, brief);
    EXPECT_LT(fewer.size(), shown.size());
    // The comparison is exact because lifetime must not disturb the random steps. Alpha is left
    // out of it.
    for (const auto& p : fewer) {
        const bool kept = std::any_of(shown.begin(), shown.end(), [&](const SparkleParticle& q) {
            return q.position == p.position && q.radius == p.radius;
        });
        EXPECT_TRUE(kept);
    }
    MagicalSparklePlan none = plan();
    none.particleCount = -5;
    EXPECT_TRUE(magicalSparkleParticles(0.5, kHd, none).empty());
}

TEST(MagicalSparkles, TheFrameChangesOnlyDuringTheBurst) {
    const SizeD canvas{320, 180};
    const Image frame = lensfixtures::filledFrame(320, 180, QColor(30, 40, 50));
    const double trigger = magicalSparkleTriggerTime(plan(), 1.0, 2.0, 1.0, 5.0);  // 0.55
    auto at = [&](double local, MagicalSparklePlan p = plan()) {
        return applyMagicalSparkles(frame, canvas, {local, 1.0, 2.0, 1.0, 5.0}, p).toQImage();
    };
    EXPECT_EQ(at(trigger), frame.toQImage());
    EXPECT_NE(at(trigger + 0.5), frame.toQImage());
    // This is local time 0.55 + 3.0 + 0.051 = 3.601, just past the lifetime, and no trace may
    // remain.
    EXPECT_EQ(at(trigger + 3.0 + 0.051), frame.toQImage());
    EXPECT_EQ(at(kNaN), frame.toQImage());
    EXPECT_EQ(at(trigger + 0.5, MagicalSparklePlan::disabled), frame.toQImage());
    MagicalSparklePlan zero = plan(), fixed = plan();
    // Seed 0 must draw the same burst as the fixed seed below, not a pattern of its own.
    zero.seed = 0;
    fixed.seed = 0xd0515a11c0deULL;
    EXPECT_EQ(at(trigger + 0.5, zero), at(trigger + 0.5, fixed));
    // The wind moves the burst; a breath of 0.01 does not.
    const QImage still = at(trigger + 0.5);
    EXPECT_EQ(applyMagicalSparkles(frame, canvas, {trigger + 0.5, 1, 2, 1, 5}, plan(), 0.01, -0.01).toQImage(), still);
    EXPECT_NE(applyMagicalSparkles(frame, canvas, {trigger + 0.5, 1, 2, 1, 5}, plan(), 12.0, 0.0).toQImage(), still);
    // A NaN wind drops the whole burst, not only the wind.
    EXPECT_EQ(applyMagicalSparkles(frame, canvas, {trigger + 0.5, 1, 2, 1, 5}, plan(), kNaN, 0.0).toQImage(),
              frame.toQImage());
}

}  // namespace
}  // namespace corvinelle::looks::LensEffects
