// A dragged border-width slider on a large project: 600 width writes merged into the undo step
// that is already open, on a model with 1,000 media and a 1,000-clip timeline, against the same
// 600 writes with undo registration suppressed, in the same run. A merged write must build no
// snapshot, so the two stay close. Target: at most 1.2 times the suppressed writes.

#include "app/model/AppModel.h"
#include "bench/support/TimesReporter.h"
#include "tests/app/model/AppModelTestAccess.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using corvinelle::model::AppModel;
using corvinelle::model::AppModelTestAccess;

constexpr int kMedia = 1000;
constexpr int kWrites = 600;

struct Project {
    fs::path root;
    std::unique_ptr<AppModel> model;
};

Project& project() {
    static Project p = [] {
        Project made;
        made.root = fs::temp_directory_path() / ("model-settings-" + std::to_string(::getpid()));
        fs::create_directories(made.root);
        corvinelle::model::PathList files;
        std::vector<std::string> order;
        corvinelle::bridge::TimelineDTO timeline;
        for (int i = 0; i < kMedia; ++i) {
            const fs::path file = made.root / ("photo-" + std::to_string(i) + ".jpg");
            std::ofstream(file) << "x";
            files.push_back(file);
            order.push_back(file.string());
            corvinelle::bridge::ClipDTO clip;
            clip.id = "clip-" + std::to_string(i);
            clip.asset_path = file.string();
            clip.duration_secs = 4.0;
            clip.transition = "crossfade";
            clip.transition_secs = 1.0;
            timeline.clips.push_back(clip);
        }
        timeline.total_duration_secs = 3000.0;
        // Without an engine session: the writes are the model's own work.
        made.model = std::make_unique<AppModel>([] { return std::shared_ptr<corvinelle::bridge::CorvinelleBridge>(); });
        AppModel& m = *made.model;
        m.setMediaFiles(files);
        m.setMediaOrder(order);
        m.setTimeline(timeline);
        return made;
    }();
    return p;
}

void writeRun(AppModel& m) {
    for (int i = 0; i < kWrites; ++i) m.setPhotoBorderWidth(1.0 + i % 20);
}

void BM_CoalescedWidthWrites600(benchmark::State& state) {
    AppModel& m = *project().model;
    m.setPhotoBorderWidth(27.0);  // opens the step the runs below merge into
    for (auto _ : state) writeRun(m);
    state.counters["steps"] = static_cast<double>(AppModelTestAccess::undoStack(m).undoEntries().size());
}
BENCHMARK(BM_CoalescedWidthWrites600)->Unit(benchmark::kMillisecond);

void BM_Baseline_SuppressedWidthWrites600(benchmark::State& state) {
    AppModel& m = *project().model;
    for (auto _ : state) AppModelTestAccess::withUndoSuppressed(m, [&] { writeRun(m); });
}
BENCHMARK(BM_Baseline_SuppressedWidthWrites600)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The model takes an untitled number from the settings: never from the user's own.
    const fs::path home = fs::temp_directory_path() / ("model-settings-home-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_CoalescedWidthWrites600", "BM_Baseline_SuppressedWidthWrites600",
                        "600 merged width writes / the same writes with undo suppressed", "target <= 1.2x");
    project().model.reset();
    std::error_code ignored;
    fs::remove_all(project().root, ignored);
    fs::remove_all(home, ignored);
    benchmark::Shutdown();
    return 0;
}
