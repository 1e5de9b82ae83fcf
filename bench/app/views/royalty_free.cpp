// The built-in library's background work against doing the same by hand, in one run:
//   (a) ensureLoaded of all ten tracks vs the ten probes one after another (target <= 1x);
//   (b) the first preview of the longest track, from toggle to a playing voice, vs a bare
//       AudioReader decode of it at the same rate (target <= 1.2x).
// Reads the songs the build rendered beside the program.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>

#include "app/platform/audio/Mixer.h"
#include "app/platform/audio/NullOutput.h"
#include "app/platform/audio/SampleBuffer.h"
#include "app/platform/media/AudioReader.h"
#include "app/platform/media/MediaProbe.h"
#include "app/views/RoyaltyFreeAuditionPlayer.h"
#include "app/views/RoyaltyFreeDurationCache.h"
#include "app/views/RoyaltyFreeLibrary.h"
#include "bench/support/TimesReporter.h"

namespace {

namespace lib = corvinelle::views::RoyaltyFreeLibrary;
using corvinelle::views::RoyaltyFreeAuditionPlayer;
using corvinelle::views::RoyaltyFreeDurationCache;

// Sleeps in the event loop until the result's queued call arrives: a busy wait would take a
// core from the decode it waits for.
template <class Done>
void spin(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

const lib::Track& longest() {
    // Would It Matter: 2:13.
    return lib::tracks().back();
}

void BM_EnsureLoadedAllTen(benchmark::State& state) {
    for (auto _ : state) {
        RoyaltyFreeDurationCache cache;
        cache.ensureLoaded(lib::tracks());
        spin([&] { return cache.durations().size() == lib::tracks().size(); });
    }
}
// Ten probes of a few hundred microseconds each: the machine's noise is of that size, so the
// ratio is taken between medians of repeated runs.
BENCHMARK(BM_EnsureLoadedAllTen)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);

void BM_TenSequentialProbes(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& t : lib::tracks())
            benchmark::DoNotOptimize(corvinelle::platform::media::probe(*t.bundleURL(), corvinelle::platform::media::Depth::Full));
}
BENCHMARK(BM_TenSequentialProbes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);

void BM_FirstPreviewOfTheLongestTrack(benchmark::State& state) {
    corvinelle::platform::audio::Mixer mixer;
    // A running output, as in the application: it renders, so closed voices' buffers are freed.
    corvinelle::platform::audio::NullOutput output(mixer);
    const auto file = *longest().bundleURL();
    for (auto _ : state) {
        RoyaltyFreeAuditionPlayer player(mixer);
        player.toggle(longest().id, file);
        spin([&] { return player.voice() && player.voice()->isPlaying(); });
    }
}
BENCHMARK(BM_FirstPreviewOfTheLongestTrack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_BareDecodeOfTheLongestTrack(benchmark::State& state) {
    const auto file = *longest().bundleURL();
    for (auto _ : state) {
        corvinelle::platform::media::AudioReader reader(file);
        std::vector<float> samples;  // sized ahead, as the player does: the ratio is its overhead
        samples.reserve(static_cast<std::size_t>(reader.estimatedFrames() * 48000 / reader.sampleRate()));
        reader.readMono(RoyaltyFreeAuditionPlayer::kDecodeRateHz,
                        [&](std::span<const float> chunk) { samples.insert(samples.end(), chunk.begin(), chunk.end()); });
        benchmark::DoNotOptimize(corvinelle::platform::audio::SampleBuffer::fromSamples(std::move(samples), 48000));
    }
}
BENCHMARK(BM_BareDecodeOfTheLongestTrack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    lib::setAppFolderForTesting(QString::fromStdString(std::filesystem::path(ROYALTY_FREE_DIR).parent_path().string()));
    for (const auto& t : lib::tracks())
        if (!t.bundleURL()) {
            std::fprintf(stderr, "royalty_free: %s is missing; build royalty_free_tracks first\n", t.id.toUtf8().constData());
            return 1;
        }
    benchsupport::TimesReporter reporter;
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("BM_EnsureLoadedAllTen", "BM_TenSequentialProbes",
                        "(a) ensureLoaded of ten / ten sequential probes", "target <= 1");
    reporter.printRatio("BM_FirstPreviewOfTheLongestTrack/min_time:3.000/real_time",
                        "BM_BareDecodeOfTheLongestTrack/min_time:3.000/real_time",
                        "(b) first preview / bare decode", "target <= 1.2");
    return 0;
}
