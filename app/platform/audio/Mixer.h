#pragma once

// The one mixer behind the preview's sound: a fixed table of 32 voices, each playing one sample
// buffer from a position at a gain, summed into the mono block an output asks for. The buffer's
// rate is converted to the output's by linear interpolation.
//
// Threads: the main thread opens and drives voices; it writes what it wants into each slot's
// atomics (buffer, gain, play state, a seek). One render thread at a time calls render(); it
// reads the wanted state once per block and publishes each voice's position and end. render()
// never locks, allocates, frees or does I/O (a mapped buffer's pages are read ahead). A closed
// voice's buffer is freed on the main thread once no render can still be reading it.
//
// Position: a voice's read position is where the mixer is in its buffer. While it plays, the
// output still holds the frames mixed before, so currentTime() is the read position less those
// frames, the part of them played since the block counted in: what is being heard. Devices
// pull in bursts; counting the time since the last block keeps the reading smooth between. A
// voice that starts or is sought while playing begins as far ahead as the output holds, and as
// far as the time since it was asked (a device pulls only every so often; up to
// kMaxCatchUpSecs, beyond which a waking stream starts where it was asked), so its sound reaches
// the ear at the time asked for; a late or slow device then shows as a currentTime behind, never
// as a sync that believes it is on time. An output that holds nothing plays each block as it is
// made and is taken to take it at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "app/platform/audio/SampleBuffer.h"

namespace corvinelle::platform::audio {

class Mixer {
public:
    static constexpr int kVoiceCount = 32;
    static constexpr double kMaxCatchUpSecs = 0.5;
    class Voice;

    Mixer();
    // Every voice must be closed and the output stopped first.
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Main thread. A voice on the buffer, paused at 0 s with gain 1. Throws AudioError when all
    // voices are open.
    std::unique_ptr<Voice> openVoice(std::shared_ptr<const SampleBuffer> buffer);

    // Main thread. Called whenever a voice is started, so that a suspended output can wake.
    void setWakeHandler(std::function<void()> wake);

    // Any thread: whether some voice plays (started and not yet at its end).
    bool anyPlaying() const;

    // Render thread. Fills `out` with the mix at the output's rate. `queuedFrames`: how many
    // frames the output holds unplayed ahead of these; `heldAfter`: how many it holds once it has
    // these (a device: queued plus these; an output that plays each frame as it is made: 0).
    // A gain change ramps across the block. Non-finite samples play as silence.
    void render(std::span<float> out, std::uint32_t outputRateHz, std::int64_t queuedFrames,
                std::int64_t heldAfter) noexcept;

    // Main thread. Frees the buffers of closed voices that no render can still read; every voice
    // call does it too.
    void reclaim();

private:
    struct Slot;
    struct Retired {
        std::shared_ptr<const SampleBuffer> buffer;
        std::uint64_t epoch;
        int slot;
    };

    void retire(int slot, std::shared_ptr<const SampleBuffer> buffer);
    double unheardSecs() const;  // of what the output held after the last block, what is not played yet
    double catchUpSecs(const Slot& slot) const;  // since the slot's latest play() or seek was asked
    void wake() const;

    std::unique_ptr<Slot[]> slots_;
    // Odd while a render runs; a closed voice's buffer is freed once the count has moved on
    // from an odd value seen after the voice let go of it.
    std::atomic<std::uint64_t> epoch_{0};
    // -- written by the render thread: the frames held after the last block and when it was
    // done, in one word so that they are read together
    std::atomic<std::uint64_t> lastBlock_{0};
    std::atomic<std::uint32_t> outputRate_{0};
    const std::chrono::steady_clock::time_point born_ = std::chrono::steady_clock::now();
    // -- main thread only
    std::vector<Retired> retired_;
    std::function<void()> wake_;
};

// A handle to one slot, used on the main thread. Closing it (destruction) stops its sound.
class Mixer::Voice {
public:
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    const SampleBuffer& buffer() const { return *buffer_; }
    double duration() const { return buffer_->durationSecs(); }

    // Seconds into the buffer. A seek reads back at once, before the render takes it.
    double currentTime() const;
    // Moves to the sample nearest `secs`, within 0...duration (NaN is 0).
    void setCurrentTime(double secs);

    // Plays on from the current position; reaching the end pauses the voice.
    void play();
    void pause();
    bool isPlaying() const;

    // Within 0...1 (NaN is 0).
    void setGain(float gain);
    float gain() const { return gain_; }

private:
    friend class Mixer;
    Voice(Mixer& mixer, int slot, std::shared_ptr<const SampleBuffer> buffer);

    Mixer& mixer_;
    int slot_;
    std::shared_ptr<const SampleBuffer> buffer_;
    float gain_ = 1.0F;
    bool wanted_ = false;           // play() more recent than pause()
    std::uint32_t playSerial_ = 0;  // of the latest play()
    std::uint32_t seekSerial_ = 0;  // of the latest seek
    std::uint64_t seekFrame_ = 0;
};

}  // namespace corvinelle::platform::audio
