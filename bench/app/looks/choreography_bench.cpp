// Costs of the transition choreography on a 1920 × 1080 canvas, each against a baseline of the
// same run:
// - a framingPeaks hit (one key text and one locked lookup) against a miss (18 full poses and an
//   insertion): the hit should cost at most 0.1 of the miss;
// - the poses of five layers with every look on (lens flare, vignette, three bokeh kinds, light
//   wind, coloured leak, strong glow) against copying one 1920 × 1080 BGRA frame: under 1 %.
// The program prints both ratios and fails when either limit is passed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/motion/FramingPeaks.h"
#include "app/motion/TransitionChoreography.h"
#include "bench/support/TimesReporter.h"

using namespace corvinelle;
using namespace corvinelle::motion::TransitionChoreography;

namespace {

constexpr imaging::SizeD kCanvas{1920, 1080};
constexpr double kMaxHitShare = 0.1;
constexpr double kMaxPoseShare = 0.01;

void BM_FramingPeaksMiss(benchmark::State& state) {
    for (auto _ : state) {
        motion::detail::clearFramingPeaksCache();
        benchmark::DoNotOptimize(framingPeaks("ken_burns_subject", 6.0, 0.4, 0.6, kCanvas, "clip-0042", 0.6,
                                              looks::WindEffectStyle::gentle));
    }
}
BENCHMARK(BM_FramingPeaksMiss)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_FramingPeaksHit(benchmark::State& state) {
    motion::detail::clearFramingPeaksCache();
    for (auto _ : state) {
        benchmark::DoNotOptimize(framingPeaks("ken_burns_subject", 6.0, 0.4, 0.6, kCanvas, "clip-0042", 0.6,
                                              looks::WindEffectStyle::gentle));
    }
}
BENCHMARK(BM_FramingPeaksHit)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// Five overlapping layers of a frame, each in another phase of its clip.
void BM_FiveLayerPosesEveryLook(benchmark::State& state) {
    const looks::ClipLensEffects lens{.flare = true,
                                      .vignette = true,
                                      .bokeh = {looks::BokehMode::subtle, looks::BokehMode::sweep,
                                                looks::BokehMode::sparkle},
                                      .sweepSeed = 7};
    const struct { std::string_view kind, id; double duration; } layers[] = {
        {"ken_burns_subject", "clip-0001", 8}, {"crossfade_depth", "clip-0002", 6}, {"deck_flip", "clip-0003", 7},
        {"slide_rotate_bounce", "clip-0004", 6.5}, {"zoom_burst", "clip-0005", 7}};
    std::vector<PoseRequest> requests;
    for (const auto& l : layers) {
        requests.push_back({.kind = l.kind, .duration = l.duration, .focusX = 0.4, .focusY = 0.55, .canvas = kCanvas,
                            .clipId = l.id, .energy = 0.6, .lensEffects = lens,
                            .wind = looks::WindEffectStyle::light,
                            .windDirection = looks::WindDirection::diagonalUp,
                            .lightLeak = looks::LightLeakStyle::softColored,
                            .entryGlow = looks::EntryGlowStyle::strong});
    }
    double t = 0.0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < requests.size(); ++i) {
            requests[i].localTime = t + 1.3 * static_cast<double>(i);
            benchmark::DoNotOptimize(pose(requests[i]));
        }
        t = t > 8.0 ? 0.0 : t + 1.0 / 30.0;
    }
}
BENCHMARK(BM_FiveLayerPosesEveryLook)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_BaselineCopyFrame1080pBGRA(benchmark::State& state) {
    const std::vector<std::uint8_t> source(std::size_t{1920} * 1080 * 4, 0x5a);
    std::vector<std::uint8_t> target(source.size());
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), target.begin());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BaselineCopyFrame1080pBGRA)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// Prints one ratio; false when it passes its limit (a run that was filtered out passes).
bool checkRatio(const benchsupport::TimesReporter& reporter, const char* part, const char* whole, double limit,
                const char* what) {
    if (!reporter.time(part) || !reporter.time(whole)) return true;
    const auto ratio = reporter.ratio(part, whole);
    if (!ratio) return false;
    std::printf("%s: %.4f (limit %.2f)\n", what, *ratio, limit);
    return *ratio <= limit;
}

}  // namespace

int main(int argc, char** argv) {
    benchsupport::TimesReporter reporter;
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    const bool hitOk = checkRatio(reporter, "BM_FramingPeaksHit", "BM_FramingPeaksMiss", kMaxHitShare,
                                  "framingPeaks hit / miss");
    const bool poseOk = checkRatio(reporter, "BM_FiveLayerPosesEveryLook", "BM_BaselineCopyFrame1080pBGRA",
                                   kMaxPoseShare, "five layers' poses / one 1080p BGRA frame copy");
    return hitOk && poseOk ? 0 : 1;
}
