// The snapshot the model takes before every undoable change, save and autosave, on the main
// thread: makeDocument() of a project of 1,000 photos in 10 folders, a 1,000-clip timeline and
// 1,000 focus points. Measured against its unavoidable part in the same run: resolving the 1,000
// media paths (realpath) plus one copy of the finished document. Target: at most 1.5 times that.

#include "app/model/AppModel.h"
#include "bench/support/TimesReporter.h"
#include "tests/app/model/AppModelTestAccess.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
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

constexpr int kFolders = 10;
// The two counts multiply to the 1,000 that the benchmark names state as plain text, and the
// fixture's selected clip-500 needs more than 500 files, so a change here has to reach those too.
constexpr int kPerFolder = 100;

struct Project {
    fs::path root;
    std::vector<fs::path> files;
    std::unique_ptr<AppModel> model;
};

// Built on the first call and shared by both benchmarks, which call it before their timed loops so
// that the setup is not measured. The first call has to come after main has redirected the
// settings folders and created the application object, because it constructs the model.
Project& project() {
    static Project p = [] {
        Project made;
        made.root = fs::temp_directory_path() / ("model-snapshot-" + std::to_string(::getpid()));
        corvinelle::bridge::TimelineDTO timeline;
        for (int f = 0; f < kFolders; ++f) {
            const fs::path folder = made.root / ("folder-" + std::to_string(f));
            fs::create_directories(folder);
            for (int i = 0; i < kPerFolder; ++i) {
                const fs::path file = folder / ("photo-" + std::to_string(i) + ".jpg");
                // The temporary stream closes at the end of the statement, leaving a one-byte
                // file. The file has to exist because realpath fails on a missing path.
                std::ofstream(file) << "x";
                made.files.push_back(file);
            }
        }
        made.model = std::make_unique<AppModel>();
        AppModel& m = *made.model;
        m.setMediaFiles(made.files);
        std::vector<std::string> order;
        // A reference, so the writes below land in the model's own map and not in a copy.
        auto& focus = AppModelTestAccess::focusOverrides(m);
        for (std::size_t i = 0; i < made.files.size(); ++i) {
            const std::string path = made.files[i].string();
            order.push_back(path);
            focus[path] = {0.3, 0.6};
            corvinelle::bridge::ClipDTO clip;
            clip.id = "clip-" + std::to_string(i);
            clip.asset_path = path;
            clip.duration_secs = 4.0;
            clip.transition = "crossfade";
            clip.transition_secs = 1.0;
            // Odd clips carry a manual point and even ones none: clip-501 is manual, clip-500
            // automatic.
            clip.focus = i % 2 ? corvinelle::bridge::FocusDTO{"manual", 0.4, 0.5} : corvinelle::bridge::FocusDTO{"auto", {}, {}};
            timeline.clips.push_back(clip);
        }
        // 1,000 clips of 4 s, less 1 s of transition each: 1,000 x 3 = 3,000.
        timeline.total_duration_secs = 3000.0;
        m.setMediaOrder(order);
        m.setTimeline(timeline);
        m.setSelectedClipId("clip-500");
        return made;
    }();
    return p;
}

void BM_MakeDocument1000(benchmark::State& state) {
    const AppModel& m = *project().model;
    for (auto _ : state) benchmark::DoNotOptimize(m.makeDocument());
}
BENCHMARK(BM_MakeDocument1000)->Unit(benchmark::kMillisecond);

void BM_Baseline_Realpath1000PlusCopy(benchmark::State& state) {
    const Project& p = project();
    // Made once outside the loop, so that an iteration pays for copying the document but not for
    // building it.
    const auto doc = p.model->makeDocument();
    for (auto _ : state) {
        // realpath writes into this buffer, which must hold PATH_MAX bytes; passing one also
        // spares an allocation per path.
        char resolved[PATH_MAX];
        for (const auto& file : p.files) benchmark::DoNotOptimize(::realpath(file.c_str(), resolved));
        auto copy = doc;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_Baseline_Realpath1000PlusCopy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The model takes an untitled number from the settings: never from the user's own.
    const fs::path home = fs::temp_directory_path() / ("model-snapshot-home-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both names must match the benchmark functions. The ratio is only printed: the exit code
    // stays 0 even above the target.
    reporter.printRatio("BM_MakeDocument1000", "BM_Baseline_Realpath1000PlusCopy",
                        "makeDocument / (realpath of the paths + one copy)", "target <= 1.5x");
    // The project is a static and would outlive the application object, so the model is destroyed
    // here, while that object and the folders still exist. If a filter skipped both benchmarks,
    // this call builds the project first.
    project().model.reset();
    // With an error code, a failed removal does not throw and the program still ends normally.
    std::error_code ignored;
    fs::remove_all(project().root, ignored);
    fs::remove_all(home, ignored);
    benchmark::Shutdown();
    return 0;
}
