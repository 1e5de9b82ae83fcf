// The live preview binding's update while playing and unchanged, as the pane calls it on every
// playhead publication, for 1,000 clips: it builds the clip list's signature, copies the
// settings, rebinds the sink and draws nothing. Baseline: building the signature alone, in the
// same run (target: update <= 1.5x the signature and under 1 ms).
#include "app/preview/LayerPreviewBinding.h"
#include "app/motion/TimelineMath.h"
#include "bench/support/TimesReporter.h"
#include "tests/app/playback/PlaybackFixtures.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace corvinelle;

constexpr int kClips = 1000;

// The directory is made on the first call and its name carries the process id, so runs side by
// side don't share files; main deletes it at the end.
fs::path benchDir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("corvinelle-preview-binding-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Every clip points at one still, written by the first call and reused by later ones. Only the id,
// the focus and the first clip's transition differ.
bridge::TimelineDTO timeline() {
    const auto path = benchDir() / "still.jpg";
    if (!fs::exists(path)) {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(QString::fromStdString(path.string()), "JPEG", 90);
    }
    bridge::TimelineDTO t;
    for (int i = 0; i < kClips; ++i) {
        bridge::ClipDTO clip;
        clip.id = "clip-" + std::to_string(i);
        clip.asset_path = path.string();
        clip.duration_secs = 4.0;
        clip.transition = "crossfade_depth";
        clip.transition_secs = i == 0 ? 0.0 : 1.0;
        // The focus x runs from 0.3 for clip 0 to 0.3999 for clip 999, so no two clips share a
        // focus.
        clip.focus_center = std::vector<double>{0.3 + i * 1e-4, 0.6};
        t.clips.push_back(clip);
    }
    // The end comes from the placed ranges because transitions overlap: 4 s plus 999 clips adding
    // 3 s each gives 3001 s, not 4000 s.
    t.total_duration_secs = motion::TimelineMath::ranges(t).back().end;
    return t;
}

void BM_Signature1000(benchmark::State& state) {
    // Placed outside the loop, so the baseline times the signature alone.
    const auto ranges = motion::TimelineMath::ranges(timeline());
    for (auto _ : state) benchmark::DoNotOptimize(preview::LayerPreviewBinding::signature(ranges));
}

void BM_UpdatePlayingUnchanged1000(benchmark::State& state) {
    playback::FakeTransportModel model;
    model.setTimeline(timeline());
    playback::FakeClock clock;
    playback::PlaybackController controller(clock.fn(), playback::silentOutput());
    controller.attach(model);
    preview::LayerPreviewInputs inputs;
    inputs.ranges = motion::TimelineMath::ranges(*model.timeline());
    QWidget parent;
    preview::LayerPreviewBinding binding(controller, inputs);
    auto* view = binding.createView(&parent);
    view->resize(480, 270);
    // Playback starts before the warm-up update, so the timed updates see no change of play state.
    controller.play();
    binding.update(inputs);  // the first update draws
    const int draws = binding.coordinator().draws;
    for (auto _ : state) binding.update(inputs);
    // Checked once after the loop, to keep the comparison out of the timing; a single extra draw
    // marks the run as failed.
    if (binding.coordinator().draws != draws) state.SkipWithError("an unchanged update drew");
    controller.pause();
    // Gives picture loads up to 30 s to finish before the view and its files go away, turning the
    // event loop meanwhile.
    const QDeadlineTimer deadline(30000);
    while (!view->loader().idle() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

}  // namespace

BENCHMARK(BM_Signature1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdatePlayingUnchanged1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is built, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    const bool ran = benchsupport::runBenchmarks(argc, argv, reporter);
    std::error_code ec;
    // Cleanup comes before the early return, so failed runs are cleaned up too; the error code
    // keeps a failed removal from throwing.
    fs::remove_all(benchDir(), ec);
    if (!ran) return 1;
    reporter.printRatio("BM_UpdatePlayingUnchanged1000", "BM_Signature1000", "update / signature, 1,000 clips",
                        "<= 1.5x");
    // The time is in microseconds, so 500 prints as 0.500 ms. The limits are only printed:
    // exceeding them leaves the exit code at 0.
    if (const auto t = reporter.time("BM_UpdatePlayingUnchanged1000"))
        std::printf("update, 1,000 clips = %.3f ms (< 1 ms)\n", *t / 1000.0);
    return 0;
}
