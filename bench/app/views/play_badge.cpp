// The timeline paints a play badge on every video cell of a long strip: 1,000 badges at 14 pt
// into a 1400 x 40 image, against 1,000 plain antialiased discs of the same size in the same run.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "app/views/VideoPlayBadge.h"
#include "bench/support/TimesReporter.h"

namespace {

constexpr int kBadges = 1000;
constexpr double kDiameter = 14.0;

QImage strip() {
    QImage image(1400, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkGray);
    return image;
}

// Centres spread over the strip, as cells are.
QPointF centreOf(int i) { return {10.0 + (i * 37) % 1380, 20.0}; }

void BM_PlayBadges1000(benchmark::State& state) {
    QImage image = strip();
    for (auto _ : state) {
        QPainter p(&image);
        for (int i = 0; i < kBadges; ++i) corvinelle::views::paintVideoPlayBadge(p, centreOf(i), kDiameter);
    }
    benchmark::DoNotOptimize(image.constBits());
}

void BM_Ellipses1000(benchmark::State& state) {
    QImage image = strip();
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        for (int i = 0; i < kBadges; ++i) {
            const QPointF c = centreOf(i);
            p.drawEllipse(c, kDiameter / 2, kDiameter / 2);
        }
    }
    benchmark::DoNotOptimize(image.constBits());
}

BENCHMARK(BM_PlayBadges1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ellipses1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("BM_PlayBadges1000", "BM_Ellipses1000", "1,000 play badges / 1,000 ellipses", "target <= 2x");
    return 0;
}
