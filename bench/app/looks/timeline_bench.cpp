// Title injection and plan realignment at two timeline sizes, 1,000 and 10,000 clips: each
// iteration injects the title clip, puts the title layer into the engine's plan and realigns the
// plan to the injected timeline, as the model does on adopting a timeline. All three are single
// passes (the layers are matched through a hash map), so ten times the clips should cost about
// ten times as much; the program reports the ratio of the CPU times and fails when it reaches 15.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/bridge/RenderPlanDTO.h"
#include "app/bridge/TimelineDTO.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/TimelineMath.h"
#include "bench/support/TimesReporter.h"

using namespace corvinelle;

namespace {

constexpr double kMaxRatio = 15.0;

struct Fixture {
    bridge::TimelineDTO timeline;
    bridge::RenderPlanDTO plan;

    explicit Fixture(std::int64_t clips) {
        plan.width = 1920;
        plan.height = 1080;
        plan.fps = 30.0;
        for (std::int64_t i = 0; i < clips; ++i) {
            // Every tenth clip shows a file again, as a user's repeated photo would.
            const std::int64_t file = i % 10 == 9 ? i - 9 : i;
            bridge::ClipDTO c;
            c.id = "clip-" + std::to_string(i);
            c.asset_id = "asset-" + std::to_string(file);
            c.asset_path = "/home/ana/Pictures/Trip/IMG_" + std::to_string(10000 + file) + ".JPG";
            c.duration_secs = 4.0 + static_cast<double>(i % 3);
            c.transition = i % 2 == 0 ? "ken_burns_subject" : "crossfade_depth";
            c.transition_secs = 1.5;
            c.focus.type = "auto";
            timeline.clips.push_back(c);
            if (file != i) continue;
            bridge::LayerDTO l;
            l.asset_path = c.asset_path;
            l.clip_id = c.id;
            l.ken_burns = bridge::KenBurnsDTO{{0.1f, 0.1f, 0.8f, 0.8f}, {0.0f, 0.0f, 1.0f, 1.0f}};
            bridge::TransitionParamsDTO t;
            t.kind = c.transition;
            t.blur_max = 6.0f;
            l.transition_in = t;
            l.z_index = i;
            plan.layers.push_back(l);
        }
        const auto ranges = motion::TimelineMath::ranges(timeline);
        timeline.total_duration_secs = motion::TimelineMath::totalDuration(ranges, 0.0);
        plan.duration_secs = timeline.total_duration_secs;
        plan.frame_times = motion::TimelineMath::frameTimes(plan.duration_secs, plan.fps);
        for (std::size_t i = 0, l = 0; i < ranges.size(); ++i) {
            if (l < plan.layers.size() && plan.layers[l].clip_id == ranges[i].id()) {
                plan.layers[l].start_secs = ranges[i].start;
                plan.layers[l].end_secs = ranges[i].end;
                ++l;
            }
        }
    }
};

void BM_InjectAndRealign(benchmark::State& state) {
    const Fixture f(state.range(0));
    std::size_t layers = 0;
    for (auto _ : state) {
        const bridge::TimelineDTO injected = looks::TitleSlide::injectTitleClip(f.timeline, true, 0.6);
        const bridge::RenderPlanDTO withTitle = looks::TitleSlide::injectTitleLayer(f.plan, injected);
        const bridge::RenderPlanDTO realigned = motion::TimelineMath::realignPlan(withTitle, injected);
        layers = realigned.layers.size();
        benchmark::DoNotOptimize(realigned.frame_times.data());
    }
    if (layers != static_cast<std::size_t>(state.range(0)) + 1) state.SkipWithError("a clip lost its layer");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InjectAndRealign)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Fixed allocator thresholds: with glibc's adaptive ones the frame-time vectors (0.8 MB and
    // 8 MB here) switch between fresh mapped pages and the reused heap from run to run, and the
    // page faults, not the work, decide which size looks slower.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // CPU time: on a shared machine it is less disturbed by other work than the wall clock.
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    const auto ratio = reporter.ratio("BM_InjectAndRealign/10000", "BM_InjectAndRealign/1000");
    if (!ratio) return 0;
    std::printf("10,000 / 1,000 clips: %.2f times the CPU time (limit %.0f)\n", *ratio, kMaxRatio);
    return *ratio < kMaxRatio ? 0 : 1;
}
