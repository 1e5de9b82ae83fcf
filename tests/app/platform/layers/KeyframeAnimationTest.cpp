/*
 * Checks how keyframe tracks turn a host time into layer values, read through a layer's
 * presentation or straight from a track's valueAt. Tracks are attached under string keys over a
 * model value, which shows wherever no track supplies one. Times are plain numbers passed in, so
 * nothing here waits on a clock.
 */
#include "app/platform/layers/KeyframeAnimation.h"
#include "app/platform/layers/Layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace corvinelle::layers {
namespace {

// Key times are fractions of the duration, so this track runs from 10 to 12 and peaks at 11.
KeyframeAnimation opacityTrack(FillMode fill) {
    KeyframeAnimation a;
    a.property = AnimatedProperty::opacity;
    a.keyTimes = {0, 0.5, 1};
    a.values = {0.0, 1.0, 0.5};
    a.beginTime = 10;
    a.duration = 2;
    a.fillMode = fill;
    return a;
}

TEST(KeyframeAnimation, InterpolatesSegmentsAndFillsOutsideItsTime) {
    const auto layer = Layer::create();
    layer->opacity = 0.25;  // the model value
    layer->addAnimation("fade", opacityTrack(FillMode::forwards));
    // At 11.5 the track is 0.75 through, halfway along its second segment, so 1 to 0.5 gives 0.75.
    // Time 9 shows the model's 0.25, and 13 holds the last value.
    const struct {
        double h, opacity;
    } cases[] = {{9, 0.25}, {10, 0}, {10.5, 0.5}, {11, 1}, {11.5, 0.75}, {12, 0.5}, {13, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        EXPECT_NEAR(layer->presentation(c.h).opacity, c.opacity, 1e-12);
    }
    layer->addAnimation("fade", opacityTrack(FillMode::backwards));  // the same key replaces
    EXPECT_EQ(layer->animationKeys().size(), 1u);
    EXPECT_DOUBLE_EQ(layer->presentation(9).opacity, 0.0);
    EXPECT_DOUBLE_EQ(layer->presentation(13).opacity, 0.25);

    // A segment's easing maps its own progress; the next segment stays linear.
    KeyframeAnimation eased = opacityTrack(FillMode::none);
    eased.easings = {[](double t) { return t * t; }};
    EXPECT_DOUBLE_EQ(std::get<double>(*eased.valueAt(10.5)), 0.25);
    EXPECT_DOUBLE_EQ(std::get<double>(*eased.valueAt(11.5)), 0.75);
    layer->removeAnimation("fade");
    EXPECT_FALSE(layer->hasAnimations());
}

TEST(KeyframeAnimation, TransformsInterpolateByComponentAndStepsTakeTheLaterValue) {
    const auto layer = Layer::create();
    layer->transform.tx = 7;
    KeyframeAnimation turn;
    turn.property = AnimatedProperty::transform;
    turn.keyTimes = {0, 1};
    // Start and end look the same after a full turn, so only interpolating the angle itself gives
    // pi halfway.
    turn.values = {Transform2D{}, Transform2D{0, 0, 2 * std::numbers::pi, 1, 1}};
    turn.duration = 1;
    layer->addAnimation("turn", turn);
    EXPECT_NEAR(layer->presentation(0.5).transform.rotation, std::numbers::pi, 1e-12);

    KeyframeAnimation lift;
    lift.property = AnimatedProperty::translationY;
    lift.keyTimes = {0, 0.5, 0.5, 1};
    lift.values = {0.0, 10.0, 20.0, 30.0};
    lift.duration = 1;
    layer->removeAllAnimations();
    layer->addAnimation("lift", lift);
    const LayerState at = layer->presentation(0.5);
    EXPECT_DOUBLE_EQ(at.transform.ty, 20.0);  // the later value of the step
    EXPECT_DOUBLE_EQ(at.transform.tx, 7.0);   // translation.y keeps tx
    // Steps of 0.125 are exact in binary, so the loop lands on 0.5, where the segment between the
    // two equal key times has zero length.
    for (double h = 0; h <= 1.0; h += 0.125) EXPECT_TRUE(std::isfinite(layer->presentation(h).transform.ty)) << h;
    EXPECT_DOUBLE_EQ(layer->presentation(0.25).transform.ty, 5.0);
}

}  // namespace
}  // namespace corvinelle::layers
