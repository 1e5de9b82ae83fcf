// The transport's tick on a 1,000-clip timeline at 120 Hz (+1/120 s of host time per call, a
// no-op preview sink, every throttle firing at its own rate and the selection following through
// a model that forgets each selection, so every follow selects), against placing that timeline's
// clips once (TimelineMath::ranges), which a tick must not do. Fails when a tick costs half a
// placement or more, or when its 99th percentile reaches 1 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/motion/TimelineMath.h"
#include "bench/support/TimesReporter.h"
#include "tests/app/playback/PlaybackFixtures.h"

using namespace corvinelle;
using namespace corvinelle::playback;

namespace {

constexpr double kMaxRatio = 0.5;
constexpr double kMaxP99Ms = 1.0;
constexpr int kClips = 1000;
constexpr double kTickSecs = 1.0 / 120.0;

bridge::TimelineDTO longTimeline() {
    bridge::TimelineDTO t;
    for (int i = 0; i < kClips; ++i) {
        bridge::ClipDTO clip;
        clip.id = "clip-" + std::to_string(i);
        clip.asset_id = "asset-" + std::to_string(i);
        clip.asset_path = "/Users/someone/Pictures/Holiday 2026/IMG_" + std::to_string(1000 + i) + ".jpg";
        clip.duration_secs = 4.0;
        clip.transition = "crossfade";
        clip.transition_secs = i == 0 ? 0.0 : 1.0;
        t.clips.push_back(clip);
    }
    t.total_duration_secs = 3.0 * kClips + 1.0;
    return t;
}

struct Rig {
    FakeClock clock;
    FakeTransportModel model;
    PlaybackController controller{clock.fn(), silentOutput()};
    Rig() {
        model.timeline_ = longTimeline();
        model.keepsSelection = false;
        controller.setPreviewSink([](double) {});
        controller.attach(model);
        controller.play();
    }
    void tick() {
        clock.advance(kTickSecs);
        PlaybackTestAccess::frame(controller);
        if (!controller.isPlaying()) {  // the end: go round again
            controller.seek(0.0);
            controller.play();
        }
    }
};

void BM_TransportTick1000Clips(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) rig.tick();
}
BENCHMARK(BM_TransportTick1000Clips);

void BM_PlaceClips1000(benchmark::State& state) {
    const auto timeline = longTimeline();
    for (auto _ : state) benchmark::DoNotOptimize(motion::TimelineMath::ranges(timeline));
}
BENCHMARK(BM_PlaceClips1000);

// The 99th percentile of single ticks over 60 s of playback.
double tickP99Ms() {
    Rig rig;
    std::vector<double> ms;
    ms.reserve(7200);
    for (int i = 0; i < 7200; ++i) {
        const auto start = std::chrono::steady_clock::now();
        rig.tick();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() * 99 / 100];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the notification hub lives on the main thread
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    const double p99 = tickP99Ms();
    std::printf("tick p99 = %.4f ms (limit %.1f ms)\n", p99, kMaxP99Ms);
    bool ok = p99 < kMaxP99Ms;
    if (const auto ratio = reporter.ratio("BM_TransportTick1000Clips", "BM_PlaceClips1000")) {
        std::printf("tick / placing the clips: %.3fx (limit %.1fx)\n", *ratio, kMaxRatio);
        ok = ok && *ratio <= kMaxRatio;
    }
    return ok ? 0 : 1;
}
