// The plate looks on a 1632 x 918 plate against the cost of one QPainter copy of that plate into
// a new image of the same size (and, for the curl, of a copy turned by 2 degrees, smooth). The
// drop shadow of a 1224 x 918 plate on a 1920 x 1080 canvas is measured against a copy of the
// canvas. One OpenCV thread: the preview's main thread and each export worker are one core.
#include "app/looks/PhotoPlateCurl.h"
#include "app/looks/PhotoPlateEdge.h"
#include "app/looks/PhotoPlateTornEdge.h"
#include "app/platform/imaging/Transform.h"
#include "bench/support/KeepFreedMemory.h"
#include "bench/support/OneCore.h"
#include "bench/support/TimesReporter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>
#include <string>

namespace {

using corvinelle::imaging::Image;
using corvinelle::imaging::SizeD;
using namespace corvinelle::looks;
namespace Edge = PhotoPlateEdge;
namespace Torn = PhotoPlateTornEdge;
namespace Curl = PhotoPlateCurl;

constexpr int kPlateWidth = 1632;
constexpr int kPlateHeight = 918;
constexpr SizeD kPlate{kPlateWidth, kPlateHeight};
constexpr int kCanvasWidth = 1920;
constexpr int kCanvasHeight = 1080;
constexpr int kShadowPlateWidth = 1224;

QImage landscape(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(1, QColor(230, 180, 120));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(60, 120, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(w / 3, h), w / 2, h / 3);
    return image;
}

const QImage& benchPlate() {
    static const QImage plate = landscape(kPlateWidth, kPlateHeight);
    return plate;
}

void oneThread() { cv::setNumThreads(1); }

void BM_BaselineDrawImage1632x918(benchmark::State& state) {
    const QImage& plate = benchPlate();
    for (auto _ : state) {
        QImage out(plate.size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.drawImage(0, 0, plate);
        p.end();
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_BaselineDrawImageTurned2Degrees(benchmark::State& state) {
    const QImage& plate = benchPlate();
    for (auto _ : state) {
        QImage out(plate.size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(kPlateWidth / 2.0, kPlateHeight / 2.0);
        p.rotate(2.0);
        p.drawImage(-kPlateWidth / 2, -kPlateHeight / 2, plate);
        p.end();
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_BaselineDrawCanvas1920x1080(benchmark::State& state) {
    static const QImage canvas = landscape(kCanvasWidth, kCanvasHeight);
    for (auto _ : state) {
        QImage out(canvas.size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.drawImage(0, 0, canvas);
        p.end();
        benchmark::DoNotOptimize(out.constBits());
    }
}

void runBorder(benchmark::State& state, PhotoBorderStyle style, double width, double opacity) {
    oneThread();
    const QImage& plate = benchPlate();
    for (auto _ : state) {
        // The plate is shared with the caller, so the pass starts with a copy, as it does for
        // every real caller.
        const Image out = Edge::apply(Image::fromQImage(plate), style, width, kPlate, opacity);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_BorderWhite8(benchmark::State& state) { runBorder(state, PhotoBorderStyle::white, 8, 1.0); }
void BM_BorderWhite28(benchmark::State& state) { runBorder(state, PhotoBorderStyle::white, 28, 1.0); }
void BM_BorderBlack110Half(benchmark::State& state) { runBorder(state, PhotoBorderStyle::black, 110, 0.5); }

void runTorn(benchmark::State& state, PhotoTornEdgeStyle style) {
    oneThread();
    const QImage& plate = benchPlate();
    for (auto _ : state) {
        const Image out = Torn::apply(Image::fromQImage(plate), style, 1.0, kPlate, 1.0, "bench-clip", "",
                                      PhotoBorderStyle::white);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_TornDelicate(benchmark::State& state) { runTorn(state, PhotoTornEdgeStyle::delicate); }
void BM_TornRough(benchmark::State& state) { runTorn(state, PhotoTornEdgeStyle::rough); }

void BM_CurlLight(benchmark::State& state) {
    oneThread();
    const QImage& plate = benchPlate();
    for (auto _ : state) {
        const Image out = Curl::apply(Image::fromQImage(plate), PhotoCurlStyle::light, kPlate, 1.0,
                                      Curl::Polarity::back);
        benchmark::DoNotOptimize(out.constBits());
    }
}

// A 1224 x 918 plate (the canvas's 0.85 coverage) in the middle of a 1920 x 1080 canvas.
void BM_DropShadowStrong(benchmark::State& state) {
    oneThread();
    static const Image placed = corvinelle::imaging::translated(
        Image::fromQImage(landscape(kShadowPlateWidth, kPlateHeight)), (kCanvasWidth - kShadowPlateWidth) / 2,
        (kCanvasHeight - kPlateHeight) / 2);
    for (auto _ : state) {
        const Image out = Curl::dropShadow(placed, PhotoShadowStyle::strong, {kCanvasWidth, kCanvasHeight});
        benchmark::DoNotOptimize(out.constBits());
    }
}

// One preview plate rebuild: border, rough tear, light curl.
void BM_BorderRoughCurl(benchmark::State& state) {
    oneThread();
    const QImage& plate = benchPlate();
    for (auto _ : state) {
        Image out = Edge::apply(Image::fromQImage(plate), PhotoBorderStyle::white, 16, kPlate);
        out = Torn::apply(std::move(out), PhotoTornEdgeStyle::rough, 1.0, kPlate, 1.0, "bench-clip", "",
                          PhotoBorderStyle::white);
        out = Curl::apply(std::move(out), PhotoCurlStyle::light, kPlate, 1.0, Curl::Polarity::forward);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void repeated(benchmark::internal::Benchmark* b) {
    // The CPU time of every thread of the process, which main holds to one core: Qt's raster
    // engine hands parts of a transformed draw to its own threads.
    b->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
}

}  // namespace

BENCHMARK(BM_BaselineDrawImage1632x918)->Apply(repeated);
BENCHMARK(BM_BaselineDrawImageTurned2Degrees)->Apply(repeated);
BENCHMARK(BM_BaselineDrawCanvas1920x1080)->Apply(repeated);
BENCHMARK(BM_BorderWhite8)->Apply(repeated);
BENCHMARK(BM_BorderWhite28)->Apply(repeated);
BENCHMARK(BM_BorderBlack110Half)->Apply(repeated);
BENCHMARK(BM_TornDelicate)->Apply(repeated);
BENCHMARK(BM_TornRough)->Apply(repeated);
BENCHMARK(BM_CurlLight)->Apply(repeated);
BENCHMARK(BM_DropShadowStrong)->Apply(repeated);
BENCHMARK(BM_BorderRoughCurl)->Apply(repeated);

int main(int argc, char** argv) {
    benchsupport::holdToOneCpu();
    benchsupport::keepFreedMemoryUnlessAsked(argc, argv);
    // CPU time: the machine is shared; every step's threads share the one core.
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarksInterleaved(argc, argv, reporter)) return 1;
    const char* plateBlit = "BM_BaselineDrawImage1632x918";
    reporter.printRatio("BM_BorderWhite28", plateBlit, "border white 28 / blit");
    reporter.printRatio("BM_TornDelicate", plateBlit, "torn delicate / blit", "<= 6x");
    reporter.printRatio("BM_TornRough", plateBlit, "torn rough / blit", "<= 25x");
    reporter.printRatio("BM_CurlLight", "BM_BaselineDrawImageTurned2Degrees", "curl light / turned blit", "<= 5x");
    reporter.printRatio("BM_DropShadowStrong", "BM_BaselineDrawCanvas1920x1080", "drop shadow strong / canvas blit",
                        "<= 6x");
    reporter.printRatio("BM_BorderRoughCurl", plateBlit, "border + rough + light curl / blit");
    return 0;
}
