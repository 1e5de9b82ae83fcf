// Photo border on a 1632 x 918 plate against the cost of one QPainter copy of that plate into
// a new image of the same size. Second argument: OpenCV worker threads (0 = OpenCV's default).
#include "app/looks/PhotoPlateEdge.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace {

using corvinelle::imaging::Image;
namespace Edge = corvinelle::looks::PhotoPlateEdge;

constexpr int kPlateWidth = 1632;
constexpr int kPlateHeight = 918;

const QImage& benchPlate() {
    static const QImage plate = [] {
        QImage image(kPlateWidth, kPlateHeight, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        QLinearGradient sky(0, 0, kPlateWidth, kPlateHeight);
        sky.setColorAt(0, QColor(40, 90, 170));
        sky.setColorAt(1, QColor(230, 180, 120));
        p.fillRect(image.rect(), sky);
        p.setBrush(QColor(60, 120, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(kPlateWidth / 3, kPlateHeight), kPlateWidth / 2, kPlateHeight / 3);
        return image;
    }();
    return plate;
}

void setThreads(const benchmark::State& state) { cv::setNumThreads(state.range(0) == 0 ? -1 : int(state.range(0))); }

void BM_BaselineDrawImage1632x918(benchmark::State& state) {
    setThreads(state);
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

using corvinelle::looks::PhotoBorderStyle;

void runBorder(benchmark::State& state, PhotoBorderStyle style, double width, double opacity) {
    setThreads(state);
    const QImage& plate = benchPlate();
    for (auto _ : state) {
        // The plate is shared with the caller, so the pass starts with a copy, as it does for
        // every real caller.
        const Image out = Edge::apply(Image::fromQImage(plate), style, width, {kPlateWidth, kPlateHeight}, opacity);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_BorderWhite8(benchmark::State& state) { runBorder(state, PhotoBorderStyle::white, 8, 1.0); }
void BM_BorderWhite28(benchmark::State& state) { runBorder(state, PhotoBorderStyle::white, 28, 1.0); }
void BM_BorderBlack110Half(benchmark::State& state) { runBorder(state, PhotoBorderStyle::black, 110, 0.5); }

void threadsArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("cvThreads")->Arg(0)->Arg(1)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_BaselineDrawImage1632x918)->Apply(threadsArgs);
BENCHMARK(BM_BorderWhite8)->Apply(threadsArgs);
BENCHMARK(BM_BorderWhite28)->Apply(threadsArgs);
BENCHMARK(BM_BorderBlack110Half)->Apply(threadsArgs);

BENCHMARK_MAIN();
