#include "app/looks/TitleSlideMotion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace corvinelle::looks::TitleSlideMotion {
namespace {

using motion::TimingCurve;

TEST(TitleSlideMotion, EaseOutRisesFastAndIsLimited) {
    const struct { double x, y; } cases[] = {
        {0.0, 0.0}, {1.0, 1.0}, {0.5, 1.0 - std::pow(0.5, 2.6)}, {-3.0, 0.0}, {7.0, 1.0}, {NAN, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(easeOut(c.x), c.y);
    }
    EXPECT_NEAR(easeOut(0.5), 0.83506, 1e-5);
}

TEST(TitleSlideMotion, FiveSecondTitleFadesInDriftsAndExits) {
    EXPECT_EQ(sample(0.0, 5.0, true), (Sample{0.0, 18.0}));
    EXPECT_EQ(sample(-2.0, 5.0, true), (Sample{0.0, 18.0}));  // before the start: as at 0
    const Sample rest = sample(2.75, 5.0, true);
    EXPECT_DOUBLE_EQ(rest.opacity, 1.0);
    EXPECT_DOUBLE_EQ(rest.yOffsetBelow, 0.0);
    // Exit window 0.85 s: full until 4.15, then only the opacity falls.
    EXPECT_DOUBLE_EQ(sample(4.15, 5.0, true).opacity, 1.0);
    const Sample leaving = sample(4.6, 5.0, true);
    EXPECT_GT(leaving.opacity, 0.0);
    EXPECT_LT(leaving.opacity, 1.0);
    EXPECT_EQ(leaving.yOffsetBelow, 0.0);
    EXPECT_EQ(sample(5.0, 5.0, true).opacity, 0.0);
    EXPECT_EQ(sample(9.0, 5.0, true).opacity, 0.0);

    // Without animation: the exit factor alone, never a drift.
    EXPECT_EQ(sample(0.0, 5.0, false), (Sample{1.0, 0.0}));
    EXPECT_EQ(sample(4.6, 5.0, false), (Sample{textExitFactor(4.6, 5.0), 0.0}));
    EXPECT_EQ(sample(4.6, 5.0, false).opacity, leaving.opacity);
}

TEST(TitleSlideMotion, WindowsFollowTheDurationAndDelay) {
    // 1.2 s: the text fades over 1.05 s, exits over 0.45 s, and the decoration fades over 0.35 s.
    const double d = 1.2;
    EXPECT_DOUBLE_EQ(sample(1.05 / 2.0, d, true).opacity, easeOut(0.5) * textExitFactor(0.525, d));
    EXPECT_NEAR(sample(0.8 + 0.35 / 2.0, d, true, decorationDelay).yOffsetBelow, 18.0 * (1.0 - easeOut(0.5)),
                1e-12);
    EXPECT_EQ(textExitFactor(0.75, d), 1.0);
    EXPECT_LT(textExitFactor(0.76, d), 1.0);
    // The decoration is still hidden at its delay.
    EXPECT_EQ(sample(0.8, 5.0, true, decorationDelay).opacity, 0.0);

    // A duration at or below 0, or NaN, is 0.001 s: all of it lies in the exit window.
    for (const double bad : {0.0, -3.0, static_cast<double>(NAN)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(textExitFactor(0.0, bad), textExitFactor(0.0, 0.001));
        EXPECT_LT(textExitFactor(0.0, bad), 1e-6);
        EXPECT_EQ(sample(1.0, bad, true).opacity, 0.0);
        EXPECT_FALSE(std::isnan(sample(NAN, bad, true).yOffsetBelow));
    }
}

TEST(TitleSlideMotion, EnterAnimationsPlaceTheKeyInstants) {
    const struct { double duration, delay; std::array<double, 5> keyTimes; } cases[] = {
        {5.0, 0.0, {0.0, 0.0, 0.55, 0.83, 1.0}},
        {5.0, 0.8, {0.0, 0.16, 0.71, 0.83, 1.0}},
        {1.2, 0.0, {0.0, 0.0, 0.875, 0.875, 1.0}},  // the fade ends where the exit starts
        {1.0, 0.8, {0.0, 0.8, 1.0, 1.0, 1.0}},      // fade window 0.35 s would end at 1.15
        {0.0, 0.0, {0.0, 0.0, 1.0, 1.0, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " s, delay " << c.delay);
        const EnterAnimations a = enterAnimations(0.0, c.duration, c.delay, 100.0);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_NEAR(a.opacity.keyTimes[i], c.keyTimes[i], 1e-12) << i;
            EXPECT_LE(a.opacity.keyTimes[i], 1.0);
        }
        EXPECT_EQ(a.drift.keyTimes, a.opacity.keyTimes);
    }
}

TEST(TitleSlideMotion, EnterAnimationsDescribeBothLayersProperties) {
    const EnterAnimations a = enterAnimations(1.5, 5.0, 0.0, 100.0);
    const std::array<TimingCurve, 4> curves{TimingCurve::linear, TimingCurve::easeOut, TimingCurve::linear,
                                            TimingCurve::easeIn};
    EXPECT_EQ(a.opacity.key, opacityKey);
    EXPECT_EQ(a.opacity.keyPath, "opacity");
    EXPECT_EQ(a.opacity.values, (std::array<double, 5>{0, 0, 1, 1, 0}));
    EXPECT_EQ(a.drift.key, positionKey);
    EXPECT_EQ(a.drift.keyPath, "transform.translation.y");
    EXPECT_EQ(a.drift.values, (std::array<double, 5>{-18, -18, 0, 0, 0}));
    for (const KeyframeAnimation* k : {&a.opacity, &a.drift}) {
        EXPECT_EQ(k->segmentCurves, curves);
        EXPECT_EQ(k->beginTime, 98.5);  // the title's start on the host clock
        EXPECT_EQ(k->duration, 5.0);
        EXPECT_TRUE(k->fillsForwards);
    }
    EXPECT_EQ(a.restOpacity, 0.0);
    EXPECT_EQ(a.restTranslationY, -18.0);
    EXPECT_EQ(enterAnimations(0.0, NAN, 0.0, 0.0).opacity.duration, 0.001);
}

TEST(TitleSlideMotion, AnimationsAgreeWithSamplesAtTheKeyInstants) {
    const double host = 50.0;
    const double duration = 5.0;
    for (const double delay : {0.0, decorationDelay}) {
        SCOPED_TRACE(delay);
        const EnterAnimations a = enterAnimations(0.0, duration, delay, host);
        for (const double keyTime : a.opacity.keyTimes) {
            const double t = keyTime * duration;
            SCOPED_TRACE(t);
            const Sample s = sample(t, duration, true, delay);
            EXPECT_NEAR(*a.opacity.valueAt(host + t), s.opacity, 1e-9);
            EXPECT_NEAR(*a.drift.valueAt(host + t), -s.yOffsetBelow, 1e-9);
        }
        // Between instants each segment follows its own curve.
        const double fadeMid = delay + 2.75 / 2.0;
        EXPECT_NEAR(*a.opacity.valueAt(host + fadeMid), motion::map(TimingCurve::easeOut, 0.5), 1e-9);
        // Before the start the layer's own value shows; after the end the last value holds.
        EXPECT_FALSE(a.opacity.valueAt(host - 0.01).has_value());
        EXPECT_EQ(*a.opacity.valueAt(host + 60.0), 0.0);
        EXPECT_EQ(*a.drift.valueAt(host + 60.0), 0.0);
    }
}

}  // namespace
}  // namespace corvinelle::looks::TitleSlideMotion
