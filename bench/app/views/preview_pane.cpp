// The preview pane's refresh on a playhead publication while 1,000 clips play, against the live
// preview binding's update alone for the same clips and settings, in the same run (target:
// <= 1.5x and under 1 ms). The refresh re-reads the model and the transport, places the bar's
// texts and hands the binding its inputs.
#include "app/model/AppModel.h"
#include "app/motion/TimelineMath.h"
#include "app/playback/PlaybackController.h"
#include "app/preview/LayerPreviewBinding.h"
#include "app/preview/LayerPreviewView.h"
#include "app/views/SlideshowPreview.h"
#include "bench/support/TimesReporter.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/playback/PlaybackFixtures.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QThread>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace corvinelle;

constexpr int kClips = 1000;

// The folder is created on the first call and its path kept, so later calls return the same one.
// The process id in the name keeps concurrent runs apart.
fs::path benchDir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("corvinelle-preview-pane-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// All clips point at one small still, which is written only if it isn't there yet, so the second
// benchmark to run reuses the first one's file.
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
        t.clips.push_back(clip);
    }
    // Taken from the end of the last computed range, not from 1000 x 4 s, so the total agrees with
    // the ranges the clips are laid out in.
    t.total_duration_secs = motion::TimelineMath::ranges(t).back().end;
    return t;
}

// Runs the event loop while waiting, so queued calls can still be delivered. A null view returns
// at once, and a loader that stays busy is given up on after 30 s.
void waitIdle(preview::LayerPreviewView* view) {
    const QDeadlineTimer deadline(30000);
    while (view && !view->loader().idle() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void BM_BindingUpdate1000(benchmark::State& state) {
    playback::FakeTransportModel transport;
    transport.setTimeline(timeline());
    playback::FakeClock clock;
    playback::PlaybackController controller(clock.fn(), playback::silentOutput());
    controller.attach(transport);
    preview::LayerPreviewInputs inputs;
    inputs.ranges = motion::TimelineMath::ranges(*transport.timeline());
    QWidget parent;
    preview::LayerPreviewBinding binding(controller, inputs);
    auto* view = binding.createView(&parent);
    view->resize(800, 450);
    controller.play();
    // One update before the loop keeps the cost of the first one out of the timing.
    binding.update(inputs);
    for (auto _ : state) binding.update(inputs);
    controller.pause();
    waitIdle(view);
}

void BM_PaneRefresh1000(benchmark::State& state) {
    model::AppModel model;
    playback::FakeClock clock;
    playback::PlaybackController controller(clock.fn(), playback::silentOutput());
    controller.attach(model.transport());
    model::AppModelTestAccess::adoptTimeline(model, timeline());
    // The controller was attached before the timeline was adopted, so its duration is synced here,
    // ahead of play().
    controller.syncDuration(false);
    views::SlideshowPreview pane(model, controller);
    pane.resize(800, 600);
    controller.play();
    pane.refreshNow();
    for (auto _ : state) {
        // Moves the clock one frame at 30 fps, so each refresh runs at a later time than the last:
        // 30 iterations make one second.
        clock.advance(1.0 / 30.0);
        pane.refreshNow();
    }
    controller.pause();
    waitIdle(pane.livePreview());
}

}  // namespace

BENCHMARK(BM_BindingUpdate1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaneRefresh1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    const bool ran = benchsupport::runBenchmarks(argc, argv, reporter);
    std::error_code ec;
    // Removed before the check on ran, so a failed run leaves no folder either; with the error
    // code, a failed removal doesn't throw.
    fs::remove_all(benchDir(), ec);
    if (!ran) return 1;
    reporter.printRatio("BM_PaneRefresh1000", "BM_BindingUpdate1000", "pane refresh / binding update, 1,000 clips",
                        "<= 1.5x");
    // Skipped when there is no time for this benchmark. Times are in microseconds, so 850 prints
    // as 0.850 ms.
    if (const auto t = reporter.time("BM_PaneRefresh1000"))
        std::printf("pane refresh, 1,000 clips = %.3f ms (< 1 ms)\n", *t / 1000.0);
    return 0;
}
