#pragma once

// An output without a device: the mix is rendered and dropped at the pace of a clock, so voices
// advance as they would on a sound card. Used when the machine has no audio output, when a
// device fails, and by tests.
//
// Threads: in real time, a thread of its own renders, every 10 ms, the frames the steady clock
// has passed since the last time. In test mode nothing renders by itself: pump(), called on the
// thread that drives the voices, renders the frames an injected clock has passed, and can keep
// them for inspection.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "app/platform/audio/AudioOutput.h"

namespace corvinelle::platform::audio {

class NullOutput final : public AudioOutput {
public:
    static constexpr std::uint32_t kSampleRateHz = 48000;
    static constexpr std::size_t kChunkFrames = 1024;
    using ClockSecs = std::function<double()>;

    // Real time.
    explicit NullOutput(Mixer& mixer);
    // Test mode: frames run from the clock's reading at construction; `capture` keeps every
    // rendered frame.
    NullOutput(Mixer& mixer, ClockSecs clock, bool capture = false);
    ~NullOutput() override;

    // Test mode: renders the frames the clock has passed since the last pump.
    void pump();
    // Test mode with capture: every frame rendered so far.
    const std::vector<float>& captured() const { return captured_; }
    void clearCaptured() { captured_.clear(); }

    std::uint32_t sampleRate() const override { return kSampleRateHz; }
    bool isDevice() const override { return false; }

private:
    void renderUntil(double clockSecs);
    void run();

    Mixer& mixer_;
    ClockSecs clock_;  // none in real time
    bool capture_ = false;
    double startSecs_ = 0.0;
    std::int64_t framesDone_ = 0;
    std::vector<float> scratch_;
    std::vector<float> captured_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace corvinelle::platform::audio
