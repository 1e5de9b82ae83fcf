/*
 * Checks how music is lowered while other sound is audible, from single gain values up to whole
 * sample buffers. The gain and merge tests fix the rule for one moment and for a list of
 * intervals; the later tests run apply() over seeded noise and compare the result bit for bit. The
 * last test rebuilds the expected buffer from gain() alone, so the two ways of computing the
 * ducking have to stay in step.
 */
#include "app/motion/MusicDucking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace corvinelle::motion {
namespace {

using MusicDucking::Interval;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A fixed seed gives the same samples on each run. The tests compare against the original buffer,
// so they do not depend on which values the distribution yields.
std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-1.0F, 1.0F);
    std::vector<float> out(n);
    for (float& s : out) s = sample(random);
    return out;
}

// Compares bytes, so 0.0 and -0.0 count as different and even a multiplication that only changes a
// sign bit is noticed. The size check comes first because memcmp reads a.size() floats from both.
bool bitIdentical(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(MusicDucking, GainFallsAndRisesInsideTheInterval) {
    // Each ramp lasts 0.4 s and follows 3x^2 - 2x^3. At 10.1 s x is 0.25, the curve gives 0.15625,
    // and the gain is 1 - 0.67 * 0.15625 = 0.8953.
    const struct { Interval interval; double t; float gain; } cases[] = {
        {{10, 20}, 9.99, 1.0F},   {{10, 20}, 10.0, 1.0F},   {{10, 20}, 10.1, 0.8953F},
        {{10, 20}, 10.2, 0.665F}, {{10, 20}, 10.3, 0.4347F}, {{10, 20}, 10.4, 0.33F},
        {{10, 20}, 15.0, 0.33F},  {{10, 20}, 19.6, 0.33F},  {{10, 20}, 19.8, 0.665F},
        {{10, 20}, 20.0, 1.0F},   {{10, 20}, 20.01, 1.0F},  {{10, 20}, nan, 1.0F},
        // Shorter than two ramps: half the interval each way, touching 0.33 only at the middle.
        {{0, 0.5}, 0.125, 0.665F}, {{0, 0.5}, 0.25, 0.33F}, {{0, 0.5}, 0.375, 0.665F},
        // Unbounded intervals duck from their finite end on.
        {{-inf, 5}, 0.0, 0.33F}, {{-inf, 5}, 4.8, 0.665F}, {{5, inf}, 1e9, 0.33F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.interval.start << ", " << c.interval.end << "] at " << c.t);
        // The table is rounded to four decimals, hence the tolerance of half a unit in the last
        // one.
        EXPECT_NEAR(MusicDucking::gain(c.t, std::vector{c.interval}), c.gain, 5e-5);
    }
    // Both ends are exactly full gain in single precision; the plateau is exactly the ducked gain.
    EXPECT_EQ(MusicDucking::gain(20.0, std::vector<Interval>{{10, 20}}), 1.0F);
    EXPECT_EQ(MusicDucking::gain(10.0, std::vector<Interval>{{10, 20}}), 1.0F);
    EXPECT_EQ(MusicDucking::gain(0.25, std::vector<Interval>{{0, 0.5}}), MusicDucking::duckedGain);
}

TEST(MusicDucking, MergeSortsAndJoinsOverlappingAndTouchingIntervals) {
    // In the five-interval-bound case below, 2...3 lies inside 0...10 and must not pull the joined
    // end back to 3, or 4...12 would no longer overlap it.
    const struct { std::vector<Interval> in, out; } cases[] = {
        {{}, {}},
        {{{1, 3}, {0, 2}}, {{0, 3}}},
        {{{1, 2}, {0, 1}}, {{0, 2}}},
        {{{3, 5}, {0, 2}}, {{0, 2}, {3, 5}}},
        {{{0, 10}, {2, 3}, {4, 12}, {20, 21}}, {{0, 12}, {20, 21}}},
        {{{nan, 4}, {0, 1}, {2, nan}}, {{0, 1}}},  // NaN bounds cannot be placed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.size() << " intervals");
        EXPECT_EQ(MusicDucking::merge(c.in), c.out);
    }
}

TEST(MusicDucking, JoinedIntervalsDuckOnceAndSeparateOnesEachRampOnTheirOwn) {
    const std::vector<Interval> overlapping{{0, 2}, {1, 3}};
    const std::vector<Interval> joined{{0, 3}};
    for (double t = -0.5; t <= 3.5; t += 0.01) {
        SCOPED_TRACE(t);
        EXPECT_EQ(MusicDucking::gain(t, overlapping), MusicDucking::gain(t, joined));
    }
    // Multiplying the gains of both intervals here would give 0.33 * 0.33, about 0.109, instead of
    // 0.33.
    EXPECT_EQ(MusicDucking::gain(1.5, overlapping), MusicDucking::duckedGain);  // no rise and fall around 1...2 s

    const std::vector<Interval> apart{{0, 2}, {3, 5}};
    for (const double t : {2.0, 2.5, 3.0}) EXPECT_EQ(MusicDucking::gain(t, apart), 1.0F) << t;
    // 1.8 s is halfway up the ramp that ends at 2 s, and 3.2 s is halfway down the one that starts
    // at 3 s, so both give 1 - 0.67 / 2 = 0.665.
    EXPECT_NEAR(MusicDucking::gain(1.8, apart), 0.665F, 5e-5);
    EXPECT_NEAR(MusicDucking::gain(3.2, apart), 0.665F, 5e-5);
}

TEST(MusicDucking, IntervalsThatDuckNothingLeaveTheMusicUntouched) {
    const std::vector<Interval> cases[] = {
        {}, {{1, 1.001}}, {{2, 1}}, {{1, 1}}, {{nan, 2}}, {{inf, inf}},
    };
    // 3000 samples at 1000 per second cover 0...3 s, which contains the finite bounds of the
    // cases.
    const auto original = noise(3 * 1000, 7);
    for (const auto& audible : cases) {
        SCOPED_TRACE(testing::Message() << audible.size() << " intervals");
        for (double t = 0.0; t <= 3.0; t += 0.0005) ASSERT_EQ(MusicDucking::gain(t, audible), 1.0F) << t;
        auto samples = original;
        MusicDucking::apply(samples, 1000, audible);
        EXPECT_TRUE(bitIdentical(samples, original));
    }
}

TEST(MusicDucking, ApplyDucksOnlyTheSamplesInsideTheInterval) {
    const auto original = noise(3 * 48000, 3);
    auto samples = original;
    MusicDucking::apply(samples, 48000, std::vector<Interval>{{1, 2}});
    // Sample 48000 lies at exactly 1 s, where the gain is still 1, so it belongs to the untouched
    // part; sample 96000 at 2 s does too.
    for (std::size_t i = 0; i <= 48000; ++i) ASSERT_EQ(samples[i], original[i]) << i;
    for (std::size_t i = 96000; i < samples.size(); ++i) ASSERT_EQ(samples[i], original[i]) << i;
    EXPECT_EQ(samples[72000], original[72000] * 0.33F);
    EXPECT_NE(samples[49000], original[49000]);  // the ramp has begun

    samples = original;
    MusicDucking::apply(samples, 0, std::vector<Interval>{{1, 2}});
    EXPECT_TRUE(bitIdentical(samples, original));
}

// The walk over the merged list must give exactly what the per-sample rule gives, at the ramp
// and interval boundaries included, whatever the intervals look like.
TEST(MusicDucking, ApplyEqualsThePerSampleGainForRandomIntervals) {
    std::mt19937 random(44);
    const struct { std::uint32_t rate; double secs; } buffers[] = {{48000, 10}, {11025, 30}, {7, 30}};
    for (const auto& b : buffers) {
        SCOPED_TRACE(b.rate);
        // Spread over the buffer and a little past both ends; some overlap, some end before they start.
        std::uniform_real_distribution<double> startAt(-0.05 * b.secs, 1.05 * b.secs);
        // About a fifth of the drawn lengths are negative, which yields the intervals that end
        // before they start.
        std::uniform_real_distribution<double> lasting(-0.02 * b.secs, 0.08 * b.secs);
        std::vector<Interval> audible;
        for (int i = 0; i < 50; ++i) {
            const double start = startAt(random);
            double length = lasting(random);
            if (i % 10 == 0) length = 0.0005;  // too short to duck
            // 0.8 s is exactly two full ramps with no plateau between them; 0.3 s forces two
            // shortened ramps of 0.15 s.
            if (i % 10 == 1) length = i < 25 ? 0.8 : 0.3;  // ramp meets ramp
            audible.push_back({start, start + length});
        }
        // The start falls on sample 240000, 165375 or 105, depending on the rate.
        audible.push_back({b.secs / 2, b.secs / 2 + 0.5});  // bounds on exact sample times
        const auto original = noise(static_cast<std::size_t>(b.secs * b.rate), b.rate);
        auto ducked = original;
        MusicDucking::apply(ducked, b.rate, audible);

        auto expected = original;
        // The reference asks gain() afresh for each sample and skips gains of 0.999 and above, so
        // samples at the very edge of a ramp keep their exact bits. apply() must use the same
        // cut-off and the same time, index divided by rate, to match.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const float g = MusicDucking::gain(static_cast<double>(i) / b.rate, audible);
            if (g < 0.999F) expected[i] *= g;
        }
        EXPECT_TRUE(bitIdentical(ducked, expected));
    }
}

}  // namespace
}  // namespace corvinelle::motion
