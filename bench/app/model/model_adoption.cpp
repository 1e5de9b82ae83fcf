// The main-thread part of adopting an engine timeline of 1,000 clips and its render plan: the
// media order, the length rules (twice), the title slide, the deck marks, the plan's title layer
// and realignment, the selection and the status, with the clips' normal forms handed in as the
// engine job brings them. Measured against decoding the same timeline's and plan's JSON texts
// in the same run, which the engine job also does. Target: at most 1.0 times that.

#include "app/bridge/RenderPlanDTO.h"
#include "app/bridge/TimelineDTO.h"
#include "app/model/AppModel.h"
#include "bench/support/TimesReporter.h"
#include "tests/app/model/AppModelTestAccess.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using corvinelle::model::AppModel;
using corvinelle::model::AppModelTestAccess;
using nlohmann::json;

constexpr int kClips = 1000;

struct Fixture {
    std::string timelineJson;
    std::string planJson;
    corvinelle::bridge::TimelineDTO timeline;
    corvinelle::bridge::RenderPlanDTO plan;
    corvinelle::model::TimelineAdoption::NormalForms forms;
    std::unique_ptr<AppModel> model;
};

json rect(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"w", w}, {"h", h}}; }

Fixture& fixture() {
    static Fixture f = [] {
        Fixture made;
        json clips = json::array(), layers = json::array();
        double start = 0.0;
        const char* kinds[] = {"crossfade_depth", "ken_burns_subject", "slide_rotate_bounce", "zoom_burst"};
        for (int i = 0; i < kClips; ++i) {
            const std::string path = "/photos/trip/folder-" + std::to_string(i / 100) + "/photo-" + std::to_string(i) + ".jpg";
            const std::string id = "8c1f0d2e-0000-4000-8000-" + std::to_string(100000000000 + i);
            const double secs = 3.0 + (i % 5) * 0.5;
            const double overlap = i == 0 ? 0.0 : 1.0;
            start = std::max(0.0, start - overlap);
            clips.push_back({{"id", id}, {"asset_id", "asset-" + std::to_string(i)}, {"asset_path", path},
                             {"duration_secs", secs}, {"transition", kinds[i % 4]}, {"transition_secs", overlap},
                             {"focus", {{"type", "auto"}}}, {"focus_center", {0.4, 0.6}}});
            layers.push_back({{"asset_path", path}, {"clip_id", id}, {"start_secs", start}, {"end_secs", start + secs},
                              {"ken_burns", {{"start", rect(0, 0, 1, 1)}, {"end", rect(0.1, 0.1, 0.8, 0.8)}}},
                              {"transition_in", {{"kind", kinds[i % 4]}, {"ease", "smooth"}, {"scale_from", 1.1}}},
                              {"z_index", i}});
            start += secs;
            made.forms.emplace(path, path);
        }
        json frames = json::array();
        for (int k = 0; k < static_cast<int>(start * 30.0); ++k) frames.push_back(k / 30.0);
        made.timelineJson = json{{"clips", clips}, {"total_duration_secs", start}}.dump();
        made.planJson = json{{"width", 1920}, {"height", 1080}, {"fps", 30.0}, {"duration_secs", start},
                             {"layers", layers}, {"frame_times", frames}}
                            .dump();
        made.timeline = corvinelle::bridge::decodeTimeline(made.timelineJson);
        made.plan = corvinelle::bridge::decodeRenderPlan(made.planJson);
        made.model = std::make_unique<AppModel>();
        made.model->setTitleSlideEnabled(true);
        // The first adoption tests each path's kind once, as the video scan does off the main thread.
        AppModelTestAccess::adoptTimeline(*made.model, made.timeline, made.plan, made.forms);
        return made;
    }();
    return f;
}

void BM_AdoptTimeline1000(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        AppModelTestAccess::adoptTimeline(*f.model, f.timeline, f.plan, f.forms);
    }
}
BENCHMARK(BM_AdoptTimeline1000)->Unit(benchmark::kMillisecond);

void BM_Baseline_DecodeTimelineAndPlan1000(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvinelle::bridge::decodeTimeline(f.timelineJson));
        benchmark::DoNotOptimize(corvinelle::bridge::decodeRenderPlan(f.planJson));
    }
}
BENCHMARK(BM_Baseline_DecodeTimelineAndPlan1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The model takes an untitled number from the settings: never from the user's own.
    const fs::path home = fs::temp_directory_path() / ("model-adoption-home-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto t = reporter.time("BM_AdoptTimeline1000")) std::printf("adoption of 1,000 clips: %.2f ms\n", *t);
    reporter.printRatio("BM_AdoptTimeline1000", "BM_Baseline_DecodeTimelineAndPlan1000",
                        "adoption / decoding the timeline and plan JSON", "target <= 1.0x");
    fixture().model.reset();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    benchmark::Shutdown();
    return 0;
}
