// Bokeh, the sparkle burst and the full-frame lens pipeline against the cost of one QPainter
// blit of a translucent image of the same size into a new transparent one: the preview bitmaps
// at 960 x 540, the export's steps at 1920 x 1080. One OpenCV thread: the preview's main thread
// and each export worker are one core.
#include "app/looks/BokehCircles.h"
#include "app/looks/LensPipeline.h"
#include "app/looks/MagicalSparkles.h"
#include "bench/support/KeepFreedMemory.h"
#include "bench/support/TimesReporter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace {

using corvinelle::imaging::Image;
using corvinelle::imaging::SizeD;
namespace Lens = corvinelle::looks::LensEffects;
using corvinelle::looks::BokehMode;
using corvinelle::looks::BokehModeSet;
using corvinelle::looks::ClipLensEffects;
using corvinelle::looks::MagicalSparkleOrigin;
using corvinelle::looks::MagicalSparklePlan;
using corvinelle::motion::LayerPose;

constexpr SizeD kPreview{960, 540};
constexpr SizeD kExport{1920, 1080};
// Passed by value as the set of kinds to draw, so the subtle and the all-three benchmarks share
// one body and differ only in this argument.
const BokehModeSet kSubtle{BokehMode::subtle};
const BokehModeSet kAll{BokehMode::subtle, BokehMode::sweep, BokehMode::sparkle};

// Starts from transparent because a new QImage has undefined pixels and a translucent gradient
// blends with what lies under it. The blits ask for alpha 160, so that the painter has to blend
// instead of copying opaque pixels; the export steps keep the default 255, an opaque frame.
QImage landscape(int w, int h, int alpha = 255) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor(40, 90, 170, alpha));
    sky.setColorAt(1, QColor(230, 180, 120, alpha));
    p.fillRect(image.rect(), sky);
    return image;
}

// The setting holds for the whole process, so the benchmarks of OpenCV code set it before their
// loop. The blits draw with QPainter alone and do not call it.
void oneThread() { cv::setNumThreads(1); }

// Allocating and clearing the target are timed along with the draw, since the yardstick is a blit
// into a new image.
void blit(benchmark::State& state, const QImage& source) {
    for (auto _ : state) {
        QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.drawImage(0, 0, source);
        // Ends the painting before the pixels are handed to DoNotOptimize, so the whole draw falls
        // inside the timed pass.
        p.end();
        benchmark::DoNotOptimize(out.constBits());
    }
}

// The source is built once as the argument, before the loop starts, so drawing its gradient is not
// timed.
void BM_BlitPreview960x540(benchmark::State& state) { blit(state, landscape(960, 540, 160)); }
void BM_BlitExport1920x1080(benchmark::State& state) { blit(state, landscape(1920, 1080, 160)); }

// Bokeh at full strength and halfway through its progress. The focus and both seeds are fixed, so
// a repetition draws the same picture as the one before.
LayerPose bokehPose() {
    return {.effectBokeh = 1.0, .effectBokehProgress = 0.5, .effectBokehFocusX = 0.4, .effectBokehFocusY = 0.45,
            .effectBokehSeed = 7, .effectBokehSweepSeed = 3};
}

void previewBokeh(benchmark::State& state, BokehModeSet modes) {
    oneThread();
    const LayerPose pose = bokehPose();
    for (auto _ : state) benchmark::DoNotOptimize(Lens::bokehOverlayCG(pose, modes, kPreview));
}
void BM_BokehOverlayCGSubtle(benchmark::State& state) { previewBokeh(state, kSubtle); }
void BM_BokehOverlayCGAll(benchmark::State& state) { previewBokeh(state, kAll); }

// Each export step changes the frame in place; the frame is the caller's own, so each pass takes
// a fresh copy first (not timed), as the previous step hands over a frame nobody else holds.
template <class Step>
void exportStep(benchmark::State& state, Step step) {
    oneThread();
    // The master frame stays const for the whole run; the passes work on deep copies of it.
    const Image frame = Image::fromQImage(landscape(1920, 1080));
    for (auto _ : state) {
        state.PauseTiming();
        // The copy() is what makes the pixels this pass's own: fromQImage shares the pixels it is
        // given, so without it the step would meet a buffer that the master frame still holds. The
        // move then hands over the sole reference.
        Image own = Image::fromQImage(frame.toQImage().copy());
        state.ResumeTiming();
        benchmark::DoNotOptimize(step(std::move(own)).constBits());
    }
}

// The inputs are worked out from the pose once, outside the timing, so only the drawing is
// measured. Capturing them by reference is sound because exportStep runs the lambda to the end
// before it returns.
void exportBokeh(benchmark::State& state, BokehModeSet modes) {
    const auto in = Lens::bokehInputs(bokehPose(), modes);
    exportStep(state, [&](Image f) { return Lens::bokehCircles(std::move(f), in, kExport); });
}
void BM_BokehCirclesSubtle(benchmark::State& state) { exportBokeh(state, kSubtle); }
void BM_BokehCirclesAll(benchmark::State& state) { exportBokeh(state, kAll); }
void BM_BokehCirclesSparkleRing(benchmark::State& state) { exportBokeh(state, {BokehMode::sparkle}); }

MagicalSparklePlan burst() {
    return {.enabled = true, .origin = MagicalSparkleOrigin::top, .particleCount = 83, .lifetime = 3.0, .seed = 5};
}

void BM_SparkleBurst83AtAge1(benchmark::State& state) {
    const MagicalSparklePlan plan = burst();
    // The four numbers after the plan come back in the same order in the braces below, so that the
    // trigger and the frame describe the same clip; change them in both places. The frame's time
    // is trigger + 1.0, which puts the burst at age 1 of its lifetime of 3.
    const double trigger = Lens::magicalSparkleTriggerTime(plan, 1.0, 2.0, 1.0, 5.0);
    exportStep(state, [&](Image f) {
        return Lens::applyMagicalSparkles(std::move(f), kExport, {trigger + 1.0, 1.0, 2.0, 1.0, 5.0}, plan);
    });
}

void BM_ApplyFullFrameEverything(benchmark::State& state) {
    // Takes the bokeh pose and switches on flare, vignette and wind as well, so that one call pays
    // for these steps together with the burst.
    LayerPose pose = bokehPose();
    pose.effectFlare = 1.0;
    pose.effectVignette = 1.0;
    pose.effectWindX = 12.0;
    const ClipLensEffects everything{true, true, kAll, 3};
    const MagicalSparklePlan plan = burst();
    const double trigger = Lens::magicalSparkleTriggerTime(plan, 1.0, 2.0, 1.0, 5.0);
    exportStep(state, [&](Image f) {
        return Lens::applyFullFrame(std::move(f), kExport, pose, everything, plan, {trigger + 1.0, 1.0, 2.0, 1.0, 5.0});
    });
}

// Seven repetitions are run and only their aggregates are reported.
void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_BlitPreview960x540)->Apply(repeated);
BENCHMARK(BM_BlitExport1920x1080)->Apply(repeated);
BENCHMARK(BM_BokehOverlayCGSubtle)->Apply(repeated);
BENCHMARK(BM_BokehOverlayCGAll)->Apply(repeated);
BENCHMARK(BM_BokehCirclesSubtle)->Apply(repeated);
BENCHMARK(BM_BokehCirclesAll)->Apply(repeated);
BENCHMARK(BM_BokehCirclesSparkleRing)->Apply(repeated);
BENCHMARK(BM_SparkleBurst83AtAge1)->Apply(repeated);
BENCHMARK(BM_ApplyFullFrameEverything)->Apply(repeated);

int main(int argc, char** argv) {
    benchsupport::keepFreedMemoryUnlessAsked(argc, argv);
    // CPU time: the machine is shared, and every step measured runs on this one thread.
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    // The ratios need finished measurements, so they come after the run; if it fails, nothing is
    // compared and the exit code is 1.
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    // These strings repeat the names that BENCHMARK registers above, so a renamed function needs
    // the same change here. Preview bitmaps are set against the 960 x 540 blit and export steps
    // against the 1920 x 1080 one, which keeps the pixel counts equal within a ratio.
    const char *preview = "BM_BlitPreview960x540", *frame = "BM_BlitExport1920x1080";
    // The last argument is the limit as text for the reader; main's own return value does not
    // depend on it.
    reporter.printRatio("BM_BokehOverlayCGSubtle", preview, "preview bokeh subtle / blit", "<= 10x");
    reporter.printRatio("BM_BokehOverlayCGAll", preview, "preview bokeh, all three / blit", "<= 16x");
    reporter.printRatio("BM_BokehCirclesSubtle", frame, "export bokeh subtle / blit", "<= 10x");
    reporter.printRatio("BM_BokehCirclesAll", frame, "export bokeh, all three / blit", "<= 16x");
    reporter.printRatio("BM_BokehCirclesSparkleRing", frame, "export sparkle ring / blit", "<= 4x");
    reporter.printRatio("BM_SparkleBurst83AtAge1", frame, "export 83-particle burst at age 1 / blit", "<= 10x");
    reporter.printRatio("BM_ApplyFullFrameEverything", frame, "applyFullFrame, everything on / blit", "<= 40x");
    return 0;
}
