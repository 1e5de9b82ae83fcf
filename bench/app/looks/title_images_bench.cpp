// The title's text and decoration images, made once per change of the text or its settings
// (both callers cache them), against filling an image of the same size and drawing one text
// into it. Preview: a 960 x 540 point canvas at a display scale of 2. Export: the pair for a
// 3840 x 2160 output, drawn at twice that and scaled down; the peak resident memory of the run
// is printed, since that pair would be two 133 MB bitmaps if drawn whole. One OpenCV thread.
#include "app/looks/TitleSlideImages.h"
#include "bench/support/TimesReporter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>

#include <cstdio>

namespace {

namespace Title = corvinelle::looks::TitleSlide;

const char* const kTitle = "Summer at the Lake";
constexpr corvinelle::imaging::SizeD kPreviewCanvas{960, 540};
constexpr double kPreviewScale = 2.0;
constexpr corvinelle::imaging::SizeD kExportCanvas{3840, 2160};

void BM_BaselineFillAndDrawText1920x1080(benchmark::State& state) {
    QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(119);  // the title's automatic size on this canvas
    for (auto _ : state) {
        QImage out(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(out.rect(), Qt::AlignCenter, QString::fromLatin1(kTitle));
        p.end();
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_PreviewTextAndDecoration960x540Scale2(benchmark::State& state) {
    for (auto _ : state) {
        const auto text = Title::renderTextCGImage(kTitle, false, kPreviewCanvas, kPreviewScale);
        const auto decoration = Title::renderDecorationCGImage(kTitle, false, kPreviewCanvas, kPreviewScale);
        if (!text || !decoration) state.SkipWithError("no image");
        benchmark::DoNotOptimize(text->constBits());
        benchmark::DoNotOptimize(decoration->constBits());
    }
}

void BM_ExportTextAndDecoration3840x2160(benchmark::State& state) {
    for (auto _ : state) {
        const auto text = Title::renderTextCIImage(kTitle, false, kExportCanvas);
        const auto decoration = Title::renderDecorationCIImage(kTitle, false, kExportCanvas);
        if (!text || !decoration) state.SkipWithError("no image");
        benchmark::DoNotOptimize(text->constBits());
        benchmark::DoNotOptimize(decoration->constBits());
    }
}

}  // namespace

BENCHMARK(BM_BaselineFillAndDrawText1920x1080)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewTextAndDecoration960x540Scale2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportTextAndDecoration3840x2160)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts need it
    cv::setNumThreads(1);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("BM_PreviewTextAndDecoration960x540Scale2", "BM_BaselineFillAndDrawText1920x1080",
                        "preview text + decoration / fill + drawText", "target <= 6x");
    reporter.printRatio("BM_ExportTextAndDecoration3840x2160", "BM_BaselineFillAndDrawText1920x1080",
                        "export pair for 3840x2160 / fill + drawText");
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        std::printf("peak resident memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
