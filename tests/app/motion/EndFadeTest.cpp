/*
 * Checks how a film ends: the black level is a pure function of time and total length, while the
 * sound fade rewrites a sample buffer in place. Both shorten their fade to half of what there is
 * when the full length does not fit, and both have inputs for which they do nothing.
 */
#include "app/motion/EndFade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace corvinelle::motion {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(EndFade, BlackRisesOverTheLastSecondAndAHalfOrTheSecondHalf) {
    // With 10 s in total the fade starts at 8.5 s, so t = 9 is a third of the way: 3/9 − 2/27 =
    // 0.2593, a smoothstep. Totals of 0.1 s and below, and NaN, stay at 0.
    const struct { double total, t, black; } cases[] = {
        {10, 0, 0},      {10, 8.5, 0},    {10, 9, 0.2593}, {10, 9.25, 0.5}, {10, 10, 1}, {10, 11, 1},
        {1, 0.5, 0},     {1, 0.75, 0.5},  {1, 1, 1},
        {0.1, 0.1, 0},   {0.1, 5, 0},     {0.05, 1, 0},    {-3, 1, 0},      {nan, 1, 0},
        {10, nan, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.t << " of " << c.total);
        EXPECT_NEAR(EndFade::blackAmount(c.t, c.total), c.black, 5e-5);
    }
}

TEST(EndFade, SoundFadesTheLastTwoAndAHalfSecondsOrHalfTheBuffer) {
    const struct { std::size_t samples, fadeStart; } cases[] = {
        {10 * 48000, 360000},  // 2.5 s
        {48000, 24000},        // half of 1 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        std::vector<float> buffer(c.samples, 0.8F);
        EndFade::applyAudioFadeOut(buffer, 48000);
        // The first sample of the fade still has full gain, hence <=. ASSERT stops at the first
        // bad sample instead of reporting thousands.
        for (std::size_t i = 0; i <= c.fadeStart; ++i) ASSERT_EQ(buffer[i], 0.8F) << i;
        EXPECT_LT(buffer[c.fadeStart + 1000], 0.8F);
        // The k samples span k − 1 steps from gain 1 to 0, so half the level falls at (k − 1) / 2.
        const std::size_t k = c.samples - c.fadeStart;
        EXPECT_NEAR(buffer[c.fadeStart + (k - 1) / 2], 0.4F, 1e-4);
        for (std::size_t i = c.fadeStart + 1; i < c.samples; ++i) ASSERT_LE(buffer[i], buffer[i - 1]) << i;
        EXPECT_EQ(buffer.back(), 0.0F);
    }
}

TEST(EndFade, ShortBuffersFadeAtLeastTwoSamplesAndTinyOnesAreLeftAlone) {
    const struct { std::vector<float> in; std::uint32_t rate; std::vector<float> out; } cases[] = {
        {{0.5F, 0.5F}, 48000, {0.5F, 0.0F}},
        {{1, 1, 1, 1, 1}, 4, {1, 1, 1, 0.5F, 0}},  // 2.5 samples of fade, rounded up to 3
        {{0.5F}, 48000, {0.5F}},
        {{}, 48000, {}},
        {{0.5F, 0.5F, 0.5F}, 0, {0.5F, 0.5F, 0.5F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.size() << " samples at " << c.rate);
        auto buffer = c.in;
        EndFade::applyAudioFadeOut(buffer, c.rate);
        EXPECT_EQ(buffer, c.out);
    }
}

TEST(EndFade, TheLastSampleIsSilentEvenWhenItWasNotFinite) {
    for (const float last : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        std::vector<float> buffer(4800, 0.25F);
        buffer.back() = last;
        EndFade::applyAudioFadeOut(buffer, 48000);
        EXPECT_EQ(buffer.back(), 0.0F);
        // Negative zero compares equal to 0.0F, so the sign needs its own check.
        EXPECT_FALSE(std::signbit(buffer.back()));
    }
}

}  // namespace
}  // namespace corvinelle::motion
