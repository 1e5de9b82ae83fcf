// Media import end to end through the model, with the real engine and the real analysis.
//
//   (a) 60 generated 4000 x 3000 photos (the vision benchmark's) imported as one folder through
//       the Import Media road. Printed: the time of each stage as the status line announces it.
//       The analysis stage's photos per second against W times a single-thread full-size
//       cv::imread of the same files (W: the analysis pool's threads; target: at least 0.25),
//       and the whole import against addFolder on a fresh engine session, one build and one
//       analyzeAll of its clips (target: at most 1.25 times that).
//   (b) 1,000 seeded 800 x 600 JPEGs imported as files (all become clips) while a 10 ms precise
//       timer on the main thread records how late it fires: the worst lateness through import
//       and rebuild (target: at most 50 ms) and the 99th percentile.
//
// Usage: bench_import_rebuild [photos for (a)] [files for (b)]. Exits 1 when a target is missed.

#include "app/bridge/CorvinelleBridge.h"
#include "app/intake/VisionAnalyzer.h"
#include "app/model/AppModel.h"
#include "bench/support/TimerLateness.h"
#include "bench/support/VisionPhotos.h"
#include "tests/app/model/AppModelTestAccess.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace corvinelle;
using Clock = std::chrono::steady_clock;
using model::AppModel;

constexpr double kAnalysisTarget = 0.25;
constexpr double kWholeTarget = 1.25;
constexpr double kLatenessTargetMs = 50.0;
constexpr int kTickMs = 10;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Stage {
    double at;  // seconds since the import began
    std::string status;
};

// Runs one import chain to its end on this thread's event loop.
void runImport(AppModel& m, model::PathList urls) {
    bool done = false;
    auto chain = [](AppModel& m, model::PathList urls, bool& done) -> async::Task<void> {
        co_await m.importMediaSelection(std::move(urls));
        done = true;
    };
    async::spawn(chain(m, std::move(urls), done));
    // The overload without a time blocks for the next event; the one with a time polls.
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool benchFolder(const fs::path& root, int count, int threads) {
    const fs::path dir = root / "big";
    fs::create_directories(dir);
    const fs::path faceFile = benchsupport::VisionPhotos::faceFixture();
    const cv::Mat face = cv::imread(faceFile.string(), cv::IMREAD_COLOR);
    const auto fixture = platform::vision::PhotoVision::shared().observe(faceFile);
    if (face.empty() || !fixture || fixture->faces.size() != 1) {
        std::fprintf(stderr, "the face fixture gives no single face\n");
        return false;
    }
    std::printf("generating %d photos of 4000 x 3000 ...\n", count);
    const auto photos = benchsupport::VisionPhotos::generate(dir, count, face, fixture->faces[0].box);

    auto start = Clock::now();
    for (const auto& p : photos) {
        if (cv::imread(p.path.string(), cv::IMREAD_COLOR).empty()) return false;
    }
    const double imreadSecs = secondsSince(start);

    // Baseline: the engine's scan and build and one analysis, nothing else.
    start = Clock::now();
    {
        const auto engine = bridge::CorvinelleBridge::create();
        engine->addFolder(fs::canonical(dir).string());
        engine->buildTimeline();
        if (!intake::VisionAnalyzer::analyzeAll(engine->timeline().clips, 0)) return false;
    }
    const double baselineSecs = secondsSince(start);

    AppModel m;
    double analysisSecs = 0.0;  // written on a pool thread, read once the import has resumed here
    model::AppModelTestAccess::setAnalysis(m, [&analysisSecs](const std::vector<bridge::ClipDTO>& clips) {
        const auto began = Clock::now();
        auto text = intake::VisionAnalyzer::analyzeAll(clips, 0);
        analysisSecs = secondsSince(began);
        return text;
    });
    std::vector<Stage> stages;
    start = Clock::now();
    QObject::connect(&m, &AppModel::statusChanged, &m,
                     [&] { stages.push_back({secondsSince(start), m.status().toStdString()}); });
    runImport(m, {dir});
    const double importSecs = secondsSince(start);

    std::printf("(a) stages of the folder import:\n");
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const double until = i + 1 < stages.size() ? stages[i + 1].at : importSecs;
        std::printf("    %7.0f ms  %s\n", (until - stages[i].at) * 1e3, stages[i].status.c_str());
    }
    const double analysisRatio = (count / analysisSecs) / (threads * (count / imreadSecs));
    const double wholeRatio = importSecs / baselineSecs;
    std::printf("    analysis: %.2f s (%.2f photos/s); imread 1 thread %.2f s: ratio to %d x imread %.3f (target >= %.2f)%s\n",
                analysisSecs, count / analysisSecs, imreadSecs, threads, analysisRatio, kAnalysisTarget,
                analysisRatio < kAnalysisTarget ? "  BELOW TARGET" : "");
    std::printf("    whole import %.2f s; addFolder + build + analyzeAll %.2f s: ratio %.2f (target <= %.2f)%s\n",
                importSecs, baselineSecs, wholeRatio, kWholeTarget, wholeRatio > kWholeTarget ? "  ABOVE TARGET" : "");
    std::printf("    clips: %zu\n", m.timeline() ? m.timeline()->clips.size() : 0);
    return analysisRatio >= kAnalysisTarget && wholeRatio <= kWholeTarget;
}

bool benchFiles(const fs::path& root, int count) {
    const fs::path dir = root / "small";
    fs::create_directories(dir);
    std::printf("generating %d photos of 800 x 600 ...\n", count);
    model::PathList files;
    for (int i = 0; i < count; ++i) {
        cv::RNG noise(benchsupport::VisionPhotos::kSeed + unsigned(i));
        cv::Mat coarse(15, 20, CV_8UC3), picture;
        noise.fill(coarse, cv::RNG::UNIFORM, 0, 256);
        cv::resize(coarse, picture, cv::Size(800, 600), 0, 0, cv::INTER_CUBIC);
        const fs::path file = dir / ("photo-" + std::to_string(i) + ".jpg");
        cv::imwrite(file.string(), picture, {cv::IMWRITE_JPEG_QUALITY, 90});
        files.push_back(file);
    }

    AppModel m;
    benchsupport::TimerLateness lateness(kTickMs);
    lateness.start();
    const auto start = Clock::now();
    runImport(m, files);
    const double importSecs = secondsSince(start);
    lateness.stop();

    const double maxMs = lateness.worstMs();
    const double p99 = lateness.p99Ms();
    std::printf("(b) %d files imported in %.2f s, %zu clips\n", count, importSecs,
                m.timeline() ? m.timeline()->clips.size() : 0);
    std::printf("    main-thread timer lateness over %zu ticks: max %.1f ms (target <= %.0f), p99 %.1f ms%s\n",
                lateness.lateMs().size(), maxMs, kLatenessTargetMs, p99, maxMs > kLatenessTargetMs ? "  ABOVE TARGET" : "");
    return maxMs <= kLatenessTargetMs;
}

}  // namespace

int main(int argc, char** argv) {
    const int bigPhotos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int smallFiles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    // The model's settings, caches and recovery file: never the user's own.
    const fs::path root = fs::temp_directory_path() / ("import-rebuild-" + std::to_string(::getpid()));
    fs::create_directories(root / "home");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "home/cache").c_str(), 1);
    QCoreApplication app(argc, argv);
    const int threads = QThread::idealThreadCount();

    const bool folderMet = benchFolder(root, bigPhotos, threads);
    const bool filesMet = benchFiles(root, smallFiles);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return folderMet && filesMet ? 0 : 1;
}
