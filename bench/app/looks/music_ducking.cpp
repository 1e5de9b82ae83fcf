// Ducking a 10-minute soundtrack at 48 kHz under 100 video sound intervals, against a plain loop
// that multiplies every sample by one gain over the same buffer. The export ducks its whole
// soundtrack once per movie; the program fails when ducking takes 3 times the plain loop or more.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "app/motion/MusicDucking.h"
#include "bench/support/TimesReporter.h"

using namespace corvinelle::motion;

namespace {

constexpr double kMaxRatio = 3.0;
constexpr std::uint32_t kRateHz = 48000;
constexpr double kSoundtrackSecs = 600.0;

const std::vector<float>& soundtrack() {
    static const std::vector<float> samples = [] {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> sample(-0.5F, 0.5F);
        std::vector<float> out(static_cast<std::size_t>(kSoundtrackSecs * kRateHz));
        for (float& s : out) s = sample(random);
        return out;
    }();
    return samples;
}

// Video clips from half a second to 8 s, some overlapping as in transitions.
std::vector<MusicDucking::Interval> videoSound() {
    std::mt19937 random(2);
    std::uniform_real_distribution<double> start(0.0, kSoundtrackSecs);
    std::uniform_real_distribution<double> length(0.5, 8.0);
    std::vector<MusicDucking::Interval> out;
    for (int i = 0; i < 100; ++i) {
        const double s = start(random);
        out.push_back({s, s + length(random)});
    }
    return out;
}

// Each iteration starts from the original samples (untimed), so repeated ducking never sinks
// into denormal numbers.
void restore(benchmark::State& state, std::vector<float>& buffer) {
    state.PauseTiming();
    buffer = soundtrack();
    state.ResumeTiming();
}

void BM_PlainGain10Min(benchmark::State& state) {
    std::vector<float> buffer;
    volatile float gainSource = 0.33F;
    for (auto _ : state) {
        restore(state, buffer);
        const float gain = gainSource;
        for (float& s : buffer) s *= gain;
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainGain10Min)->Unit(benchmark::kMillisecond);

void BM_Duck10Min100Intervals(benchmark::State& state) {
    const auto audible = videoSound();
    std::vector<float> buffer;
    for (auto _ : state) {
        restore(state, buffer);
        MusicDucking::apply(buffer, kRateHz, audible);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Duck10Min100Intervals)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    const auto ratio = reporter.ratio("BM_Duck10Min100Intervals", "BM_PlainGain10Min");
    if (!ratio) return 0;
    std::printf("ducking / plain gain loop: %.2fx (limit %.0fx)\n", *ratio, kMaxRatio);
    return *ratio < kMaxRatio ? 0 : 1;
}
