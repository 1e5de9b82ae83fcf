// Opening a project of 1,000 photos (10 folders of 90, 100 loose files, a custom order of all of
// them, 100 focus points and 100 clip lengths) and two 4-minute stereo songs through
// openProject, with the real engine. The
// face analysis is replaced on both sides by one that finds nothing at once: this measures the
// load, not the analysis (bench_import_rebuild measures that).
//
//   - A 10 ms precise timer on the main thread records how late it fires throughout the open,
//     and over an idle stretch of the same length in the same run (the machine's noise).
//     Target: the worst lateness in the open at most 50 ms, beside the noise.
//   - The open against the same ingests (each folder, the loose files, the songs) called on a fresh
//     model in the same run. Target: at most 1.3 times that.
//   - The music step (from the first "Loading music" status until the restored points' push to
//     the engine has returned): its time and its worst lateness, beside each photo step's.
//     Target: at most 50 ms, beside the noise.
//   - Printed: the time of each step as the status line announces it with its worst lateness,
//     and the step during which the worst stall happened.
//
// Usage: bench_project_load. Exits 1 when a target is missed.

#include "app/bridge/CorvinelleBridge.h"
#include "app/document/DocumentText.h"
#include "app/document/ProjectFile.h"
#include "app/model/AppModel.h"
#include "bench/support/TimerLateness.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/support/AudioFixtures.h"

#include <QCoreApplication>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace corvinelle;
using Clock = std::chrono::steady_clock;
using model::AppModel;
using model::AppModelTestAccess;

constexpr int kFolders = 10, kPerFolder = 90, kLoose = 100, kOverrides = 100;
constexpr int kTickMs = 10;
constexpr double kLatenessTargetMs = 50.0;
constexpr double kRatioTarget = 1.3;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void writePhoto(const fs::path& file, unsigned seed) {
    cv::RNG noise(seed);
    cv::Mat coarse(12, 16, CV_8UC3), picture;
    noise.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::resize(coarse, picture, cv::Size(320, 240), 0, 0, cv::INTER_CUBIC);
    cv::imwrite(file.string(), picture, {cv::IMWRITE_JPEG_QUALITY, 90});
}

void quietAnalysis(AppModel& m) {
    AppModelTestAccess::setAnalysis(m, [](const auto&) { return std::optional<std::string>("[]"); });
}

// The real engine, with the moment each playlist push returned: the second push of a load ends
// its music step.
class PushClockBridge final : public bridge::CorvinelleBridge {
public:
    PushClockBridge() : CorvinelleBridge(openSession()) {}
    void setPlaylist(const std::vector<std::string>& paths, const std::vector<double>& durations,
                     const std::vector<double>& inSecs, const std::vector<double>& outSecs) override {
        CorvinelleBridge::setPlaylist(paths, durations, inSecs, outSecs);
        std::lock_guard lock(mutex_);
        pushes_.push_back(Clock::now());
    }
    std::vector<Clock::time_point> pushes() const {
        std::lock_guard lock(mutex_);
        return pushes_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> pushes_;  // guarded by mutex_
};

// How late a 10 ms timer fires while `work` runs the event loop; the status at the worst moment,
// and every firing's lateness with its time.
struct Lateness {
    double worst = 0.0;
    double p99 = 0.0;
    std::string worstDuring;
    std::vector<std::pair<Clock::time_point, double>> firings;

    std::vector<double> between(Clock::time_point from, Clock::time_point until) const {
        std::vector<double> lates;
        for (const auto& [at, late] : firings) {
            if (at >= from && at <= until) lates.push_back(late);
        }
        std::sort(lates.begin(), lates.end());
        return lates;
    }
    double worstBetween(Clock::time_point from, Clock::time_point until) const {
        const auto lates = between(from, until);
        return lates.empty() ? 0.0 : lates.back();
    }
    double p99Between(Clock::time_point from, Clock::time_point until) const {
        const auto lates = between(from, until);
        return lates.empty() ? 0.0 : lates[lates.size() * 99 / 100];
    }
};

template <class Work>
Lateness measure(AppModel* m, Work work) {
    Lateness result;
    benchsupport::TimerLateness timer(kTickMs, [&](double late) {
        result.firings.emplace_back(Clock::now(), late);
        if (late > result.worst) {
            result.worst = late;
            result.worstDuring = m ? m->status().toStdString() : std::string("idle");
        }
    });
    timer.start();
    work();
    timer.stop();
    result.p99 = timer.p99Ms();
    return result;
}

template <class Chain>
void runChain(Chain chain) {
    bool done = false;
    auto wrapped = [](Chain chain, bool& done) -> async::Task<void> {
        co_await chain();
        done = true;
    };
    async::spawn(wrapped(std::move(chain), done));
    // The overload without a time blocks for the next event; the one with a time polls.
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = fs::temp_directory_path() / ("project-load-" + std::to_string(::getpid()));
    fs::create_directories(root / "home");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "home/cache").c_str(), 1);
    QCoreApplication app(argc, argv);

    std::printf("generating %d photos ...\n", kFolders * kPerFolder + kLoose);
    document::ProjectDocument doc;
    std::vector<std::string> all;
    unsigned seed = 7;
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = root / ("folder-" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < kPerFolder; ++i) {
            const fs::path file = folder / ("photo-" + std::to_string(i) + ".jpg");
            writePhoto(file, seed++);
            all.push_back(file.string());
        }
        doc.folders.push_back(folder.string());
    }
    fs::create_directories(root / "loose");
    model::PathList loose;
    for (int i = 0; i < kLoose; ++i) {
        const fs::path file = root / "loose" / ("photo-" + std::to_string(i) + ".jpg");
        writePhoto(file, seed++);
        all.push_back(file.string());
        doc.mediaFiles.push_back(file.string());
        loose.push_back(file);
    }
    doc.mediaOrder.assign(all.rbegin(), all.rend());
    for (int i = 0; i < kOverrides; ++i) {
        doc.focusOverrides[all[static_cast<std::size_t>(i * 7)]] = {0.3, 0.6};
        doc.durationOverrides[all[static_cast<std::size_t>(i * 9)]] = {5.0, 0.0};
    }
    std::printf("generating 2 songs ...\n");
    model::PathList songs;
    for (int i = 0; i < 2; ++i) {
        const fs::path song = root / ("song-" + std::to_string(i) + ".m4a");
        const std::string tone = "0.4*sin(2*PI*" + std::to_string(440 + 110 * i) + "*t)";
        testsupport::writeGeneratedAudio(song, {{tone, tone}, 48000, 240.0, "aac"});
        doc.playlist.push_back({.path = song.string(), .duration = 240.0, .musicInSecs = 10.0, .musicOutSecs = 200.0});
        songs.push_back(song);
    }
    const fs::path file = root / "Big.corvinelle";
    document::ProjectFile::writeAtomically(file, document::encode(doc));

    // The same ingests on a fresh model.
    auto start = Clock::now();
    {
        AppModel fresh;
        quietAnalysis(fresh);
        runChain([&]() -> async::Task<void> {
            for (const auto& folder : doc.folders) co_await fresh.ingestFolder(folder, false, true);
            co_await fresh.ingestMediaFiles(loose, false, true);
            co_await fresh.ingestMusic(songs, false, true);
        });
    }
    const double ingestSecs = secondsSince(start);

    std::shared_ptr<PushClockBridge> engine;
    AppModel m([&]() -> std::shared_ptr<bridge::CorvinelleBridge> {
        engine = std::make_shared<PushClockBridge>();
        return engine;
    });
    quietAnalysis(m);
    struct Step {
        double at;
        std::string status;
        Clock::time_point when;
    };
    std::vector<Step> steps;
    start = Clock::now();
    QObject::connect(&m, &AppModel::statusChanged, &m,
                     [&] { steps.push_back({secondsSince(start), m.status().toStdString(), Clock::now()}); });
    const Lateness open = measure(&m, [&] { runChain([&]() -> async::Task<void> { co_await m.openProject(file); }); });
    const double openSecs = secondsSince(start);
    const Lateness idle = measure(nullptr, [&] {
        const auto until = Clock::now() + std::chrono::duration<double>(openSecs);
        while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    });

    const Clock::time_point openEnd = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(openSecs));
    std::printf("steps of the open (time, worst timer lateness):\n");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const double until = i + 1 < steps.size() ? steps[i + 1].at : openSecs;
        // Repeated texts of the ingests are many: print the longer steps only.
        if (until - steps[i].at >= 0.05 || i + 1 == steps.size()) {
            const auto end = i + 1 < steps.size() ? steps[i + 1].when : openEnd;
            std::printf("  %7.0f ms  %6.1f ms  %s\n", (until - steps[i].at) * 1e3, open.worstBetween(steps[i].when, end),
                        steps[i].status.c_str());
        }
    }
    // The music step: from its first progress text to the return of the second playlist push.
    double musicMs = -1.0, musicWorst = 0.0;
    const auto firstMusic = std::ranges::find_if(steps, [](const Step& st) { return st.status.starts_with("Loading music"); });
    const auto pushes = engine ? engine->pushes() : std::vector<Clock::time_point>{};
    if (firstMusic != steps.end() && pushes.size() >= 2) {
        musicMs = std::chrono::duration<double, std::milli>(pushes[1] - firstMusic->when).count();
        musicWorst = open.worstBetween(firstMusic->when, pushes[1]);
        std::printf("music step (2 songs of 4 minutes): %.0f ms, timer lateness max %.1f ms (target <= %.0f), p99 %.1f ms%s\n",
                    musicMs, musicWorst, kLatenessTargetMs, open.p99Between(firstMusic->when, pushes[1]),
                    musicWorst > kLatenessTargetMs ? "  ABOVE TARGET" : "");
    } else {
        std::printf("music step not seen: %zu playlist pushes  FAILED\n", pushes.size());
    }
    const double ratio = openSecs / ingestSecs;
    std::printf("clips: %zu; status: %s\n", m.timeline() ? m.timeline()->clips.size() : 0, m.status().toStdString().c_str());
    std::printf("open %.2f s; the same ingests on a fresh model %.2f s: ratio %.2f (target <= %.1f)%s\n", openSecs,
                ingestSecs, ratio, kRatioTarget, ratio > kRatioTarget ? "  ABOVE TARGET" : "");
    std::printf("timer lateness in the open: max %.1f ms (target <= %.0f), p99 %.1f ms; worst during \"%s\"%s\n",
                open.worst, kLatenessTargetMs, open.p99, open.worstDuring.c_str(),
                open.worst > kLatenessTargetMs ? "  ABOVE TARGET" : "");
    std::printf("timer lateness idle (noise): max %.1f ms, p99 %.1f ms\n", idle.worst, idle.p99);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return open.worst <= kLatenessTargetMs && ratio <= kRatioTarget && musicMs >= 0.0 && musicWorst <= kLatenessTargetMs
               ? 0
               : 1;
}
