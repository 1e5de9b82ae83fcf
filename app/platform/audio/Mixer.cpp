#include "app/platform/audio/Mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <utility>

#include "app/platform/audio/AudioError.h"

namespace corvinelle::platform::audio {

namespace {

// A seek travels as one word, taken whole by the render: its serial above, its frame below.
constexpr int kSeekFrameBits = 40;  // 2^40 frames: far beyond a 4 GiB WAVE file
constexpr std::uint64_t kSeekFrameMask = (std::uint64_t{1} << kSeekFrameBits) - 1;
constexpr std::uint32_t kSeekSerialMask = (std::uint32_t{1} << (64 - kSeekFrameBits)) - 1;
constexpr std::uint64_t kNoSeek = ~std::uint64_t{0};

std::uint64_t packSeek(std::uint32_t serial, std::uint64_t frame) {
    return static_cast<std::uint64_t>(serial) << kSeekFrameBits | frame;
}

// The play state as one word: the serial of the latest play() and whether it is still wanted.
std::uint64_t packControl(std::uint32_t playSerial, bool playing) {
    return static_cast<std::uint64_t>(playSerial) << 1 | (playing ? 1U : 0U);
}

float finiteOrSilent(float s) { return std::isfinite(s) ? s : 0.0F; }

}  // namespace

struct Mixer::Slot {
    // -- written by the main thread, read by the render thread
    std::atomic<const SampleBuffer*> buffer{nullptr};
    std::atomic<float> gain{1.0F};
    std::atomic<std::uint64_t> control{0};
    std::atomic<std::uint64_t> seek{kNoSeek};
    std::atomic<std::uint64_t> askedMicros{0};  // of the latest play() or seek, on the mixer's clock
    // -- written by the render thread, read by the main thread
    std::atomic<double> position{0.0};         // read position, in buffer frames
    std::atomic<std::uint32_t> seekTaken{0};   // serial of the last seek applied
    std::atomic<std::uint32_t> endedSerial{0};  // play serial whose run reached the end
    std::atomic<std::uint32_t> heardSerial{0};  // play serial mixed in the last block, 0 for none
    // -- render thread only
    double renderPosition = 0.0;
    float renderGain = 1.0F;
    std::uint32_t renderEnded = 0;
    bool rendering = false;
    // -- main thread only: serials run on across the voices a slot holds in turn
    bool open = false;
    std::uint32_t playSerials = 0;
    std::uint32_t seekSerials = 0;
};

static_assert(std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);

Mixer::Mixer() : slots_(new Slot[kVoiceCount]) { retired_.reserve(kVoiceCount); }

Mixer::~Mixer() = default;

std::unique_ptr<Mixer::Voice> Mixer::openVoice(std::shared_ptr<const SampleBuffer> buffer) {
    if (!buffer) throw AudioError("a voice needs a sample buffer");
    reclaim();
    auto freeSlot = [&] {
        for (int i = 0; i < kVoiceCount; ++i)
            if (!slots_[i].open) return i;
        return -1;
    };
    int slot = freeSlot();
    // A slot whose voice just closed may wait for a render that is under way: a block's work.
    while (slot < 0 && !retired_.empty()) {
        std::this_thread::yield();
        reclaim();
        slot = freeSlot();
    }
    if (slot < 0) throw AudioError("all " + std::to_string(kVoiceCount) + " voices are in use");
    return std::unique_ptr<Voice>(new Voice(*this, slot, std::move(buffer)));
}

void Mixer::setWakeHandler(std::function<void()> wake) { wake_ = std::move(wake); }

void Mixer::wake() const {
    if (wake_) wake_();
}

bool Mixer::anyPlaying() const {
    for (int i = 0; i < kVoiceCount; ++i) {
        const std::uint64_t control = slots_[i].control.load(std::memory_order_acquire);
        if ((control & 1) != 0 && static_cast<std::uint32_t>(control >> 1) != slots_[i].endedSerial.load())
            return true;
    }
    return false;
}

namespace {

// The last block's word: held frames above, microseconds since the mixer was made below (they
// wrap after 12 days; differences are taken modulo that).
constexpr int kMicrosBits = 40;
constexpr std::uint64_t kMicrosMask = (std::uint64_t{1} << kMicrosBits) - 1;
constexpr std::int64_t kMaxHeldFrames = (std::int64_t{1} << (64 - kMicrosBits)) - 1;

std::uint64_t microsSince(std::chrono::steady_clock::time_point start) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<std::uint64_t>(us.count()) & kMicrosMask;
}

}  // namespace

double Mixer::catchUpSecs(const Slot& slot) const {
    // Read before the clock, so a play() or seek asked meanwhile cannot lie ahead of it.
    const std::uint64_t asked = slot.askedMicros.load(std::memory_order_relaxed);
    const double waited = static_cast<double>((microsSince(born_) - asked) & kMicrosMask) * 1e-6;
    return waited <= kMaxCatchUpSecs ? waited : 0.0;
}

double Mixer::unheardSecs() const {
    const std::uint64_t last = lastBlock_.load(std::memory_order_relaxed);
    const std::uint32_t rate = outputRate_.load(std::memory_order_relaxed);
    const auto held = static_cast<double>(last >> kMicrosBits);
    if (rate == 0 || held == 0.0) return 0.0;
    // The device is taken to play in real time from the end of the block on.
    const double playedSince = static_cast<double>((microsSince(born_) - (last & kMicrosMask)) & kMicrosMask) * 1e-6;
    return std::max(0.0, held / rate - playedSince);
}

void Mixer::retire(int slot, std::shared_ptr<const SampleBuffer> buffer) {
    Slot& s = slots_[slot];
    s.control.store(0, std::memory_order_release);
    s.buffer.store(nullptr);  // sequentially consistent with the epoch below and the render's
    retired_.push_back({std::move(buffer), epoch_.load(), slot});
    reclaim();
}

void Mixer::reclaim() {
    const std::uint64_t now = epoch_.load();
    std::erase_if(retired_, [&](Retired& r) {
        // An even count: no render was under way when the slot let go, and every later one
        // finds it empty. An odd one: the render under way then has finished once it moves.
        if (r.epoch % 2 != 0 && now == r.epoch) return false;
        slots_[r.slot].open = false;
        return true;
    });
}

void Mixer::render(std::span<float> out, std::uint32_t outputRateHz, std::int64_t queuedFrames,
                   std::int64_t heldAfter) noexcept {
    epoch_.fetch_add(1);
    std::fill(out.begin(), out.end(), 0.0F);
    const std::size_t n = out.size();
    const std::int64_t queued = std::max<std::int64_t>(0, queuedFrames);

    for (int v = 0; v < kVoiceCount; ++v) {
        Slot& s = slots_[v];
        // The buffer first: a voice stores its play state and first seek before its buffer, so
        // whatever is read after the buffer belongs to that voice or is newer. An empty slot
        // leaves its seek alone: it may be the first seek of a voice that is opening.
        const SampleBuffer* buffer = s.buffer.load();
        if (buffer == nullptr) {
            s.rendering = false;
            continue;
        }
        const std::uint64_t control = s.control.load(std::memory_order_acquire);
        const std::uint64_t seek = s.seek.exchange(kNoSeek, std::memory_order_acq_rel);
        const bool sought = seek != kNoSeek;
        if (sought) s.renderPosition = static_cast<double>(std::min<std::uint64_t>(seek & kSeekFrameMask, buffer->size()));

        const auto serial = static_cast<std::uint32_t>(control >> 1);
        const bool playing = (control & 1) != 0 && serial != s.renderEnded && outputRateHz > 0 && n > 0;
        const float targetGain = s.gain.load(std::memory_order_relaxed);
        if (!playing) {
            s.renderGain = targetGain;  // a voice starts at its gain; ramps are for changes heard
            s.rendering = false;
        } else {
            const double step = static_cast<double>(buffer->sampleRate()) / outputRateHz;
            if (!s.rendering || sought) {
                s.renderPosition += static_cast<double>(queued) * step;
                if (heldAfter > 0) s.renderPosition += catchUpSecs(s) * buffer->sampleRate();
                s.renderGain = targetGain;
            }
            const double base = s.renderPosition;
            const double size = static_cast<double>(buffer->size());
            const float g0 = s.renderGain;
            const float dg = targetGain - g0;
            bool ended = false;
            for (std::size_t j = 0; j < n; ++j) {
                const double p = base + static_cast<double>(j) * step;
                if (!(p < size)) {
                    ended = true;
                    break;
                }
                const auto i = static_cast<std::size_t>(p);
                const double frac = p - static_cast<double>(i);
                float sample = finiteOrSilent(buffer->at(i));
                if (frac > 0.0) {
                    const float next = i + 1 < buffer->size() ? finiteOrSilent(buffer->at(i + 1)) : sample;
                    sample = static_cast<float>(sample + (next - sample) * frac);
                }
                const float g = dg == 0.0F ? g0 : g0 + dg * (static_cast<float>(j + 1) / static_cast<float>(n));
                out[j] += sample * g;
            }
            s.renderGain = targetGain;
            if (ended) {
                s.renderPosition = size;
                s.renderEnded = serial;
                s.endedSerial.store(serial, std::memory_order_release);
                s.rendering = false;
            } else {
                s.renderPosition = base + static_cast<double>(n) * step;
                s.rendering = true;
            }
        }
        s.position.store(s.renderPosition, std::memory_order_relaxed);
        s.heardSerial.store(s.rendering ? serial : 0, std::memory_order_relaxed);
        if (sought) s.seekTaken.store(static_cast<std::uint32_t>(seek >> kSeekFrameBits), std::memory_order_release);
    }
    const std::int64_t held = std::clamp<std::int64_t>(heldAfter, 0, kMaxHeldFrames);
    lastBlock_.store(static_cast<std::uint64_t>(held) << kMicrosBits | (held > 0 ? microsSince(born_) : 0),
                     std::memory_order_relaxed);
    outputRate_.store(outputRateHz, std::memory_order_relaxed);
    epoch_.fetch_add(1);
}

// -- Voice

Mixer::Voice::Voice(Mixer& mixer, int slot, std::shared_ptr<const SampleBuffer> buffer)
    : mixer_(mixer), slot_(slot), buffer_(std::move(buffer)) {
    Slot& s = mixer_.slots_[slot_];
    s.open = true;
    playSerial_ = s.playSerials;
    // The render may still hold the slot's last position: the voice starts with a seek to 0,
    // stored before the buffer that makes the render look at the slot at all.
    seekSerial_ = s.seekSerials = (s.seekSerials + 1) & kSeekSerialMask;
    seekFrame_ = 0;
    s.gain.store(1.0F, std::memory_order_relaxed);
    s.control.store(packControl(playSerial_, false), std::memory_order_release);
    s.seek.store(packSeek(seekSerial_, 0), std::memory_order_release);
    s.buffer.store(buffer_.get());
}

Mixer::Voice::~Voice() { mixer_.retire(slot_, std::move(buffer_)); }

double Mixer::Voice::currentTime() const {
    const Slot& s = mixer_.slots_[slot_];
    const double rate = buffer_->sampleRate();
    if (s.seekTaken.load(std::memory_order_acquire) != seekSerial_) return static_cast<double>(seekFrame_) / rate;
    double t = s.position.load(std::memory_order_relaxed) / rate;
    if (wanted_ && s.heardSerial.load(std::memory_order_relaxed) == playSerial_) t -= mixer_.unheardSecs();
    return std::clamp(t, 0.0, duration());
}

void Mixer::Voice::setCurrentTime(double secs) {
    mixer_.reclaim();
    Slot& s = mixer_.slots_[slot_];
    const double wanted = std::isnan(secs) ? 0.0 : std::clamp(secs, 0.0, duration());
    seekFrame_ = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::llround(wanted * buffer_->sampleRate())),
                                         buffer_->size());
    seekSerial_ = s.seekSerials = (s.seekSerials + 1) & kSeekSerialMask;
    s.askedMicros.store(microsSince(mixer_.born_), std::memory_order_relaxed);
    s.seek.store(packSeek(seekSerial_, seekFrame_), std::memory_order_release);
}

void Mixer::Voice::play() {
    mixer_.reclaim();
    if (isPlaying()) return;
    Slot& s = mixer_.slots_[slot_];
    playSerial_ = ++s.playSerials;
    if (playSerial_ == 0) playSerial_ = ++s.playSerials;  // 0 means "none" to heardSerial
    wanted_ = true;
    s.askedMicros.store(microsSince(mixer_.born_), std::memory_order_relaxed);
    s.control.store(packControl(playSerial_, true), std::memory_order_release);
    mixer_.wake();
}

void Mixer::Voice::pause() {
    mixer_.reclaim();
    wanted_ = false;
    mixer_.slots_[slot_].control.store(packControl(playSerial_, false), std::memory_order_release);
}

bool Mixer::Voice::isPlaying() const {
    return wanted_ && mixer_.slots_[slot_].endedSerial.load(std::memory_order_acquire) != playSerial_;
}

void Mixer::Voice::setGain(float gain) {
    mixer_.reclaim();
    gain_ = std::isnan(gain) ? 0.0F : std::clamp(gain, 0.0F, 1.0F);
    mixer_.slots_[slot_].gain.store(gain_, std::memory_order_relaxed);
}

}  // namespace corvinelle::platform::audio
