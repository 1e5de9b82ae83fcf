/*
 * Fixes what a pose means when nobody has set anything, and how it may be built. Code that names a
 * few fields relies on the rest being neutral, so a changed default would alter layers that never
 * mention the field.
 */
#include "app/motion/LayerPose.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace corvinelle::motion {
namespace {

// A flat record: no heap storage, cheap to build for every layer of every frame.
static_assert(std::is_trivially_copyable_v<LayerPose>);
// Designated initializers work only on aggregates, so a constructor added to the type would break
// such uses.
static_assert(std::is_aggregate_v<LayerPose>);

TEST(LayerPose, DefaultIsTheNeutralPose) {
    const LayerPose p{};
    EXPECT_EQ(p.opacity, 1.0);
    EXPECT_EQ(p.scale, 1.0);
    // A braced list in a range-for needs one common type, so these are the double fields; flags,
    // seeds and the optional scale are checked separately.
    for (const double zero : {p.tx, p.ty, p.rotX, p.rotY, p.rotZ, p.blur, p.shadow, p.contentDim, p.zOrder,
                              p.entryGlow, p.bgBlur, p.bgOpacity, p.bgTx, p.bgTy, p.bgRotZ, p.effectFlare,
                              p.effectVignette, p.effectBokeh, p.effectBokehProgress, p.effectWindX,
                              p.effectWindY, p.effectLightLeak}) {
        EXPECT_EQ(zero, 0.0);
    }
    // Unset, which differs from a scale of 0.
    EXPECT_FALSE(p.bgScale.has_value());
    EXPECT_FALSE(p.bgGrayscale);
    EXPECT_FALSE(p.effectVignetteWarm);
    EXPECT_EQ(p.effectFlareX, 0.62);
    EXPECT_EQ(p.effectFlareY, 0.62);
    EXPECT_EQ(p.effectBokehFocusX, 0.5);
    EXPECT_EQ(p.effectBokehFocusY, 0.5);
    EXPECT_EQ(p.effectBokehSeed, 1U);
    EXPECT_EQ(p.effectBokehSweepSeed, 0U);
    EXPECT_EQ(LayerPose(), p);
}

TEST(LayerPose, NamedFieldsChangeOnlyThemselves) {
    const LayerPose withBackground{.bgScale = 1.2};
    EXPECT_EQ(withBackground.bgScale, 1.2);
    EXPECT_EQ(withBackground.bgOpacity, 0.0);
    LayerPose expected{};
    expected.bgScale = 1.2;
    EXPECT_EQ(withBackground, expected);
    EXPECT_NE(withBackground, LayerPose{});

    // Designated fields in declaration order, across the record; the rest stay neutral.
    const LayerPose moved{.opacity = 0.5, .ty = -3.0, .zOrder = 2.0, .effectBokehSeed = 42,
                          .effectLightLeak = 0.25};
    LayerPose manual{};
    manual.opacity = 0.5;
    manual.ty = -3.0;
    manual.zOrder = 2.0;
    manual.effectBokehSeed = 42;
    manual.effectLightLeak = 0.25;
    EXPECT_EQ(moved, manual);
    // A field left out of the braces takes its default member initializer, not zero.
    EXPECT_EQ(moved.effectFlareX, 0.62);
}

}  // namespace
}  // namespace corvinelle::motion
