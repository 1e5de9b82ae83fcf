/*
 * Checks how lens settings, a photo path and an energy turn into a sparkle plan. The settings and
 * the path decide whether a clip gets a burst, and the energy changes only the particle count and
 * the lifetime. Some tests compare fixed paths with recorded results, others check rules over many
 * generated paths. The recorded seeds and counts have to stay stable, because a change would give
 * existing photos a different burst.
 */
#include "app/looks/MagicalSparklePlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/app/looks/GeneratedPaths.h"

namespace corvinelle::looks {
namespace {

using testing::generatedPaths;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(MagicalSparklePlan, GoldenPlanWithOnlySparklesOn) {
    const LensEffectsSettings sparklesOnly{.magicalSparkles = true, .random = true};
    // The lifetimes fit 4.0 - 1.6 x energy, so 0.6 gives 3.04, and the counts fit 40 + 34 x
    // energy, where 60.4 becomes 60. More energy means more particles that live for a shorter
    // time.
    const struct { double energy; std::int64_t count; double lifetime; } cases[] = {
        {0.0, 40, 4.0}, {0.6, 60, 3.04}, {1.0, 74, 2.4},
        // Out-of-range energies plan like the nearest end; NaN like the default 0.6.
        {1.7, 74, 2.4}, {-0.2, 40, 4.0}, {kInf, 74, 2.4}, {-kInf, 40, 4.0}, {kNaN, 60, 3.04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.energy);
        const MagicalSparklePlan plan = magicalSparklePlan(sparklesOnly, "/photos/a.jpg", c.energy);
        EXPECT_TRUE(plan.enabled);
        EXPECT_EQ(plan.origin, MagicalSparkleOrigin::top);
        EXPECT_EQ(plan.trigger, MagicalSparkleTrigger::enter);
        EXPECT_EQ(plan.particleCount, c.count);
        EXPECT_NEAR(plan.lifetime, c.lifetime, 1e-12);
        // The seed is the same in every row, so it does not depend on the energy. It is too large
        // for a signed 64-bit integer, hence the unsigned literal.
        EXPECT_EQ(plan.seed, 12384300812959624582ULL);
    }
    const auto planAt = [&](double energy) { return magicalSparklePlan(sparklesOnly, "/photos/a.jpg", energy); };
    // Leaving the energy out must equal passing 0.6. These lines compare whole plans, so a field
    // not listed above is covered too.
    EXPECT_EQ(magicalSparklePlan(sparklesOnly, "/photos/a.jpg"), planAt(0.6));
    EXPECT_EQ(planAt(1.7), planAt(1.0));
    EXPECT_EQ(planAt(-0.2), planAt(0.0));
    EXPECT_EQ(planAt(kNaN), planAt(0.6));
}

TEST(MagicalSparklePlan, GoldenPlanUnderTheDefaultSettings) {
    const LensEffectsSettings defaults;
    const MagicalSparklePlan plan = magicalSparklePlan(defaults, "/photos/f.jpg");
    EXPECT_TRUE(plan.enabled);
    EXPECT_EQ(plan.origin, MagicalSparkleOrigin::top);
    EXPECT_EQ(plan.trigger, MagicalSparkleTrigger::hold);
    // No energy is passed, so 0.6 applies, yet count and lifetime differ from the 60 and 3.04 of
    // the first test: both also depend on the path.
    EXPECT_EQ(plan.particleCount, 57);
    EXPECT_NEAR(plan.lifetime, 2.66, 1e-12);
    EXPECT_EQ(plan.seed, 7048689565531199291ULL);

    // Paths whose full-pool pick holds no dust get the all-default plan.
    EXPECT_EQ(magicalSparklePlan(defaults, "/photos/a.jpg"), MagicalSparklePlan::disabled);
    EXPECT_EQ(magicalSparklePlan(defaults, "/photos/b.jpg"), MagicalSparklePlan::disabled);
    // A disabled plan still carries usable values, such as 56 particles and 3.0 seconds, so
    // callers have to look at enabled and not at the count.
    EXPECT_EQ(MagicalSparklePlan::disabled, (MagicalSparklePlan{false, MagicalSparkleOrigin::top,
                                                                MagicalSparkleTrigger::enter, 56, 3.0, 1}));
}

TEST(MagicalSparklePlan, WhichClipsGetABurst) {
    const LensEffectsSettings randomOnly;
    const LensEffectsSettings allOff{.random = false};
    const LensEffectsSettings sparklesFixed{.magicalSparkles = true, .random = false};
    const LensEffectsSettings sparklesRandom{.lensFlare = true, .magicalSparkles = true, .random = true};
    const LensEffectsSettings otherToggle{.bokehSweep = true, .random = true};
    for (const std::string& path : generatedPaths()) {
        SCOPED_TRACE(path);
        // With no effect chosen by hand, the path's pick from the full pool decides, and there is
        // a burst exactly when that pick has dust.
        EXPECT_EQ(magicalSparklePlan(randomOnly, path).enabled, LensEffectsSettings::fullPoolPicks(path).dust);
        EXPECT_EQ(magicalSparklePlan(allOff, path), MagicalSparklePlan::disabled);
        // Once another effect is switched on by hand, random no longer brings in sparkles,
        // whatever the path.
        EXPECT_EQ(magicalSparklePlan(otherToggle, path), MagicalSparklePlan::disabled);
        EXPECT_TRUE(magicalSparklePlan(sparklesFixed, path).enabled);
        // With sparkles switched on, neither the random flag nor a second effect may alter the
        // plan; path and energy alone shape it.
        EXPECT_EQ(magicalSparklePlan(sparklesRandom, path), magicalSparklePlan(sparklesFixed, path));
    }
}

TEST(MagicalSparklePlan, EnergyScalesCountAndLifetimeOnly) {
    const LensEffectsSettings sparklesOnly{.magicalSparkles = true, .random = true};
    for (const std::string& path : generatedPaths()) {
        SCOPED_TRACE(path);
        // Origin, trigger and seed at the default energy serve as the reference that every other
        // energy has to match.
        const MagicalSparklePlan reference = magicalSparklePlan(sparklesOnly, path, 0.6);
        for (const double energy : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
            SCOPED_TRACE(energy);
            const MagicalSparklePlan plan = magicalSparklePlan(sparklesOnly, path, energy);
            // These bounds hold across all generated paths and energies. The lifetime gets a slack
            // of 1e-9 for rounding at the ends; the count is an integer and needs none.
            EXPECT_GE(plan.particleCount, 34);
            EXPECT_LE(plan.particleCount, 83);
            EXPECT_GE(plan.lifetime, 2.1 - 1e-9);
            EXPECT_LE(plan.lifetime, 4.25 + 1e-9);
            EXPECT_EQ(plan.origin, reference.origin);
            EXPECT_EQ(plan.trigger, reference.trigger);
            EXPECT_EQ(plan.seed, reference.seed);
        }
    }
}

TEST(MagicalSparklePlan, TextForms) {
    for (const auto o : {MagicalSparkleOrigin::top, MagicalSparkleOrigin::left, MagicalSparkleOrigin::right}) {
        EXPECT_EQ(sparkleOriginFromText(sparkleOriginText(o)), o);
    }
    for (const auto t : {MagicalSparkleTrigger::enter, MagicalSparkleTrigger::hold, MagicalSparkleTrigger::exit}) {
        EXPECT_EQ(sparkleTriggerFromText(sparkleTriggerText(t)), t);
    }
    // The round trips above would still pass if a text changed in both directions at once, so two
    // texts are fixed literally.
    EXPECT_EQ(sparkleOriginText(MagicalSparkleOrigin::right), "right");
    EXPECT_EQ(sparkleTriggerText(MagicalSparkleTrigger::hold), "hold");
    // Reading is case-sensitive, and an unknown text gives nullopt instead of a default.
    EXPECT_EQ(sparkleOriginFromText("Top"), std::nullopt);
    EXPECT_EQ(sparkleTriggerFromText("middle"), std::nullopt);
}

}  // namespace
}  // namespace corvinelle::looks
