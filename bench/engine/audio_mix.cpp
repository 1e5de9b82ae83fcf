// The playlist mix at a stated size: three 44100 Hz tracks making a 10-minute mix at 48000 Hz
// (3 × 202 s less two 3 s crossfades), against a baseline of one multiply-add pass writing the
// same number of output samples. Compare the two times: the mix should stay within 10× the
// baseline.
#include "engine/core/AudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace tessaline;

namespace {

constexpr uint32_t kSourceRateHz = 44100;
constexpr double kTrackSecs = 202.0;
constexpr std::size_t kMixSamples = 600 * 48000;

std::vector<float> tone(double secs, uint32_t rate, double hz) {
    std::vector<float> v(static_cast<std::size_t>(secs * rate));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return v;
}

struct Fixture {
    AudioPlaylist playlist;
    std::vector<std::vector<float>> sound;
    std::vector<GatheredTrack> gathered;

    Fixture() {
        for (int i = 0; i < 3; ++i) {
            playlist.tracks.push_back({"track" + std::to_string(i), kTrackSecs, 0.0, 0.0});
            sound.push_back(tone(kTrackSecs, kSourceRateHz, 220.0 * (i + 1)));
        }
        for (int i = 0; i < 3; ++i)
            gathered.push_back({playlist.tracks[i], sound[i], kSourceRateHz});
    }
};

void BM_MixPlaylist10Min3x44k(benchmark::State& state) {
    const Fixture f;
    std::size_t samples = 0;
    for (auto _ : state) {
        auto mix = AudioProcessor::mix_playlist(f.playlist, f.gathered, 48000);
        samples = mix.size();
        benchmark::DoNotOptimize(mix.data());
    }
    if (samples != kMixSamples) state.SkipWithError("unexpected mix length");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
}
BENCHMARK(BM_MixPlaylist10Min3x44k)->Unit(benchmark::kMillisecond);

// Baseline: one multiply-add pass over an output of the same length, allocated beforehand.
void BM_BaselineMultiplyAdd10Min(benchmark::State& state) {
    const auto src = tone(600.0, 48000, 220.0);
    std::vector<float> out(kMixSamples, 0.0f);
    for (auto _ : state) {
        const float g = 0.5f;
        for (std::size_t j = 0; j < kMixSamples; ++j) out[j] += src[j] * g;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMixSamples));
}
BENCHMARK(BM_BaselineMultiplyAdd10Min)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
