#include "app/platform/audio/Mixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "app/platform/audio/AudioError.h"
#include "app/platform/audio/NullOutput.h"
#include "app/platform/audio/PcmFrames.h"

namespace corvinelle::platform::audio {
namespace {

constexpr double kRate = NullOutput::kSampleRateHz;

// The mixer on a pumped null output whose clock the test moves frame by frame; every rendered
// frame is kept.
class MixerTest : public testing::Test {
protected:
    MixerTest() : output_(mixer_, [this] { return clockSecs_; }, true) {}

    // Renders the next `frames` frames. The clock sits half a frame past the last one, so that
    // rounding never decides how many frames are due.
    std::vector<float> pump(std::int64_t frames) {
        frames_ += frames;
        clockSecs_ = (static_cast<double>(frames_) + 0.5) / kRate;
        output_.clearCaptured();
        output_.pump();
        return output_.captured();
    }

    // A buffer whose sample i is i / 1024 (exact in single precision), so the captured values
    // tell which sample was played.
    static std::shared_ptr<const SampleBuffer> ramp(std::size_t n, std::uint32_t rate = 48000) {
        std::vector<float> s(n);
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>(i) / 1024.0F;
        return SampleBuffer::fromSamples(std::move(s), rate);
    }
    static std::shared_ptr<const SampleBuffer> constant(std::size_t n, float value) {
        return SampleBuffer::fromSamples(std::vector<float>(n, value), 48000);
    }

    Mixer mixer_;
    double clockSecs_ = 0.25 / kRate;
    std::int64_t frames_ = 0;
    NullOutput output_;
};

TEST_F(MixerTest, GainScalesExactlyAndVoicesSum) {
    const auto a = ramp(4096);
    const auto b = constant(4096, 0.75F);
    auto first = mixer_.openVoice(a);
    auto second = mixer_.openVoice(b);
    first->setGain(0.5F);
    first->play();
    second->play();
    const auto out = pump(3000);
    ASSERT_EQ(out.size(), 3000U);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], a->at(i) * 0.5F + 0.75F) << i;

    // Gains are volumes: outside 0...1 they are held to it, NaN is silence.
    const struct { float asked, kept; } gains[] = {{1.7F, 1.0F}, {-0.2F, 0.0F}, {std::nanf(""), 0.0F}, {0.3F, 0.3F}};
    for (const auto& g : gains) {
        first->setGain(g.asked);
        EXPECT_EQ(first->gain(), g.kept);
    }
}

TEST_F(MixerTest, SeeksLandOnTheSampleAndReadBackAtOnce) {
    const auto buffer = ramp(48000);
    auto voice = mixer_.openVoice(buffer);
    EXPECT_EQ(voice->currentTime(), 0.0);
    EXPECT_DOUBLE_EQ(voice->duration(), 1.0);

    const struct { double secs; std::size_t sample; } seeks[] = {
        {1000 / kRate, 1000}, {0.5, 24000}, {(2000 + 0.4) / kRate, 2000}, {(2000 + 0.6) / kRate, 2001},
        {-3.0, 0}, {std::nan(""), 0},
    };
    voice->play();
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.secs);
        voice->setCurrentTime(s.secs);
        EXPECT_DOUBLE_EQ(voice->currentTime(), static_cast<double>(s.sample) / kRate);  // before any render
        const auto out = pump(64);
        EXPECT_EQ(out.front(), buffer->at(s.sample));
        EXPECT_EQ(out.back(), buffer->at(s.sample + 63));
        EXPECT_DOUBLE_EQ(voice->currentTime(), static_cast<double>(s.sample + 64) / kRate);
    }

    // Paused, the position holds and nothing sounds; a seek still lands.
    voice->pause();
    const double held = voice->currentTime();
    EXPECT_EQ(pump(500), std::vector<float>(500, 0.0F));
    EXPECT_EQ(voice->currentTime(), held);
    voice->setCurrentTime(0.25);
    pump(10);
    EXPECT_DOUBLE_EQ(voice->currentTime(), 0.25);
}

TEST_F(MixerTest, TheEndPausesTheVoiceUntilItIsPlayedAgain) {
    const auto buffer = ramp(100);
    auto voice = mixer_.openVoice(buffer);
    voice->play();
    EXPECT_TRUE(mixer_.anyPlaying());
    const auto out = pump(150);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(out[i], buffer->at(i)) << i;
    for (std::size_t i = 100; i < 150; ++i) ASSERT_EQ(out[i], 0.0F) << i;
    EXPECT_FALSE(voice->isPlaying());
    EXPECT_FALSE(mixer_.anyPlaying());
    EXPECT_DOUBLE_EQ(voice->currentTime(), voice->duration());

    // A seek alone does not restart it; play does.
    voice->setCurrentTime(90 / kRate);
    EXPECT_EQ(pump(20), std::vector<float>(20, 0.0F));
    voice->play();
    EXPECT_TRUE(voice->isPlaying());
    const auto again = pump(20);
    EXPECT_EQ(again[0], buffer->at(90));
    EXPECT_EQ(again[9], buffer->at(99));
    EXPECT_EQ(again[10], 0.0F);
    EXPECT_FALSE(voice->isPlaying());
}

TEST_F(MixerTest, ABufferAtHalfTheRateLastsTwiceTheFramesInterpolated) {
    const auto buffer = ramp(240, 24000);
    auto voice = mixer_.openVoice(buffer);
    EXPECT_DOUBLE_EQ(voice->duration(), 0.01);
    voice->play();
    const auto out = pump(500);
    for (std::size_t k = 0; k < 239; ++k) {
        ASSERT_EQ(out[2 * k], buffer->at(k)) << k;
        ASSERT_EQ(out[2 * k + 1], (buffer->at(k) + buffer->at(k + 1)) / 2) << k;
    }
    EXPECT_EQ(out[478], buffer->at(239));
    EXPECT_EQ(out[480], 0.0F);  // 480 frames, then the end
    EXPECT_FALSE(voice->isPlaying());
}

TEST_F(MixerTest, AGainChangeRampsAcrossOneBlock) {
    auto voice = mixer_.openVoice(constant(48000, 1.0F));
    voice->play();
    pump(1024);
    voice->setGain(0.0F);
    const auto ramped = pump(1024);  // one block
    for (std::size_t j = 0; j < 1024; ++j) ASSERT_NEAR(ramped[j], 1.0F - static_cast<float>(j + 1) / 1024.0F, 1e-6) << j;
    EXPECT_EQ(ramped.back(), 0.0F);
    EXPECT_EQ(pump(1024), std::vector<float>(1024, 0.0F));

    // A voice that starts takes its gain at once: there is nothing to ramp from.
    voice->pause();
    pump(16);
    voice->setGain(0.5F);
    voice->play();
    EXPECT_EQ(pump(16), std::vector<float>(16, 0.5F));
}

TEST_F(MixerTest, NonFiniteSamplesPlayAsSilenceAndIntegerFramesAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto voice = mixer_.openVoice(SampleBuffer::fromSamples({nan, 0.5F, inf, -inf, 0.25F}, 48000));
    auto other = mixer_.openVoice(constant(5, 0.125F));
    voice->play();
    other->play();
    EXPECT_EQ(pump(5), (std::vector<float>{0.125F, 0.625F, 0.125F, 0.125F, 0.375F}));

    const std::vector<float> mono = {1.5F, -1.5F, nan, 0.5F, -0.25F};
    std::vector<std::int16_t> pcm(mono.size() * 2);
    writeInt16Frames(mono, 2, reinterpret_cast<unsigned char*>(pcm.data()));
    EXPECT_EQ(pcm, (std::vector<std::int16_t>{32767, 32767, -32767, -32767, 0, 0, 16384, 16384, -8192, -8192}));
    std::vector<float> floats(mono.size() * 3);
    writeFloatFrames(std::vector<float>{0.5F, -2.0F}, 3, reinterpret_cast<unsigned char*>(floats.data()));
    EXPECT_EQ(std::vector<float>(floats.begin(), floats.begin() + 6),
              (std::vector<float>{0.5F, 0.5F, 0.5F, -2.0F, -2.0F, -2.0F}));
}

// An output that holds frames unplayed (a device's buffer): a voice that starts begins as far
// ahead as the output holds and as the time since it was asked (a device pulls only now and
// then), and reports the position being heard, which moves on in real time as the device plays
// what it holds, and no further.
TEST_F(MixerTest, CurrentTimeIsWhatIsHeardWhenTheOutputHoldsFrames) {
    using Clock = std::chrono::steady_clock;
    const auto secsSince = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    const auto buffer = ramp(48000);
    auto voice = mixer_.openVoice(buffer);
    voice->setCurrentTime(0.1);
    const auto asked = Clock::now();
    voice->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the device's next pull
    std::vector<float> block(256);
    mixer_.render(block, 48000, 2400, 2400 + 256);  // 50 ms already waiting in the device
    const double waited = secsSince(asked);
    const double first = block.front() * 1024.0;  // the ramp tells the frame
    EXPECT_GE(first, 4800 + 2400 + 0.040 * kRate - 0.01);
    EXPECT_LE(first, 4800 + 2400 + waited * kRate + 0.01);
    // Between the block and now the device has played some of what it holds: how much depends
    // on the time taken, within those bounds.
    const double heard = voice->currentTime();
    EXPECT_GE(heard, (first - 2400) / kRate - 1e-6);
    EXPECT_LE(heard, (first + 256) / kRate + 1e-6);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));  // longer than the device holds
    EXPECT_NEAR(voice->currentTime(), (first + 256) / kRate, 1e-6);

    mixer_.render(block, 48000, 2400, 2400 + 256);  // the device played 256 frames meanwhile
    EXPECT_NEAR(block.front() * 1024.0, first + 256, 0.01);
    EXPECT_LE(voice->currentTime(), (first + 512) / kRate + 1e-6);

    // Paused, it reports the read position: where it would go on from.
    voice->pause();
    EXPECT_NEAR(voice->currentTime(), (first + 512) / kRate, 1e-6);

    // A device that takes longer than a pull to start (a stream waking up) starts where asked.
    voice->setCurrentTime(0.5);
    voice->play();
    std::this_thread::sleep_for(std::chrono::duration<double>(Mixer::kMaxCatchUpSecs + 0.05));
    mixer_.render(block, 48000, 0, 256);
    EXPECT_EQ(block.front(), buffer->at(24000));
}

TEST_F(MixerTest, ThirtyTwoVoicesAtMostAndAClosedVoiceFreesItsBufferAndSlot) {
    std::vector<std::unique_ptr<Mixer::Voice>> voices;
    auto buffer = constant(100, 0.5F);
    for (int i = 0; i < Mixer::kVoiceCount; ++i) voices.push_back(mixer_.openVoice(buffer));
    EXPECT_THROW(mixer_.openVoice(buffer), AudioError);

    std::weak_ptr<const SampleBuffer> watch = buffer;
    buffer.reset();
    voices.clear();  // no render is under way: the buffer goes at once
    EXPECT_TRUE(watch.expired());

    // The slot's next voice starts afresh: paused at 0 s, gain 1.
    auto first = mixer_.openVoice(ramp(1000));
    first->setCurrentTime(0.01);
    first->setGain(0.25F);
    first->play();
    pump(10);
    first.reset();
    auto next = mixer_.openVoice(ramp(1000));
    EXPECT_EQ(next->currentTime(), 0.0);
    EXPECT_FALSE(next->isPlaying());
    EXPECT_EQ(pump(10), std::vector<float>(10, 0.0F));
    next->play();
    const auto out = pump(3);
    EXPECT_EQ(out, (std::vector<float>{0.0F, 1.0F / 1024, 2.0F / 1024}));
}

}  // namespace
}  // namespace corvinelle::platform::audio
