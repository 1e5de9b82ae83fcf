#include "app/intake/AudioLoudness.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvinelle::intake {
namespace {

TEST(AudioLoudness, GainReachesMinus14DecibelsWithinTheCapAndThePeakCeiling) {
    const struct {
        double rms;
        float peak;
        float gain;
    } cases[] = {
        {0.0, 0.5f, 1.0f},        // silence
        {1e-12, 0.9f, 1.0f},      // the threshold itself is still silence
        {0.01, 0.05f, 8.0f},      // raw 19.95, capped
        {0.5, 1.0f, 0.39905f},    // -6.02 dB brought down
        {0.05, 0.5f, 1.78f},      // the ceiling 0.89 / 0.5 wins over the raw 3.99
        {0.1, 0.3f, 1.99526f},    // the ceiling 2.967 does not bind
        {0.2, 1e-7f, 0.99763f},   // a peak at or below 1e-6 sets no ceiling
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rms " << c.rms << ", peak " << c.peak);
        EXPECT_NEAR(AudioLoudness::gain(c.rms, c.peak), c.gain, 2e-5f);
    }
    EXPECT_EQ(AudioLoudness::gain(0.05, 0.5f), 0.89f / 0.5f);
    EXPECT_EQ(AudioLoudness::gain(0.01, 0.05f), AudioLoudness::maxGain);
}

TEST(AudioLoudness, ApplyGainLimitsToUnitRangeUnlessTheGainIsAboutOne) {
    std::vector<float> loud = {1.5f, -2.0f};
    AudioLoudness::applyGain(loud, 1.00005f);
    EXPECT_EQ(loud, (std::vector<float>{1.5f, -2.0f}));

    std::vector<float> doubled = {0.3f, 0.6f, -0.7f};
    AudioLoudness::applyGain(doubled, 2.0f);
    EXPECT_EQ(doubled, (std::vector<float>{0.6f, 1.0f, -1.0f}));

    std::vector<float> quieter = {1.5f, -0.5f};
    AudioLoudness::applyGain(quieter, 0.5f);
    EXPECT_EQ(quieter, (std::vector<float>{0.75f, -0.25f}));
}

}  // namespace
}  // namespace corvinelle::intake
