// A generated 30-photo project played for 20 s at 960 x 540 through the real controller,
// display link, binding and view on the offscreen platform's 60 Hz. Each tick's frame is the
// sink's render plus rasterising the tree at the view's size into one kept bitmap, as the
// view's paint does (the hidden view paints nothing of its own). The binding is updated on
// every publication, as the pane does.
// Reported: ticks due and drawn, intervals over 1.5 periods (dropped ticks), frame time median
// and p99. Target: no dropped tick while the p99 frame is under the period. On a shared machine
// the wall time includes waiting for a core, so the main thread's own CPU time per frame is
// reported beside it.
#include "app/preview/LayerPreviewBinding.h"
#include "app/motion/TimelineMath.h"
#include "app/platform/desktop/ProcessMemory.h"
#include "app/platform/desktop/ThreadScheduling.h"
#include "app/platform/layers/HostClock.h"
#include "tests/app/playback/PlaybackFixtures.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvinelle;

constexpr int kPhotos = 30, kViewW = 960, kViewH = 540;
constexpr double kPlaySecs = 20.0;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    // The heaps and the main thread's scheduling as the application keeps them.
    platform::desktop::ProcessMemory::limitHeaps();
    platform::desktop::ThreadScheduling::requestPromptWakeups();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto dir = fs::temp_directory_path() / ("corvinelle-preview-playback-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    bridge::TimelineDTO timeline;
    for (int i = 0; i < kPhotos; ++i) {
        const auto path = dir / ("photo" + std::to_string(i) + ".jpg");
        QImage image(2400, 1600, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 2400, 1600);
        g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 180, 230));
        g.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 200, 90));
        p.fillRect(image.rect(), g);
        p.end();
        image.save(QString::fromStdString(path.string()), "JPEG", 90);
        bridge::ClipDTO clip;
        clip.id = "c" + std::to_string(i);
        clip.asset_path = path.string();
        clip.duration_secs = 3.0;
        clip.transition = "crossfade_depth";
        clip.transition_secs = i == 0 ? 0.0 : 1.0;
        timeline.clips.push_back(clip);
    }
    timeline.total_duration_secs = motion::TimelineMath::ranges(timeline).back().end;

    playback::FakeTransportModel model;
    model.setTimeline(timeline);
    playback::PlaybackController controller({}, playback::silentOutput());
    controller.attach(model);
    preview::LayerPreviewInputs inputs;
    inputs.ranges = motion::TimelineMath::ranges(timeline);
    QWidget parent;
    preview::LayerPreviewBinding binding(controller, inputs);
    auto* view = binding.createView(&parent);
    view->resize(kViewW, kViewH);
    view->render(0.0);
    const QDeadlineTimer loadDeadline(60000);
    while (!view->loader().idle() && !loadDeadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }

    // Wraps whatever sink the binding installed with the frame's timing.
    std::vector<double> frameMs, frameCpuMs, tickHost;
    QImage frame(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer wall;
    wall.start();
    auto wrap = [&] {
        auto& sink = playback::PlaybackTestAccess::previewSink(controller);
        sink = [inner = sink, &frameMs, &frameCpuMs, &tickHost, &wall, &frame, view](double t) {
            const double start = double(wall.nsecsElapsed()) / 1e6;
            const double cpuStart = threadCpuMs();
            tickHost.push_back(start);
            inner(t);
            // As the view paints: into the one frame bitmap it keeps, cleared to black.
            frame.fill(Qt::black);
            {
                QPainter painter(&frame);
                painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                view->rasteriser().render(*view->state().root, painter, {kViewW, kViewH}, layers::hostTimeSecs());
            }
            frameMs.push_back(double(wall.nsecsElapsed()) / 1e6 - start);
            frameCpuMs.push_back(threadCpuMs() - cpuStart);
        };
    };
    auto updateAndWrap = [&] {
        binding.update(inputs);
        wrap();
    };
    QObject::connect(&controller, &playback::PlaybackController::playheadChanged, view, updateAndWrap);
    QObject::connect(&controller, &playback::PlaybackController::isPlayingChanged, view, updateAndWrap);
    wrap();

    controller.play();
    const double periodMs = 1000.0 * playback::VSyncDisplayLink::periodFor(playback::VSyncDisplayLink::screenFor(view));
    const double startMs = double(wall.nsecsElapsed()) / 1e6;
    while (controller.mediaTime() < kPlaySecs && controller.isPlaying()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double playedMs = double(wall.nsecsElapsed()) / 1e6 - startMs;
    controller.pause();

    int dropped = 0;
    double worstGapMs = 0.0;
    for (std::size_t i = 2; i < tickHost.size(); ++i) {  // the play() draw and the anchoring tick aside
        const double gap = tickHost[i] - tickHost[i - 1];
        worstGapMs = std::max(worstGapMs, gap);
        if (gap > 1.5 * periodMs) ++dropped;
    }
    const double median = percentile(frameMs, 0.5), p99 = percentile(frameMs, 0.99);
    std::printf("played %.2f s at %.1f Hz: ticks due %d, drawn %zu\n", playedMs / 1000.0, 1000.0 / periodMs,
                int(playedMs / periodMs), tickHost.size());
    std::printf("dropped ticks (interval > 1.5 periods) = %d, worst interval = %.2f ms\n", dropped, worstGapMs);
    std::printf("frame time median = %.2f ms, p99 = %.2f ms (period %.2f ms)\n", median, p99, periodMs);
    std::printf("frame CPU time (main thread) median = %.2f ms, p99 = %.2f ms\n", percentile(frameCpuMs, 0.5),
                percentile(frameCpuMs, 0.99));
    std::printf("target: no dropped tick, p99 frame under the period: %s\n",
                dropped == 0 && p99 < periodMs ? "met" : "not met");

    const QDeadlineTimer endDeadline(30000);
    while (!view->loader().idle() && !endDeadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
