// Undo on a 1,000-photo project opened with the real engine (the face analysis replaced by one
// that finds nothing at once: this measures the undo, not the analysis).
//
//   - Undo of a border-width change, which keeps the session (settings, order, lengths, build,
//     adoption), against one build-and-fetch of that session, each repeated, in the same run.
//     Target: at most 1.5 times that.
//   - A 10 ms precise timer on the main thread records how late it fires during the undos kept on
//     the session and during an undo that takes the load path (a snapshot without the second
//     folder, so its media differ). Target: the worst lateness at most 50 ms on both paths.
//   - Printed: the load path's time, and the timer's lateness over an idle second (the noise).
//
// Usage: bench_undo_apply. Exits 1 when a target is missed.

#include "app/document/DocumentText.h"
#include "app/document/ProjectFile.h"
#include "app/model/AppModel.h"
#include "bench/support/TimerLateness.h"
#include "tests/app/model/AppModelTestAccess.h"

#include <QCoreApplication>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace corvinelle;
using Clock = std::chrono::steady_clock;
using model::AppModel;
using model::AppModelTestAccess;

constexpr int kFirstFolder = 900, kSecondFolder = 100;
constexpr int kRounds = 5;
constexpr int kTickMs = 10;
constexpr double kLatenessTargetMs = 50.0;
constexpr double kRatioTarget = 1.5;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void writePhoto(const fs::path& file, unsigned seed) {
    cv::RNG noise(seed);
    cv::Mat coarse(12, 16, CV_8UC3), picture;
    noise.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::resize(coarse, picture, cv::Size(160, 120), 0, 0, cv::INTER_CUBIC);
    cv::imwrite(file.string(), picture, {cv::IMWRITE_JPEG_QUALITY, 90});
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

// The worst lateness of a 10 ms timer while `work` runs the event loop.
template <class Work>
double worstLateness(Work work) {
    benchsupport::TimerLateness timer(kTickMs);
    timer.start();
    work();
    timer.stop();
    return timer.worstMs();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = fs::temp_directory_path() / ("undo-apply-" + std::to_string(::getpid()));
    fs::create_directories(root / "home");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "home/cache").c_str(), 1);
    QCoreApplication app(argc, argv);

    std::printf("generating %d photos ...\n", kFirstFolder + kSecondFolder);
    unsigned seed = 11;
    for (const auto& [name, count] : {std::pair{"first", kFirstFolder}, std::pair{"second", kSecondFolder}}) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) writePhoto(folder / ("photo-" + std::to_string(i) + ".jpg"), seed++);
    }
    // The project holds the first folder; the second is added in the session, which records the
    // "Add Folder" step the load path undoes: its snapshot is taken before that folder's photos
    // are in the project, as a user's would be.
    document::ProjectDocument doc;
    doc.folders.push_back((root / "first").string());
    const fs::path file = root / "Undo.corvinelle";
    document::ProjectFile::writeAtomically(file, document::encode(doc));

    AppModel m;
    AppModelTestAccess::setAnalysis(m, [](const auto&) { return std::optional<std::string>("[]"); });
    runChain([&]() -> async::Task<void> { co_await m.openProject(file); });
    runChain([&]() -> async::Task<void> { co_await m.ingestFolder(root / "second"); });
    std::printf("opened: %zu clips; status: %s\n", m.timeline() ? m.timeline()->clips.size() : 0,
                m.status().toStdString().c_str());

    // The baseline: one build and fetch of this session.
    std::vector<double> buildSecs;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        runChain([&]() -> async::Task<void> { co_await AppModelTestAccess::buildAndFetch(m, true); });
        buildSecs.push_back(secondsSince(start));
    }

    // Undo of a width change: the media match, so the session is kept.
    std::vector<double> undoSecs;
    double sessionWorst = 0.0;
    for (int i = 0; i < kRounds; ++i) {
        m.endUndoCoalescing();
        m.setPhotoBorderWidth(i % 2 ? 12.0 : 16.0);
        const auto start = Clock::now();
        sessionWorst = std::max(sessionWorst, worstLateness([&] {
                                    runChain([&]() -> async::Task<void> { co_await m.undoEditing(); });
                                }));
        undoSecs.push_back(secondsSince(start));
    }
    const std::string sessionStatus = m.status().toStdString();

    // The load path: the "Add Folder" step, whose snapshot lacks the second folder's media.
    const auto loadStart = Clock::now();
    const double loadWorst = worstLateness([&] { runChain([&]() -> async::Task<void> { co_await m.undoEditing(); }); });
    const double loadSecs = secondsSince(loadStart);

    // The machine's own noise: the same timer over an idle second.
    const double idleWorst = worstLateness([] {
        const auto until = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    });

    const double ratio = median(undoSecs) / median(buildSecs);
    std::printf("undo kept on the session: median %.1f ms (status \"%s\"); build and fetch: median %.1f ms\n",
                median(undoSecs) * 1e3, sessionStatus.c_str(), median(buildSecs) * 1e3);
    std::printf("undo (session kept) / buildAndFetch = %.2fx (target <= %.1fx)%s\n", ratio, kRatioTarget,
                ratio > kRatioTarget ? "  ABOVE TARGET" : "");
    std::printf("timer lateness, session kept: max %.1f ms (target <= %.0f)%s\n", sessionWorst, kLatenessTargetMs,
                sessionWorst > kLatenessTargetMs ? "  ABOVE TARGET" : "");
    std::printf("undo by the load path: %.0f ms, %zu clips after, status \"%s\"; timer lateness max %.1f ms "
                "(target <= %.0f)%s\n",
                loadSecs * 1e3, m.timeline() ? m.timeline()->clips.size() : 0, m.status().toStdString().c_str(),
                loadWorst, kLatenessTargetMs, loadWorst > kLatenessTargetMs ? "  ABOVE TARGET" : "");
    std::printf("timer lateness idle (noise): max %.1f ms\n", idleWorst);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return ratio <= kRatioTarget && sessionWorst <= kLatenessTargetMs && loadWorst <= kLatenessTargetMs ? 0 : 1;
}
