// The turned warp an export draws a plate with: a 1632 x 918 premultiplied noise plate turned by
// 3 degrees and enlarged 1.08 times onto a 1920 x 1080 frame, with the taps of close groups read
// by row and, in the same run, by pixel; against a copy of the frame. One thread: each export
// worker runs its kernels on its own thread.
#include "app/platform/imaging/BilinearWarp.h"
#include "app/platform/imaging/KernelRunner.h"
#include "bench/support/KeepFreedMemory.h"
#include "bench/support/TimesReporter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using corvinelle::imaging::KernelRunner;
using corvinelle::imaging::detail::bilinearWarp;
using corvinelle::imaging::detail::CloseTaps;

constexpr int kPlateWidth = 1632;
constexpr int kPlateHeight = 918;
constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr double kDegrees = 3.0;
constexpr double kScale = 1.08;

const cv::Mat& benchPlate() {
    static const cv::Mat plate = [] {
        cv::Mat m(kPlateHeight, kPlateWidth, CV_8UC4);
        cv::RNG rng(7);
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.cols; ++c) {
                auto& px = m.at<cv::Vec4b>(r, c);
                px[3] = uchar(rng.uniform(0, 256));
                for (int k = 0; k < 3; ++k) px[k] = uchar(rng.uniform(0, px[3] + 1));
            }
        return m;
    }();
    return plate;
}

// Frame pixel to plate pixel: the plate's centre on the frame's, turned and enlarged about it.
cv::Matx33d toPlate() {
    const double t = kDegrees * CV_PI / 180.0, c = std::cos(t) / kScale, s = std::sin(t) / kScale;
    const double px = (kPlateWidth - 1) / 2.0, py = (kPlateHeight - 1) / 2.0;
    const double fx = (kFrameWidth - 1) / 2.0, fy = (kFrameHeight - 1) / 2.0;
    return {c, s, px - c * fx - s * fy, -s, c, py + s * fx - c * fy, 0, 0, 1};
}

void BM_Warp(benchmark::State& state, CloseTaps closeTaps) {
    const KernelRunner::OnThisThreadOnly serial;
    const cv::Mat& plate = benchPlate();
    const cv::Matx33d m = toPlate();
    cv::Mat frame(kFrameHeight, kFrameWidth, CV_8UC4);
    for (auto _ : state) {
        if (!bilinearWarp(plate, frame, m, closeTaps)) {
            state.SkipWithError("no AVX2 here");
            return;
        }
        benchmark::DoNotOptimize(frame.data);
        benchmark::ClobberMemory();
    }
}

void BM_CopyFrame(benchmark::State& state) {
    const cv::Mat from(kFrameHeight, kFrameWidth, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    cv::Mat to(kFrameHeight, kFrameWidth, CV_8UC4);
    for (auto _ : state) {
        std::memcpy(to.data, from.data, from.total() * from.elemSize());
        benchmark::DoNotOptimize(to.data);
        benchmark::ClobberMemory();
    }
}

void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Warp, byRow, CloseTaps::byRow)->Apply(repeated);
BENCHMARK_CAPTURE(BM_Warp, byPixel, CloseTaps::byPixel)->Apply(repeated);
BENCHMARK(BM_CopyFrame)->Apply(repeated);

int main(int argc, char** argv) {
    benchsupport::keepFreedMemoryUnlessAsked(argc, argv);
    // CPU time: the machine is shared, and every step measured runs on this one thread.
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarksInterleaved(argc, argv, reporter)) return 1;
    for (const char* name : {"BM_Warp/byRow", "BM_Warp/byPixel", "BM_CopyFrame"})
        if (const auto t = reporter.time(name)) std::printf("%s: %.3f ms per frame\n", name, *t);
    reporter.printRatio("BM_Warp/byPixel", "BM_Warp/byRow", "by pixel / by row (speed-up)");
    reporter.printRatio("BM_Warp/byRow", "BM_CopyFrame", "by row / frame copy");
    reporter.printRatio("BM_Warp/byPixel", "BM_CopyFrame", "by pixel / frame copy");
    return 0;
}
