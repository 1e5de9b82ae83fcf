/*
 * Exercises the limiter on a synthetic stereo signal and the chord parser and voicing on a short A
 * minor progression, all in memory and against fixed expected values, without rendering a song.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scripts/trackgen/Dsp.h"
#include "scripts/trackgen/Harmony.h"

using namespace trackgen;

TEST(Limiter, HoldsEveryPeakUnderTheCeilingAndLeavesQuietStretchesAlone) {
    Stereo audio(kRateHz);
    for (std::size_t i = 0; i < audio.frames(); ++i) {
        const double t = static_cast<double>(i) / kRateHz;
        // Quiet sine, with a loud burst in the middle and a one-sample spike near the end.
        const double level = (t > 0.4 && t < 0.5) ? 3.0 : 0.2;
        audio.left[i] = static_cast<float>(level * std::sin(2.0 * kPi * 220.0 * t));
        audio.right[i] = -audio.left[i];
    }
    // Only the left channel gets the spike; the right one stays quiet at this frame.
    audio.left[40000] = 8.0F;
    const Stereo before = audio;
    const double ceiling = dbGain(-1.5);
    limit(audio, ceiling);
    for (std::size_t i = 0; i < audio.frames(); ++i) {
        ASSERT_LE(std::abs(audio.left[i]), ceiling + 1e-6) << i;
        ASSERT_LE(std::abs(audio.right[i]), ceiling + 1e-6) << i;
    }
    // Exact equality means the gain must be exactly 1 here, not merely close to it.
    for (std::size_t i : {100U, 5000U, 15000U}) EXPECT_EQ(audio.left[i], before.left[i]) << i;
}

TEST(Harmony, ParsesDiatonicChordsWithSeventhsRaisedThirdsAndLengths) {
    const Key aMinor{9, Mode::Minor};
    // A chord without a length takes 4 beats, so 47 starts at 4 and its 2 beats put 5^ at 6. The ^
    // raises G (7) to G# (8).
    const auto spans = aMinor.parseProgression("1 47:2 5^:2");
    ASSERT_EQ(spans.size(), 3U);
    EXPECT_EQ(spans[0].chord.pcs, (std::vector<int>{9, 0, 4}));      // A C E
    EXPECT_EQ(spans[1].chord.pcs, (std::vector<int>{2, 5, 9, 0}));   // D F A C
    EXPECT_EQ(spans[2].chord.pcs, (std::vector<int>{4, 8, 11}));     // E G# B
    EXPECT_DOUBLE_EQ(spans[1].startBeat, 4.0);
    EXPECT_DOUBLE_EQ(spans[2].startBeat, 6.0);
    EXPECT_THROW(aMinor.parseProgression("1 9"), std::invalid_argument);
    EXPECT_EQ(voicing(spans[0].chord, 60), (std::vector<int>{60, 64, 69}));
    // Index 4 runs past the triad into the next octave: 60, 64, 69, 72, 76.
    EXPECT_EQ(chordTone(spans[0].chord, 60, 4), 76);
}
