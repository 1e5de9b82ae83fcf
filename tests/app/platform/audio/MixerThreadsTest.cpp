#include "app/platform/audio/Mixer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <thread>
#include <vector>

// The render thread must never allocate or free: in this program, doing so on a thread that
// marked itself as rendering aborts.
namespace {
thread_local bool tRendering = false;

[[noreturn]] void refuseOnRenderThread(const char* what) {
    std::fputs(what, stderr);
    std::fputs(" on the render thread\n", stderr);
    std::abort();
}
}  // namespace

void* operator new(std::size_t size) {
    if (tRendering) refuseOnRenderThread("operator new");
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    if (tRendering) refuseOnRenderThread("operator delete");
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace corvinelle::platform::audio {
namespace {

std::shared_ptr<const SampleBuffer> tone(std::size_t n, std::uint32_t rate) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>(i % 100) / 100.0F;
    return SampleBuffer::fromSamples(std::move(s), rate);
}

// Run under the tsan preset, this is the check of the mixer's threading: the main thread opens,
// closes, starts, stops, seeks and reads voices at random while a plain thread renders blocks
// of varying sizes as fast as it can.
TEST(MixerThreads, RandomCommandsOnEightVoicesWhileAThreadRenders) {
    Mixer mixer;
    const std::shared_ptr<const SampleBuffer> buffers[] = {tone(4000, 48000), tone(3000, 24000), tone(9000, 44100)};
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> blocks{0};
    std::thread render([&] {
        tRendering = true;
        std::array<float, 1024> block{};
        for (std::size_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            const std::size_t n = 1 + (i * 37) % block.size();
            const auto queued = static_cast<std::int64_t>((i * 13) % 4800);
            mixer.render(std::span(block).first(n), 48000, queued, queued + static_cast<std::int64_t>(n));
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
        tRendering = false;
    });

    std::mt19937 random(8);
    std::uniform_real_distribution<double> anyTime(-0.05, 0.25);
    std::array<std::unique_ptr<Mixer::Voice>, 8> voices;
    // The commands overlap the renders: they start once the thread renders, and go on past
    // 100,000 until it has rendered a thousand blocks.
    while (blocks.load() == 0) std::this_thread::yield();
    for (int command = 0; command < 100000 || blocks.load(std::memory_order_relaxed) < 1000; ++command) {
        auto& voice = voices[random() % voices.size()];
        const unsigned what = random() % 9;
        if (what == 0 || !voice) {
            voice.reset();
            voice = mixer.openVoice(buffers[random() % 3]);
            continue;
        }
        switch (what) {
            case 1: voice.reset(); break;
            case 2: voice->play(); break;
            case 3: voice->pause(); break;
            case 4: voice->setCurrentTime(anyTime(random)); break;
            case 5: voice->setGain(static_cast<float>(random() % 5) / 4.0F); break;
            case 6: mixer.anyPlaying(); break;
            default: {
                const double t = voice->currentTime();
                ASSERT_GE(t, 0.0);
                ASSERT_LE(t, voice->duration());
                break;
            }
        }
    }
    stop.store(true);
    render.join();

    // Whatever state the commands left, every buffer goes with its voice.
    std::vector<std::weak_ptr<const SampleBuffer>> watch(std::begin(buffers), std::end(buffers));
    for (auto& v : voices) v.reset();
    mixer.reclaim();
    for (const auto& b : buffers) EXPECT_EQ(b.use_count(), 1);
}

}  // namespace
}  // namespace corvinelle::platform::audio
