#pragma once

// The mix on the default sound device: a QAudioSink in pull mode whose pulls render the mixer in
// chunks of 1024 frames. 48000 Hz unless the device refuses it, then the device's own rate; the
// device's channels, each carrying the mono mix; 32-bit float when the device takes it, else
// clamped 16-bit integers. Qt's default buffer is kept: smaller ones stall pull mode on some
// PulseAudio sinks. After 2 s without a playing voice the sink is suspended, and the next voice
// that starts resumes it. When the sink fails, a NullOutput takes over so that voices go on
// advancing in silence.
//
// Threads: constructed and destroyed on the main thread. The sink, its pulls and its idle timer
// live on a QThread of its own at time-critical priority; the mixer is rendered there (or on
// the NullOutput's thread after a failure, never on both).

#include <memory>

#include "app/platform/audio/AudioOutput.h"

namespace corvinelle::platform::audio {

class QtSinkOutput final : public AudioOutput {
public:
    static constexpr int kPreferredRateHz = 48000;
    static constexpr double kSuspendAfterSecs = 2.0;

    explicit QtSinkOutput(Mixer& mixer);
    ~QtSinkOutput() override;

    std::uint32_t sampleRate() const override;
    bool isDevice() const override;

private:
    class Sink;
    std::unique_ptr<Sink> sink_;
};

}  // namespace corvinelle::platform::audio
