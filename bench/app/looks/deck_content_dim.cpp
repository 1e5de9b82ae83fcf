// Content dim of a deck pile card on a 1632 x 918 plate at dim 0.3, against QImage::copy of the
// same plate: both read the plate once and write one new image of its size. The dim should stay
// within 3× the copy.
#include "app/looks/DeckContentDim.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace {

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
        p.setBrush(QColor(60, 120, 60, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(kPlateWidth / 3, kPlateHeight), kPlateWidth / 2, kPlateHeight / 3);
        return image;
    }();
    return plate;
}

void BM_BaselineCopy1632x918(benchmark::State& state) {
    const QImage& plate = benchPlate();
    for (auto _ : state) {
        const QImage out = plate.copy();
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_ContentDim1632x918(benchmark::State& state) {
    const auto plate = corvinelle::imaging::Image::fromQImage(benchPlate());  // shares the pixels
    for (auto _ : state) {
        const auto out = corvinelle::looks::applyContentDim(plate, 0.3);
        benchmark::DoNotOptimize(out.constBits());
    }
}

}  // namespace

BENCHMARK(BM_BaselineCopy1632x918)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContentDim1632x918)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
