#pragma once

// Where the mixer's sound goes: a device (QtSinkOutput) or nowhere at the pace of a clock
// (NullOutput). An output renders the mixer on a thread of its own from construction until
// destruction; it must be destroyed before the mixer.

#include <cstdint>
#include <functional>
#include <memory>

namespace corvinelle::platform::audio {

class Mixer;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    AudioOutput() = default;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Frames per second that the output renders.
    virtual std::uint32_t sampleRate() const = 0;
    // True while a sound device plays the mix.
    virtual bool isDevice() const = 0;
};

// How a caller that owns a mixer gets its output; tests pass one that makes a pumped NullOutput.
using OutputFactory = std::function<std::unique_ptr<AudioOutput>(Mixer&)>;

// The default sound device, or a NullOutput when the system lists no audio output (no sound
// server, as in CI). Main thread.
std::unique_ptr<AudioOutput> openOutput(Mixer& mixer);

}  // namespace corvinelle::platform::audio
