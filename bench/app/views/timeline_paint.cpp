// The timeline strip painting a 1,000-clip project with ten 300-s music tracks of 320 peaks (one
// selected, its rails drawn) at zoom 12 on a 1,200-px strip (photo cells about 12 px, track
// cells about 1,400 px), each case rendered into an image of the 1,180 x 170 viewport
// mid-timeline, in one run:
//   viewport:  the visible range painted at rest;
//   viewport, cells not kept: the same with the photo cells' kept images dropped before each
//              paint (every cell drawn from scratch, as on the first paint after a zoom), reported;
//   scroll:    the same view after a 120-px scroll (back and forth), scrolled and painted;
//   zoom step: the zoom set from 11 to 12 (the zoom at 11 outside the timing): the relayout,
//              the canvas's resize, the scroll re-centred on the same time and the paint;
//   trim step: one step of an edge trim, the relayout the model's change causes and the same
//              viewport painted (the model's own write is left out of the timing); target under
//              8 ms and <= 2x the viewport case;
//   fill:      an image of that size filled, the floor any paint stands on; the viewport cases
//              target <= 500x it;
//   waveform miss: one 120 x 28 track cell's waveform drawn on a cache miss, reported alone.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/intake/ImageCache.h"
#include "app/model/AppModel.h"
#include "app/platform/audio/NullOutput.h"
#include "app/playback/PlaybackController.h"
#include "app/views/timeline/EdgeTrims.h"
#include "app/views/timeline/PhotoLane.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TimelineStrip.h"
#include "app/views/timeline/Waveform.h"
#include "bench/support/TimesReporter.h"
#include "tests/app/support/VideoFixtures.h"

namespace {

using namespace corvinelle;

constexpr int kClips = 1000;
constexpr double kClipSecs = 3.0;
constexpr int kStripWidth = 1200;
constexpr double kZoom = 12;
constexpr int kTracks = 10;
constexpr double kTrackSecs = 300;
constexpr int kPeaks = 320;

std::vector<float> peaks(int seed) {
    std::vector<float> out(kPeaks);
    for (int i = 0; i < kPeaks; ++i) out[std::size_t(i)] = float(0.5 + 0.5 * std::sin(i * 0.13 + seed));
    return out;
}
const QSize kViewport(1180, 170);

struct Strip {
    QTemporaryDir dir;
    model::AppModel model;
    playback::PlaybackController playback{[] { return 0.0; }, [](platform::audio::Mixer& m) {
                                              return std::make_unique<platform::audio::NullOutput>(m, [] { return 0.0; });
                                          }};
    std::unique_ptr<views::TimelineStrip> strip;
    QImage image{kViewport, QImage::Format_ARGB32_Premultiplied};

    Strip() {
        bridge::TimelineDTO timeline;
        const std::filesystem::path root = dir.path().toStdString();
        for (int i = 0; i < kClips; ++i) {
            const auto path = root / ("photo-" + std::to_string(i) + ".jpg");
            testsupport::writeJpegImage(path, 64, 48);
            timeline.clips.push_back(bridge::ClipDTO{.id = "c" + std::to_string(i),
                                                     .asset_path = path.string(),
                                                     .duration_secs = kClipSecs,
                                                     .transition = "crossfade_depth"});
        }
        timeline.total_duration_secs = kClipSecs * kClips;
        model.setTimeline(timeline);
        model::Playlist playlist;
        for (int i = 0; i < kTracks; ++i) {
            playlist.emplace_back(root / ("song-" + std::to_string(i) + ".m4a"), kTrackSecs, 0.0, 0.0, peaks(i),
                                  QStringLiteral("Song number %1.m4a").arg(i));
        }
        model.setPlaylist(playlist);
        model.selectPlaylistItem(playlist[kTracks / 2].id());
        playback.attach(model.transport());
        model.setTimelineZoom(kZoom);
        strip = std::make_unique<views::TimelineStrip>(model, playback);
        strip->resize(kStripWidth, strip->sizeHint().height());
        strip->show();
        QApplication::processEvents();
        auto* bar = strip->scrollArea()->horizontalScrollBar();
        bar->setValue((bar->minimum() + bar->maximum()) / 2);
        // The visible pictures are asked for by a first paint and cached before timing.
        paint();
        intake::ImageCache::shared().waitForIdle();
        QApplication::processEvents();
        paint();
    }
    ~Strip() { intake::ImageCache::shared().waitForIdle(); }

    views::TimelineCanvas& canvas() { return *strip->canvas(); }
    void paint() {
        const QRect visible = canvas().visibleRegion().boundingRect();
        QPainter painter(&image);
        canvas().render(&painter, QPoint(), QRegion(QRect(visible.topLeft(), kViewport)));
    }
};

void BM_ViewportPaint1000Clips(benchmark::State& state) {
    Strip s;
    for (auto _ : state) s.paint();
    benchmark::DoNotOptimize(s.image.constBits());
}
BENCHMARK(BM_ViewportPaint1000Clips)->Unit(benchmark::kMicrosecond);

void BM_ViewportPaintColdCells1000Clips(benchmark::State& state) {
    Strip s;
    for (auto _ : state) {
        state.PauseTiming();
        s.canvas().photoLane().cellCache().clear();
        state.ResumeTiming();
        s.paint();
    }
    benchmark::DoNotOptimize(s.image.constBits());
}
BENCHMARK(BM_ViewportPaintColdCells1000Clips)->Unit(benchmark::kMicrosecond);

void BM_Scroll120Px1000Clips(benchmark::State& state) {
    Strip s;
    auto* bar = s.strip->scrollArea()->horizontalScrollBar();
    const int start = bar->value();
    bool right = true;
    for (auto _ : state) {
        bar->setValue(right ? start + 120 : start);
        right = !right;
        s.paint();
    }
    benchmark::DoNotOptimize(s.image.constBits());
}
BENCHMARK(BM_Scroll120Px1000Clips)->Unit(benchmark::kMicrosecond);

void BM_ZoomStep1000Clips(benchmark::State& state) {
    Strip s;
    for (auto _ : state) {
        state.PauseTiming();
        s.model.setTimelineZoom(kZoom - 1);
        state.ResumeTiming();
        s.model.setTimelineZoom(kZoom);
        s.paint();
    }
    benchmark::DoNotOptimize(s.image.constBits());
    // To look at what the step drew: TIMELINE_PAINT_PNG=/path/to/file.png.
    if (const QByteArray png = qgetenv("TIMELINE_PAINT_PNG"); !png.isEmpty()) s.image.save(QString::fromLocal8Bit(png));
}
BENCHMARK(BM_ZoomStep1000Clips)->Unit(benchmark::kMicrosecond);

void BM_TrimStep1000Clips(benchmark::State& state) {
    Strip s;
    // A trim of a clip in the middle of the viewport, begun as a press on its edge begins it.
    const auto& ranges = s.canvas().layout().ranges;
    const auto& clip = ranges[kClips / 2].clip;
    const views::TrimTarget target{.clipId = clip.id, .path = clip.asset_path, .edge = views::TrimEdge::trailing,
                                   .durationSecs = clip.duration_secs, .frame = QRectF(0, 0, 6, 1)};
    s.canvas().edgeTrims().beginPhotoTrim(target, s.canvas().layout().pixelsPerSecond());
    const std::string path = clip.asset_path;
    bool longer = false;
    for (auto _ : state) {
        state.PauseTiming();
        {
            const QSignalBlocker quiet(&s.model);
            s.model.setClipTrim(path, longer ? kClipSecs + 0.5 : kClipSecs - 0.5, 0, false);
        }
        longer = !longer;
        state.ResumeTiming();
        emit s.model.timelineChanged();
        s.playback.syncDuration(false);
        s.paint();
    }
    benchmark::DoNotOptimize(s.image.constBits());
}
BENCHMARK(BM_TrimStep1000Clips)->Unit(benchmark::kMicrosecond);

void BM_WaveformMiss120x28(benchmark::State& state) {
    views::WaveformCache cache;
    const auto p = peaks(1);
    const QUuid id = QUuid::createUuid();
    for (auto _ : state) {
        cache.clear();
        benchmark::DoNotOptimize(cache.image(id, {120, 28}, 1.0, 0.1, 0.9, p, QColor(10, 132, 255)).constBits());
    }
}
BENCHMARK(BM_WaveformMiss120x28)->Unit(benchmark::kMicrosecond);

void BM_FillViewport(benchmark::State& state) {
    QImage image(kViewport, QImage::Format_ARGB32_Premultiplied);
    int shade = 0;
    for (auto _ : state) {
        image.fill(QColor(shade, shade, shade));
        shade = (shade + 1) % 256;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FillViewport)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("BM_TrimStep1000Clips", "BM_ViewportPaint1000Clips",
                        "a trim step's relayout and paint / a resting viewport paint", "target <= 2, under 8 ms");
    reporter.printRatio("BM_ViewportPaint1000Clips", "BM_FillViewport", "a resting viewport paint / a fill",
                        "target <= 500, under 8 ms");
    reporter.printRatio("BM_ViewportPaintColdCells1000Clips", "BM_FillViewport",
                        "a viewport paint with no cell kept / a fill");
    reporter.printRatio("BM_Scroll120Px1000Clips", "BM_FillViewport", "a 120-px scroll and its paint / a fill",
                        "target <= 500, under 8 ms");
    reporter.printRatio("BM_ZoomStep1000Clips", "BM_FillViewport",
                        "a zoom step's relayout, resize, re-centre and paint / a fill", "target <= 500, under 8 ms");
    reporter.printRatio("BM_TrimStep1000Clips", "BM_FillViewport", "a trim step's relayout and paint / a fill",
                        "target <= 500");
    if (const auto t = reporter.time("BM_WaveformMiss120x28")) {
        std::printf("one track cell's waveform on a cache miss = %.1f us\n", *t);
    }
    return 0;
}
