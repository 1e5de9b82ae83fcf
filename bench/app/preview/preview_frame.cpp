// One live preview frame at 960 x 540, looks off: the frame driver setting the layer tree for a
// time and the rasteriser painting it, for a hold and for the middle of a crossfade of two
// stills (1536 x 1152 pictures decoded from 4000 x 3000 JPEGs). The baseline paints the same
// finished pictures with the same transforms, opacities and clips straight through QPainter,
// so the ratio is what the tree and the driver cost over the drawing itself (target <= 2x).
// Also reported: a video hold while playing (a new frame every tick), and QImage::copy() of one
// 960 x 540 frame, the floor any frame pays. One core: the process and every thread it starts
// are held to one CPU, OpenCV runs on one thread, and times are wall times; pictures are loaded
// before the timing.
// With the looks on (white border, soft shadow, the ambience backdrop, flare and bokeh) the
// mid-crossfade frame is held to 8 ms, 170x the copy of one frame; a plate tilted by rotX 0.3 to
// 1.5x the same frame untilted; a title frame is reported.
#include "app/preview/LayerPreviewView.h"
#include "app/looks/TitleSlide.h"
#include "app/preview/PreviewPlates.h"
#include "app/motion/TimelineMath.h"
#include "app/platform/layers/HostClock.h"
#include "app/platform/media/H264FileWriter.h"
#include "bench/support/KeepFreedMemory.h"
#include "bench/support/OneCore.h"
#include "bench/support/TimesReporter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <sched.h>
#include <cmath>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace corvinelle;

constexpr int kViewW = 960, kViewH = 540;

fs::path benchDir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("corvinelle-preview-frame-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string still(const char* name, QColor a, QColor b) {
    const auto path = benchDir() / name;
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.end();
    image.save(QString::fromStdString(path.string()), "JPEG", 90);
    return path.string();
}

// Three seconds of 1280 x 720 video changing colour every frame.
std::string video() {
    const auto path = benchDir() / "clip.mp4";
    platform::media::H264FileWriter writer;
    writer.open(path, 1280, 720, 24);
    platform::media::BgraToYuv420 convert;
    platform::media::Yuv420Frame frame;
    QImage canvas(1280, 720, QImage::Format_ARGB32_Premultiplied);
    for (int k = 0; k < 72; ++k) {
        canvas.fill(QColor::fromHsv((k * 5) % 360, 200, 220));
        convert.convert(canvas, frame);
        writer.write(frame, k);
    }
    writer.finish();
    return path.string();
}

std::vector<motion::ClipRange> rangesOf(const std::vector<std::string>& paths) {
    bridge::TimelineDTO timeline;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        bridge::ClipDTO clip;
        clip.id = "c" + std::to_string(i);
        clip.asset_path = paths[i];
        clip.duration_secs = 6.0;
        clip.transition = "crossfade_depth";
        clip.transition_secs = i == 0 ? 0.0 : 2.0;
        timeline.clips.push_back(clip);
    }
    return motion::TimelineMath::ranges(timeline);
}

void waitIdle(preview::LayerPreviewView& view) {
    const QDeadlineTimer deadline(60000);
    while (!view.loader().idle() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

std::unique_ptr<preview::LayerPreviewView> stillsView() {
    auto view = std::make_unique<preview::LayerPreviewView>();
    view->resize(kViewW, kViewH);
    view->setPhotoBorder(looks::PhotoBorderStyle::none);
    view->setPhotoShadow(looks::PhotoShadowStyle::none);
    view->setEntryGlow(looks::EntryGlowStyle::none);
    looks::LensEffectsSettings none;
    none.random = false;
    view->setLensEffects(none);
    view->setEndFadeToBlack(false);
    view->setPlaying(true);  // no focus ring
    static const std::string red = still("red.jpg", QColor(220, 40, 30), QColor(120, 20, 60));
    static const std::string blue = still("blue.jpg", QColor(30, 60, 220), QColor(20, 140, 160));
    view->setRanges(rangesOf({red, blue}));
    waitIdle(*view);
    return view;
}

// Hold at 2 s; crossfade at 5 s, one second into the two-second overlap.
constexpr double kHoldSecs = 2.0, kCrossfadeSecs = 5.0;

void paintTree(benchmark::State& state, double t) {
    cv::setNumThreads(1);
    auto view = stillsView();
    view->render(t);
    waitIdle(*view);
    const auto root = view->state().root;
    for (auto _ : state) {
        view->render(t);
        const QImage frame = view->rasteriser().renderToImage(*root, {kViewW, kViewH}, 1.0, layers::hostTimeSecs());
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// A layer's bounds to the y-down view, through its superlayer (the root, which fills the view).
QTransform boundsToView(const layers::Layer& layer) {
    const auto a = layer.anchorInBounds();
    const auto& t = layer.transform;
    return QTransform::fromTranslate(-a.x, -a.y) * QTransform::fromScale(t.scaleX, t.scaleY) *
           QTransform().rotateRadians(t.rotation) *
           QTransform::fromTranslate(layer.position.x + t.tx, layer.position.y + t.ty) *
           QTransform::fromScale(1, -1) * QTransform::fromTranslate(0, kViewH);
}

// The finished pictures of the frame, painted as they are placed, without the tree.
void paintDirect(benchmark::State& state, double t) {
    cv::setNumThreads(1);
    auto view = stillsView();
    view->render(t);
    waitIdle(*view);
    view->render(t);
    std::vector<std::shared_ptr<layers::Layer>> shown;
    for (const auto& layer : view->state().root->sublayers())
        if (!layer->hidden && layer->opacity > 0 && !layer->shownContents().isNull()) shown.push_back(layer);
    std::stable_sort(shown.begin(), shown.end(), [](auto& a, auto& b) { return a->zPosition < b->zPosition; });
    for (auto _ : state) {
        QImage frame(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::black);
        QPainter p(&frame);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        for (const auto& layer : shown) {
            const auto& b = layer->bounds;
            const QImage& image = layer->shownContents();
            p.save();
            p.setTransform(boundsToView(*layer));
            p.setOpacity(layer->opacity);
            QRectF target(b.x, b.y, b.width, b.height);
            if (layer->contentsGravity == layers::ContentsGravity::resizeAspectFill) {
                p.setClipRect(target);
                const double s = std::max(b.width / image.width(), b.height / image.height());
                target = QRectF(b.x + (b.width - image.width() * s) / 2, b.y + (b.height - image.height() * s) / 2,
                                image.width() * s, image.height() * s);
            }
            // Image rows run down, bounds up: flip about the target's middle.
            p.translate(0, target.top() + target.bottom());
            p.scale(1, -1);
            p.drawImage(target, image);
            p.restore();
        }
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_DirectHold(benchmark::State& state) { paintDirect(state, kHoldSecs); }
void BM_PreviewHold(benchmark::State& state) { paintTree(state, kHoldSecs); }
void BM_DirectCrossfade(benchmark::State& state) { paintDirect(state, kCrossfadeSecs); }
void BM_PreviewCrossfade(benchmark::State& state) { paintTree(state, kCrossfadeSecs); }

// Playing through a video at 60 frames a second: each tick asks for the next frame, which the
// loader decodes, blurs and hands back between frames.
void BM_PreviewVideoHoldPlaying(benchmark::State& state) {
    cv::setNumThreads(1);
    preview::LayerPreviewView view;
    view.resize(kViewW, kViewH);
    view.setPhotoShadow(looks::PhotoShadowStyle::none);
    view.setEndFadeToBlack(false);
    view.setPlaying(true);
    static const std::string clip = video();
    view.setRanges(rangesOf({clip}));
    waitIdle(view);
    const auto root = view.state().root;
    double t = 0.5;
    for (auto _ : state) {
        t = t > 2.5 ? 0.5 : t + 1.0 / 60.0;
        view.render(t);
        const QImage frame = view.rasteriser().renderToImage(*root, {kViewW, kViewH}, 1.0, layers::hostTimeSecs());
        benchmark::DoNotOptimize(frame.constBits());
        QCoreApplication::processEvents();
    }
    waitIdle(view);
}

std::unique_ptr<preview::LayerPreviewView> looksView() {
    auto view = std::make_unique<preview::LayerPreviewView>();
    view->resize(kViewW, kViewH);
    view->setPhotoBorder(looks::PhotoBorderStyle::white);
    view->setPhotoShadow(looks::PhotoShadowStyle::soft);
    looks::LensEffectsSettings fx;
    fx.random = false;
    fx.lensFlare = true;
    fx.bokehSubtle = true;
    view->setLensEffects(fx);
    view->setEndFadeToBlack(false);
    view->setPlaying(true);
    static const std::string red = still("red.jpg", QColor(220, 40, 30), QColor(120, 20, 60));
    static const std::string blue = still("blue.jpg", QColor(30, 60, 220), QColor(20, 140, 160));
    view->setRanges(rangesOf({red, blue}));
    waitIdle(*view);
    view->render(kCrossfadeSecs);
    waitIdle(*view);
    return view;
}

void paintLooks(benchmark::State& state, double rotX) {
    cv::setNumThreads(1);
    auto view = looksView();
    const auto root = view->state().root;
    auto& front = *view->state().frontLayer;
    for (auto _ : state) {
        view->render(kCrossfadeSecs);
        // The tilt is a perspective on the layer; the frame's own plate is untilted.
        if (const QImage& plate = front.shownContents(); rotX != 0.0 && !plate.isNull())
            front.perspective = preview::PreviewPlates::tiltTransform(
                {double(plate.width()), double(plate.height())},
                {front.bounds.width, front.bounds.height}, rotX, 0.0);
        const QImage frame = view->rasteriser().renderToImage(*root, {kViewW, kViewH}, 1.0, layers::hostTimeSecs());
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_PreviewLooksCrossfade(benchmark::State& state) { paintLooks(state, 0.0); }
void BM_PreviewLooksCrossfadeTilted(benchmark::State& state) { paintLooks(state, 0.3); }

void BM_PreviewTitle(benchmark::State& state) {
    cv::setNumThreads(1);
    preview::LayerPreviewView view;
    view.resize(kViewW, kViewH);
    view.setTitleSlideText("Summer by the Sea");
    view.setEndFadeToBlack(false);
    view.setPlaying(true);
    bridge::TimelineDTO timeline;
    timeline.clips.push_back(looks::TitleSlide::makeClip(0.6));
    view.setRanges(motion::TimelineMath::ranges(timeline));
    waitIdle(view);
    const auto root = view.state().root;
    for (auto _ : state) {
        view.render(1.0);
        const QImage frame = view.rasteriser().renderToImage(*root, {kViewW, kViewH}, 1.0, layers::hostTimeSecs());
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_QImageCopy960x540(benchmark::State& state) {
    QImage frame(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::darkCyan);
    for (auto _ : state) {
        const QImage copy = frame.copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}

// Wall time on the one core the process is held to (main): Qt's raster engine hands parts of
// large drawings to its own threads, which the calling thread's CPU time would leave out.
void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_DirectHold)->Apply(repeated);
BENCHMARK(BM_PreviewHold)->Apply(repeated);
BENCHMARK(BM_DirectCrossfade)->Apply(repeated);
BENCHMARK(BM_PreviewCrossfade)->Apply(repeated);
BENCHMARK(BM_PreviewVideoHoldPlaying)->Apply(repeated);
BENCHMARK(BM_PreviewLooksCrossfade)->Apply(repeated);
BENCHMARK(BM_PreviewLooksCrossfadeTilted)->Apply(repeated);
BENCHMARK(BM_PreviewTitle)->Apply(repeated);
BENCHMARK(BM_QImageCopy960x540)->Apply(repeated);

int main(int argc, char** argv) {
    benchsupport::holdToOneCpu();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchsupport::keepFreedMemoryUnlessAsked(argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Real);
    const bool ran = benchsupport::runBenchmarks(argc, argv, reporter);
    std::error_code ec;
    fs::remove_all(benchDir(), ec);
    if (!ran) return 1;
    reporter.printRatio("BM_PreviewHold", "BM_DirectHold", "preview / QPainter, hold", "<= 2x");
    reporter.printRatio("BM_PreviewCrossfade", "BM_DirectCrossfade", "preview / QPainter, crossfade", "<= 2x");
    reporter.printRatio("BM_PreviewVideoHoldPlaying", "BM_DirectHold", "video hold playing / still QPainter hold");
    reporter.printRatio("BM_QImageCopy960x540", "BM_DirectHold", "QImage::copy 960x540 / still QPainter hold");
    reporter.printRatio("BM_PreviewLooksCrossfade", "BM_QImageCopy960x540",
                        "looks crossfade / QImage::copy 960x540 (median <= 8 ms)", "<= 170x");
    reporter.printRatio("BM_PreviewLooksCrossfadeTilted", "BM_PreviewLooksCrossfade", "rotX 0.3 / untilted",
                        "<= 1.5x");
    reporter.printRatio("BM_PreviewTitle", "BM_QImageCopy960x540", "title frame / QImage::copy 960x540");
    return 0;
}
