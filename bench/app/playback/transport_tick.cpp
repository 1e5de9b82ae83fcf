// The transport's tick on a 1,000-clip timeline at 120 Hz (+1/120 s of host time per call, a
// no-op preview sink, every throttle firing at its own rate and the selection following through
// a model that forgets each selection, so every follow selects), against placing that timeline's
// clips once (TimelineMath::ranges), which a tick must not do. 200 of the clips are videos in
// pairs, so each pair's transition sounds two voices; their normalised copies are in the real
// loudness cache (under a scratch XDG_CACHE_HOME) and known to the player before the ticks are
// timed, so each tick syncs the video sound as playback does. Fails when a tick costs half a
// placement or more, or when its 99th percentile reaches 1 ms.
//
// It also prints the first-audition delay of a 4-minute stereo AAC song: from the first
// audition asked of a song not decoded yet to its voice sounding.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/intake/AudioLoudnessCache.h"
#include "app/motion/TimelineMath.h"
#include "app/platform/media/WavWriter.h"
#include "app/playback/MusicTrimAuditionPlayer.h"
#include "bench/support/TimesReporter.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/AudioFixtures.h"

using namespace corvinelle;
using namespace corvinelle::playback;

namespace {

constexpr double kMaxRatio = 0.5;
constexpr double kMaxP99Ms = 1.0;
constexpr int kClips = 1000;
constexpr double kTickSecs = 1.0 / 120.0;
constexpr int kVideoEvery = 10;  // clips 0 and 1 of every ten are videos: 200 in all

bool isVideoClip(int i) { return i % kVideoEvery < 2; }
std::string videoPath(int i) { return "/Users/someone/Movies/Holiday 2026/MOV_" + std::to_string(1000 + i) + ".mp4"; }

// One 4 s copy, linked into the cache under every video's key: the cache finds them on disk.
void seedCopies(const std::filesystem::path& scratch) {
    const auto shared = scratch / "copy.wav";
    platform::media::WavWriter writer(shared);
    std::vector<float> samples(4 * 48000, 0.1F);
    writer.append(samples);
    writer.finish();
    const auto folder = intake::AudioLoudness::Cache::cacheDirectory();
    for (int i = 0; i < kClips; ++i) {
        if (!isVideoClip(i)) continue;
        const auto copy = folder / (intake::AudioLoudness::Cache::cacheKey(videoPath(i)) + ".wav");
        std::error_code ec;
        std::filesystem::remove(copy, ec);
        std::filesystem::create_hard_link(shared, copy);
    }
}

bool turnEventLoopUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bridge::TimelineDTO longTimeline() {
    bridge::TimelineDTO t;
    for (int i = 0; i < kClips; ++i) {
        bridge::ClipDTO clip;
        clip.id = "clip-" + std::to_string(i);
        clip.asset_id = "asset-" + std::to_string(i);
        clip.asset_path = isVideoClip(i) ? videoPath(i)
                                         : "/Users/someone/Pictures/Holiday 2026/IMG_" + std::to_string(1000 + i) + ".jpg";
        clip.duration_secs = 4.0;
        clip.transition = "crossfade";
        clip.transition_secs = i == 0 ? 0.0 : 1.0;
        t.clips.push_back(clip);
    }
    t.total_duration_secs = 3.0 * kClips + 1.0;
    return t;
}

struct Rig {
    FakeClock clock;
    FakeTransportModel model;
    PlaybackController controller{clock.fn(), silentOutput()};
    Rig() {
        model.timeline_ = longTimeline();
        model.keepsSelection = false;
        controller.setPreviewSink([](double) {});
        controller.attach(model);
        // Every video's copy is asked for and known before the ticks run.
        for (const auto& range : motion::TimelineMath::ranges(*model.timeline_)) {
            if (range.clip.asset_path.ends_with(".mp4")) controller.seek((range.start + range.end) / 2);
        }
        if (!turnEventLoopUntil([&] { return controller.previewVideoAudio().requestsInFlight() == 0; }) ||
            controller.previewVideoAudio().readyNormalized().size() != kClips / kVideoEvery * 2) {
            std::fprintf(stderr, "the videos' copies were not found\n");
            std::exit(1);
        }
        controller.seek(0.0);
        controller.play();
    }
    void tick() {
        clock.advance(kTickSecs);
        PlaybackTestAccess::frame(controller);
        if (!controller.isPlaying()) {  // the end: go round again
            controller.seek(0.0);
            controller.play();
        }
    }
};

void BM_TransportTick1000Clips(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) rig.tick();
}
BENCHMARK(BM_TransportTick1000Clips);

void BM_PlaceClips1000(benchmark::State& state) {
    const auto timeline = longTimeline();
    for (auto _ : state) benchmark::DoNotOptimize(motion::TimelineMath::ranges(timeline));
}
BENCHMARK(BM_PlaceClips1000);

// The 99th percentile of single ticks over 60 s of playback, and the most video voices that
// sounded at once meanwhile.
double tickP99Ms(std::size_t& mostVoices) {
    Rig rig;
    std::vector<double> ms;
    ms.reserve(7200);
    mostVoices = 0;
    for (int i = 0; i < 7200; ++i) {
        const auto start = std::chrono::steady_clock::now();
        rig.tick();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        mostVoices = std::max(mostVoices, rig.controller.previewVideoAudio().slotCount());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() * 99 / 100];
}

// From the first audition of a song not decoded yet until its voice sounds, in ms.
double firstAuditionMs(const std::string& song) {
    platform::audio::Mixer mixer;
    platform::audio::NullOutput output(mixer, [] { return 0.0; });
    MusicTrimAuditionPlayer player(mixer);
    const auto start = std::chrono::steady_clock::now();
    player.scrub(song, 60.0);
    if (!turnEventLoopUntil([&] { return !player.isDecoding(song); })) return -1.0;
    player.scrub(song, 60.0);
    if (!player.voice() || !player.voice()->isPlaying()) return -1.0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir scratch;
    qputenv("XDG_CACHE_HOME", QByteArray(scratch.path().toUtf8() + "/cache"));
    QCoreApplication app(argc, argv);  // the notification hub lives on the main thread
    seedCopies(scratch.path().toStdString());
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    std::size_t voices = 0;
    const double p99 = tickP99Ms(voices);
    std::printf("tick p99 = %.4f ms (limit %.1f ms), at most %zu video voices at once\n", p99, kMaxP99Ms, voices);
    bool ok = p99 < kMaxP99Ms && voices == 2;
    if (const auto ratio = reporter.ratio("BM_TransportTick1000Clips", "BM_PlaceClips1000")) {
        std::printf("tick / placing the clips: %.3fx (limit %.1fx)\n", *ratio, kMaxRatio);
        ok = ok && *ratio <= kMaxRatio;
    }

    const auto song = std::filesystem::path(scratch.path().toStdString()) / "song.m4a";
    testsupport::writeGeneratedAudio(song, {{"0.3*sin(2*PI*440*t)", "0.3*sin(2*PI*660*t)"}, 44100, 240.0, "aac"});
    std::vector<double> delays;
    for (int i = 0; i < 3; ++i) delays.push_back(firstAuditionMs(song.string()));
    std::sort(delays.begin(), delays.end());
    std::printf("first audition of a 4-minute song: %.0f ms (median of 3)\n", delays[1]);
    return ok ? 0 : 1;
}
