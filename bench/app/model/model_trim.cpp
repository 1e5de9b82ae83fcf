// One step of a trim drag (setClipTrim: clamp, overrides laid over the timeline, deck marks, the
// plan re-timed) and one reorderClip (undo snapshot, new order, the optimistic publish with its
// plan) on a 1,000-clip project, each against re-timing that timeline's plan (realignPlan) in
// the same run. Target: at most 3 times that, each.

#include "app/bridge/RenderPlanDTO.h"
#include "app/bridge/TimelineDTO.h"
#include "app/bridge/CorvinelleError.h"
#include "app/looks/TitleSlide.h"
#include "app/model/AppModel.h"
#include "app/motion/TimelineMath.h"
#include "bench/support/TimesReporter.h"
#include "tests/app/model/AppModelTestAccess.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using corvinelle::model::AppModel;
using corvinelle::model::AppModelTestAccess;
namespace bridge = corvinelle::bridge;

constexpr int kClips = 1000;

struct Fixture {
    bridge::TimelineDTO timeline;  // as published
    bridge::RenderPlanDTO plan;    // as published
    std::unique_ptr<AppModel> model;
    std::string trimmed;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture made;
        bridge::TimelineDTO engine;
        bridge::RenderPlanDTO plan;
        plan.width = 1920;
        plan.height = 1080;
        plan.fps = 30.0;
        const char* kinds[] = {"crossfade_depth", "ken_burns_subject", "slide_rotate_bounce", "zoom_burst"};
        for (int i = 0; i < kClips; ++i) {
            bridge::ClipDTO clip;
            clip.asset_path = "/photos/trip/photo-" + std::to_string(i) + ".jpg";
            clip.id = "clip-" + std::to_string(i);
            clip.asset_id = "asset-" + std::to_string(i);
            clip.duration_secs = 3.0 + (i % 5) * 0.5;
            clip.transition = kinds[i % 4];
            clip.transition_secs = i == 0 ? 0.0 : 1.0;
            clip.focus.type = "auto";
            engine.clips.push_back(clip);
            bridge::LayerDTO layer;
            layer.asset_path = clip.asset_path;
            layer.clip_id = clip.id;
            plan.layers.push_back(layer);
        }
        // Without a session the model's own chains end at once: only the main-thread work is timed.
        made.model = std::make_unique<AppModel>([]() -> std::shared_ptr<bridge::CorvinelleBridge> {
            throw corvinelle::Error::session();
        });
        made.model->setTitleSlideEnabled(true);
        AppModelTestAccess::adoptTimeline(*made.model, engine);
        made.timeline = *made.model->timeline();
        made.plan = corvinelle::motion::TimelineMath::realignPlan(
            corvinelle::looks::TitleSlide::injectTitleLayer(plan, made.timeline), made.timeline);
        made.model->setRenderPlan(made.plan);
        made.trimmed = made.timeline.clips[500].asset_path;
        return made;
    }();
    return f;
}

void BM_TrimDragStep1000(benchmark::State& state) {
    Fixture& f = fixture();
    int step = 0;
    for (auto _ : state) f.model->setClipTrim(f.trimmed, 4.0 + (++step % 20) * 0.1, 0.0, false);
    f.model->endUndoCoalescing();
}
BENCHMARK(BM_TrimDragStep1000)->Unit(benchmark::kMillisecond);

void BM_ReorderClip1000(benchmark::State& state) {
    Fixture& f = fixture();
    bool forth = true;
    for (auto _ : state) {
        if (forth) f.model->reorderClip(10, 900);
        else f.model->reorderClip(900, 10);
        forth = !forth;
    }
}
BENCHMARK(BM_ReorderClip1000)->Unit(benchmark::kMillisecond);

void BM_Baseline_RealignPlan1000(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(corvinelle::motion::TimelineMath::realignPlan(f.plan, f.timeline));
}
BENCHMARK(BM_Baseline_RealignPlan1000)->Unit(benchmark::kMillisecond);

// The same re-timing into the storage of the plan it replaces, as the model does: without the
// cost of fresh memory, which depends on the allocator's state (what ran before).
void BM_Baseline_RealignPlanReusing1000(benchmark::State& state) {
    const Fixture& f = fixture();
    corvinelle::bridge::RenderPlanDTO spare;
    for (auto _ : state) {
        spare = corvinelle::motion::TimelineMath::realignPlan(f.plan, f.timeline, std::move(spare));
        benchmark::DoNotOptimize(spare);
    }
}
BENCHMARK(BM_Baseline_RealignPlanReusing1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The model takes an untitled number from the settings: never from the user's own.
    const fs::path home = fs::temp_directory_path() / ("model-trim-home-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"BM_TrimDragStep1000", "BM_ReorderClip1000"}) {
        if (const auto t = reporter.time(name)) std::printf("%s: %.2f ms\n", name, *t);
    }
    reporter.printRatio("BM_TrimDragStep1000", "BM_Baseline_RealignPlan1000", "trim drag step / realignPlan",
                        "target <= 3.0x");
    reporter.printRatio("BM_ReorderClip1000", "BM_Baseline_RealignPlan1000", "reorderClip / realignPlan",
                        "target <= 3.0x");
    reporter.printRatio("BM_TrimDragStep1000", "BM_Baseline_RealignPlanReusing1000",
                        "trim drag step / realignPlan reusing storage", "target <= 3.0x");
    reporter.printRatio("BM_ReorderClip1000", "BM_Baseline_RealignPlanReusing1000",
                        "reorderClip / realignPlan reusing storage", "target <= 3.0x");
    fixture().model.reset();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    benchmark::Shutdown();
    return 0;
}
