// The lens looks against the cost of one QPainter blit of a translucent image of the same size
// into a new transparent one: the preview bitmaps at 960 x 540, the export's frame looks at
// 1920 x 1080, the entry glow and tilt on a 1224 x 918 plate (the tilt against a blit turned by
// 2 degrees, smooth). One OpenCV thread: the preview's main thread and each export worker are one
// core.
#include "app/looks/EntryGlow.h"
#include "app/looks/LensFlare.h"
#include "app/looks/LightLeak.h"
#include "app/looks/TiltProjection.h"
#include "app/looks/Vignette.h"
#include "bench/support/KeepFreedMemory.h"
#include "bench/support/OneCore.h"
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
using corvinelle::looks::LightLeakStyle;
using corvinelle::motion::LayerPose;

constexpr SizeD kPreview{960, 540};
constexpr SizeD kExport{1920, 1080};
constexpr int kPlateWidth = 1224;
constexpr int kPlateHeight = 918;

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

void oneThread() { cv::setNumThreads(1); }

void blit(benchmark::State& state, const QImage& source, double degrees) {
    for (auto _ : state) {
        QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        if (degrees != 0.0) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.translate(source.width() / 2.0, source.height() / 2.0);
            p.rotate(degrees);
            p.translate(-source.width() / 2.0, -source.height() / 2.0);
        }
        p.drawImage(0, 0, source);
        p.end();
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_BlitPreview960x540(benchmark::State& state) { blit(state, landscape(960, 540, 160), 0.0); }
void BM_BlitExport1920x1080(benchmark::State& state) { blit(state, landscape(1920, 1080, 160), 0.0); }
void BM_BlitPlate1224x918(benchmark::State& state) { blit(state, landscape(kPlateWidth, kPlateHeight, 160), 0.0); }
void BM_BlitPlateTurned2Degrees(benchmark::State& state) {
    blit(state, landscape(kPlateWidth, kPlateHeight), 2.0);
}

void BM_FlareOverlayCGPreview(benchmark::State& state) {
    oneThread();
    const LayerPose pose{.effectFlare = 1.0, .effectBokehSeed = 7};
    for (auto _ : state) benchmark::DoNotOptimize(Lens::flareOverlayCG(pose, kPreview));
}

void BM_LightLeakOverlayCGSoftColored(benchmark::State& state) {
    oneThread();
    const LayerPose pose{.effectLightLeak = 1.0};
    for (auto _ : state)
        benchmark::DoNotOptimize(Lens::lightLeakOverlayCG(pose, LightLeakStyle::softColored, "bench-clip", kPreview));
}

// Each export look changes the frame in place; the frame is the caller's own, so each pass takes
// a fresh copy first, as the pipeline's previous step hands over a frame nobody else holds.
template <class Look>
void exportLook(benchmark::State& state, Look look) {
    oneThread();
    const Image frame = Image::fromQImage(landscape(1920, 1080));
    for (auto _ : state) {
        state.PauseTiming();
        Image own = Image::fromQImage(frame.toQImage().copy());
        state.ResumeTiming();
        benchmark::DoNotOptimize(look(std::move(own)).constBits());
    }
}

void BM_HexagonalFlareExport(benchmark::State& state) {
    exportLook(state, [](Image f) { return Lens::hexagonalFlare(std::move(f), 1.0, 0.62, 0.62, 7, kExport); });
}
void BM_VignetteExport(benchmark::State& state) {
    exportLook(state, [](Image f) { return Lens::vignette(std::move(f), 1.0, true, kExport); });
}
void BM_ApplyLightLeakSoftColored(benchmark::State& state) {
    const LayerPose pose{.effectLightLeak = 1.0};
    exportLook(state, [&](Image f) {
        return Lens::applyLightLeak(std::move(f), kExport, pose, LightLeakStyle::softColored, "bench-clip");
    });
}

const Image& plate() {
    static const Image p = Image::fromQImage(landscape(kPlateWidth, kPlateHeight));
    return p;
}

void BM_EntryGlowFresh(benchmark::State& state) {
    oneThread();
    for (auto _ : state) benchmark::DoNotOptimize(Lens::entryGlowed(plate(), 0.42).constBits());
}

void BM_EntryGlowWithUnit(benchmark::State& state) {
    oneThread();
    const Image unit = Lens::entryGlowUnit(plate().extent());
    for (auto _ : state) benchmark::DoNotOptimize(Lens::entryGlowed(plate(), 0.42, &unit).constBits());
}

void BM_TiltProjection(benchmark::State& state) {
    oneThread();
    for (auto _ : state) benchmark::DoNotOptimize(Lens::perspectiveTilt(plate(), 0.2, -0.15).constBits());
}

void repeated(benchmark::internal::Benchmark* b) {
    // The CPU time of every thread of the process, which main holds to one core: Qt's raster
    // engine hands parts of a transformed draw to its own threads.
    b->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
}

}  // namespace

BENCHMARK(BM_BlitPreview960x540)->Apply(repeated);
BENCHMARK(BM_BlitExport1920x1080)->Apply(repeated);
BENCHMARK(BM_BlitPlate1224x918)->Apply(repeated);
BENCHMARK(BM_BlitPlateTurned2Degrees)->Apply(repeated);
BENCHMARK(BM_FlareOverlayCGPreview)->Apply(repeated);
BENCHMARK(BM_LightLeakOverlayCGSoftColored)->Apply(repeated);
BENCHMARK(BM_HexagonalFlareExport)->Apply(repeated);
BENCHMARK(BM_VignetteExport)->Apply(repeated);
BENCHMARK(BM_ApplyLightLeakSoftColored)->Apply(repeated);
BENCHMARK(BM_EntryGlowFresh)->Apply(repeated);
BENCHMARK(BM_EntryGlowWithUnit)->Apply(repeated);
BENCHMARK(BM_TiltProjection)->Apply(repeated);

int main(int argc, char** argv) {
    benchsupport::holdToOneCpu();
    benchsupport::keepFreedMemoryUnlessAsked(argc, argv);
    // CPU time: the machine is shared; every step's threads share the one core.
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarksInterleaved(argc, argv, reporter)) return 1;
    const char *preview = "BM_BlitPreview960x540", *frame = "BM_BlitExport1920x1080";
    const char *plateBlit = "BM_BlitPlate1224x918", *turned = "BM_BlitPlateTurned2Degrees";
    reporter.printRatio("BM_FlareOverlayCGPreview", preview, "preview flare bitmap / blit", "<= 12x");
    reporter.printRatio("BM_LightLeakOverlayCGSoftColored", preview, "preview soft coloured leak / blit", "<= 6x");
    reporter.printRatio("BM_HexagonalFlareExport", frame, "export flare / blit", "<= 12x");
    reporter.printRatio("BM_VignetteExport", frame, "export vignette / blit", "<= 6x");
    reporter.printRatio("BM_ApplyLightLeakSoftColored", frame, "export soft coloured leak / blit", "<= 6x");
    reporter.printRatio("BM_EntryGlowFresh", plateBlit, "entry glow, fresh / plate blit", "<= 20x");
    reporter.printRatio("BM_EntryGlowWithUnit", plateBlit, "entry glow, with unit / plate blit", "<= 5x");
    reporter.printRatio("BM_TiltProjection", turned, "perspective tilt / turned blit", "<= 4x");
    return 0;
}
