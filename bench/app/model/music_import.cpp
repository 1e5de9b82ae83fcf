// Importing a 4-minute stereo AAC song through the model's music intake (identity, decoding,
// peaks, gain, the engine's copy of the samples, the playlist push) while a 10 ms main-thread
// timer records how late it fires. Targets: the worst lateness at most 50 ms; the whole import at
// most 1.3 times decodeMono plus waveformPeaks of the same file in the same run.

#include "app/intake/AudioDecoder.h"
#include "app/model/AppModel.h"
#include "app/platform/async/Task.h"
#include "bench/support/TimerLateness.h"
#include "tests/app/support/AudioFixtures.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace corvinelle;
using Clock = std::chrono::steady_clock;

constexpr int kTickMs = 10;
constexpr double kLatenessTargetMs = 50.0;
constexpr double kRatioTarget = 1.3;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

async::Task<void> importOnce(model::AppModel& m, fs::path song, bool& done) {
    model::PathList files{std::move(song)};
    co_await m.ingestMusic(std::move(files), false, true);
    done = true;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path scratch = fs::temp_directory_path() / ("music-import-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "home");
    setenv("HOME", (scratch / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "home/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch / "home/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch / "home/cache").c_str(), 1);
    QCoreApplication app(argc, argv);

    // Beside the working folder, not in a temporary one: the intake would copy a song from there.
    const fs::path songs = fs::current_path() / ("music-import-songs-" + std::to_string(::getpid()));
    fs::create_directories(songs);
    const fs::path song = songs / "four-minutes.m4a";
    std::printf("generating a 4-minute stereo AAC song ...\n");
    testsupport::writeGeneratedAudio(song, {{"0.4*sin(2*PI*440*t)", "0.4*sin(2*PI*554*t)"}, 48000, 240.0, "aac"});

    auto start = Clock::now();
    {
        const auto audio = intake::AudioDecoder::decodeMono(song);
        const auto peaks = intake::AudioDecoder::waveformPeaks(audio.samples);
        std::printf("decoded %zu samples, %zu peaks\n", audio.samples.size(), peaks.size());
    }
    const double baselineSecs = secondsSince(start);

    model::AppModel m;
    bool done = false;
    benchsupport::TimerLateness timer(kTickMs);
    timer.start();
    start = Clock::now();
    async::spawn(importOnce(m, song, done));
    // The overload without a time blocks for the next event; the one with a time polls.
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double importSecs = secondsSince(start);
    timer.stop();

    const double ratio = importSecs / baselineSecs;
    std::printf("status: %s\n", m.status().toStdString().c_str());
    std::printf("import %.2f s; decodeMono + waveformPeaks %.2f s: ratio %.2f (target <= %.1f)%s\n", importSecs,
                baselineSecs, ratio, kRatioTarget, ratio > kRatioTarget ? "  ABOVE TARGET" : "");
    std::printf("timer lateness: max %.1f ms (target <= %.0f), p99 %.1f ms%s\n", timer.worstMs(), kLatenessTargetMs,
                timer.p99Ms(), timer.worstMs() > kLatenessTargetMs ? "  ABOVE TARGET" : "");
    std::error_code ignored;
    fs::remove_all(songs, ignored);
    fs::remove_all(scratch, ignored);
    return timer.worstMs() <= kLatenessTargetMs && ratio <= kRatioTarget ? 0 : 1;
}
