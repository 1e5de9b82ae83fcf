// The Gaussian blur, exact against the automatic (shrunken from sigma 6) path, at sigma 6 to 32,
// on a 1224 x 918 plate with a transparent margin, as an image (BGRA) and as a mask; and the blur
// kept to the plate's own raster (an export's blurred plate) at sigma 3 to 9, exact below 6. One
// OpenCV thread: the preview's main thread and each export worker are one core.
#include "app/platform/imaging/Filters.h"
#include "bench/support/KeepFreedMemory.h"
#include "bench/support/TimesReporter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <string>

namespace {

using corvinelle::imaging::BlurPath;
using corvinelle::imaging::Image;
using corvinelle::imaging::Mask;

constexpr int kPlateWidth = 1224;
constexpr int kPlateHeight = 918;
constexpr int kMarginPixels = 40;
const int kSigmas[] = {6, 9, 12, 18, 32};

const Image& benchPlate() {
    static const Image plate = [] {
        Image image = Image::transparent({0, 0, kPlateWidth, kPlateHeight}, {0, 0, kPlateWidth, kPlateHeight});
        cv::Mat m = image.mat();
        cv::RNG rng(7);
        cv::Mat inner = m(cv::Rect(kMarginPixels, kMarginPixels, kPlateWidth - 2 * kMarginPixels,
                                   kPlateHeight - 2 * kMarginPixels));
        rng.fill(inner, cv::RNG::UNIFORM, 0, 200);
        inner.forEach<cv::Vec4b>([](cv::Vec4b& px, const int*) { px[3] = 255; });
        return image;
    }();
    return plate;
}

const Mask& benchMask() {
    static const Mask mask = Mask::fromAlpha(benchPlate());
    return mask;
}

void BM_BlurImage(benchmark::State& state, BlurPath path) {
    cv::setNumThreads(1);
    const double sigma = double(state.range(0));
    for (auto _ : state) {
        const Image out = corvinelle::imaging::gaussianBlur(benchPlate(), sigma, path);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_BlurMask(benchmark::State& state, BlurPath path) {
    cv::setNumThreads(1);
    const double sigma = double(state.range(0));
    for (auto _ : state) {
        const Mask out = corvinelle::imaging::gaussianBlur(benchMask(), sigma, path);
        benchmark::DoNotOptimize(out.mat().data);
    }
}

// The argument is twice the sigma.
void BM_BlurWithin(benchmark::State& state) {
    cv::setNumThreads(1);
    const double sigma = double(state.range(0)) / 2.0;
    for (auto _ : state) {
        const Image out = corvinelle::imaging::gaussianBlurWithin(benchPlate(), sigma);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_BlurWithin)->Arg(6)->Arg(8)->Arg(10)->Arg(11)->Arg(12)->Arg(18)->Unit(benchmark::kMillisecond);

void sigmas(benchmark::internal::Benchmark* b) {
    for (const int s : kSigmas) b->Arg(s);
    // No repetitions: the reporter keys repeated runs by function name alone, which the sigmas share.
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_BlurImage, exact, BlurPath::exact)->Apply(sigmas);
BENCHMARK_CAPTURE(BM_BlurImage, fast, BlurPath::automatic)->Apply(sigmas);
BENCHMARK_CAPTURE(BM_BlurMask, exact, BlurPath::exact)->Apply(sigmas);
BENCHMARK_CAPTURE(BM_BlurMask, fast, BlurPath::automatic)->Apply(sigmas);

int main(int argc, char** argv) {
    benchsupport::keepFreedMemoryUnlessAsked(argc, argv);
    // CPU time: the machine is shared, and every step measured runs on this one thread.
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    for (const char* kind : {"BM_BlurImage", "BM_BlurMask"}) {
        for (const int s : kSigmas) {
            const std::string fast = std::string(kind) + "/fast/" + std::to_string(s);
            const std::string exact = std::string(kind) + "/exact/" + std::to_string(s);
            const std::string what = std::string(kind) + " exact / fast, sigma " + std::to_string(s);
            const auto r = reporter.ratio(exact, fast);
            if (r) std::printf("%s = %.2fx%s\n", what.c_str(), *r, s >= 18 ? " (>= 5x)" : "");
        }
    }
    return 0;
}
