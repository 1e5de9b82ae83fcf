/*
 * Turns clock time into a count of frames owed and renders the mixer in chunks until it is met.
 * The real-time thread and pump() share renderUntil() and its unlocked state, but never in one
 * object: the thread starts only without an injected clock, and pump() needs one.
 */
#include "app/platform/audio/NullOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <utility>

#include "app/platform/audio/Mixer.h"

namespace corvinelle::platform::audio {

namespace {

constexpr auto kPeriod = std::chrono::milliseconds(10);

double steadySecs() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

NullOutput::NullOutput(Mixer& mixer) : mixer_(mixer), scratch_(kChunkFrames) {
    startSecs_ = steadySecs();
    // Started last, since run() reads startSecs_ at once.
    thread_ = std::thread([this] { run(); });
}

NullOutput::NullOutput(Mixer& mixer, ClockSecs clock, bool capture)
    : mixer_(mixer), clock_(std::move(clock)), capture_(capture), scratch_(kChunkFrames) {
    startSecs_ = clock_();
}

NullOutput::~NullOutput() {
    stop_.store(true);
    // Waits out the current sleep and render, so the mixer is no longer used afterwards; test mode
    // has no thread to join.
    if (thread_.joinable()) thread_.join();
}

void NullOutput::pump() {
    if (clock_) renderUntil(clock_());
}

void NullOutput::run() {
    auto next = std::chrono::steady_clock::now();
    while (!stop_.load()) {
        // After a stall the next period starts now; the frames missed are rendered at once.
        next = std::max(next + kPeriod, std::chrono::steady_clock::now());
        std::this_thread::sleep_until(next);
        renderUntil(steadySecs());
    }
}

void NullOutput::renderUntil(double clockSecs) {
    const double elapsed = clockSecs - startSecs_;
    if (!(elapsed > 0.0)) return;
    // Counted from the start, not per call, so fractions are not lost: 10.01 ms is 480.48 frames,
    // 480 now and the rest later.
    const auto target = static_cast<std::int64_t>(std::floor(elapsed * kSampleRateHz));
    while (framesDone_ < target) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(target - framesDone_, kChunkFrames));
        const std::span<float> block(scratch_.data(), n);
        mixer_.render(block, kSampleRateHz, 0, 0);  // nothing is held: each frame "plays" as it is made
        if (capture_) captured_.insert(captured_.end(), block.begin(), block.end());
        framesDone_ += static_cast<std::int64_t>(n);
    }
}

}  // namespace corvinelle::platform::audio
