/*
 * Opens an output for a mixer and plays a constant buffer through it against the wall clock; the
 * test itself never pumps, it only polls the voice's time.
 */
#include "app/platform/audio/AudioOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/platform/audio/Mixer.h"
#include "app/platform/audio/NullOutput.h"

namespace corvinelle::platform::audio {
namespace {

// Waits (at most 10 s) for a voice to reach a time; false if it never does.
bool reaches(const Mixer::Voice& voice, double secs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (voice.currentTime() < secs) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(AudioOutput, WithoutASoundServerTheMixPlaysOnTheNullOutputInRealTime) {
    Mixer mixer;
    auto output = openOutput(mixer);
    ASSERT_NE(dynamic_cast<NullOutput*>(output.get()), nullptr);
    EXPECT_FALSE(output->isDevice());
    EXPECT_EQ(output->sampleRate(), 48000U);

    // One second of samples at the output's own rate, so the 0.1 s waited for comes long before
    // the buffer runs out.
    auto voice = mixer.openVoice(SampleBuffer::fromSamples(std::vector<float>(48000, 0.5F), 48000));
    voice->play();
    EXPECT_TRUE(reaches(*voice, 0.1));
    voice->pause();
    // Compared exactly: were the position still moving, 50 ms of rendering would shift it by about
    // 2400 frames.
    const double paused = voice->currentTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(voice->currentTime(), paused);
    voice.reset();
    output.reset();  // stopped before the mixer goes
}

}  // namespace
}  // namespace corvinelle::platform::audio
