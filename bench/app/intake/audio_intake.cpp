// Audio intake end to end, on a generated 10-minute 44100 Hz stereo AAC .m4a, against a baseline
// in the same run: a plain libav loop that decodes every frame of the file and converts nothing.
//
//   bench_audio_intake [song.m4a]
//
// With a path, the song is written there once and kept for later runs; without, it goes to a
// scratch folder that is removed at the end. The normalised copies go to a scratch cache folder
// ($XDG_CACHE_HOME is pointed there before anything else starts). Reports:
//   (a) decodeMono / baseline (target <= 1.5);
//   (b) building the normalised copy from an empty cache / baseline (target <= 4: two decodes,
//       resampling, a 115 MB write and its fsync), and how far the peak RSS rose during the build
//       (target < 64 MiB: nothing holds the whole sound);
//   (c) a second request for the built copy, on the same cache and on a fresh one that finds the
//       copy on disk (target < 1 ms).
// Each time is the best of three runs, the two sides taking turns. Target misses are printed, not
// fatal; a failed build exits 1.
#include "app/intake/AudioDecoder.h"
#include "app/intake/AudioLoudnessCache.h"
#include "bench/support/PeakRss.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

extern char** environ;

namespace {

namespace fs = std::filesystem;
using corvinelle::intake::AudioLoudness::Cache;
using Clock = std::chrono::steady_clock;
using benchsupport::resetPeakRss;
using benchsupport::statusMiB;

constexpr int kRuns = 3;
constexpr double kDecodeTarget = 1.5;
constexpr double kBuildTarget = 4.0;
constexpr double kRssRiseTargetMiB = 64.0;
constexpr double kSecondRequestTargetMs = 1.0;

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::pair<double, double> bestOfTurns(const std::function<void()>& a, const std::function<void()>& b) {
    double bestA = 1e30, bestB = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        bestA = std::min(bestA, secondsOf(a));
        bestB = std::min(bestB, secondsOf(b));
    }
    return {bestA, bestB};
}

void need(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

void run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    need(posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0, "start ffmpeg");
    int status = 0;
    need(waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0, "ffmpeg failed");
}

// Music-like enough for the encoder: two tones per side and a little noise.
void writeSong(const fs::path& song) {
    const fs::path temporary = song.parent_path() / (".tmp-" + song.filename().string());
    run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc=0.25*sin(2*PI*220*t)+0.1*sin(2*PI*2637*t)+0.03*(random(0)-0.5)|"
         "0.2*sin(2*PI*330*t)+0.1*sin(2*PI*1760*t)+0.03*(random(1)-0.5):s=44100:d=600",
         "-c:a", "aac", "-b:a", "192k", temporary.string()});
    fs::rename(temporary, song);
}

// Decodes every packet of the best audio stream and keeps nothing.
std::int64_t baseline(const fs::path& song) {
    AVFormatContext* input = nullptr;
    need(avformat_open_input(&input, song.c_str(), nullptr, nullptr) >= 0, "open");
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    need(index >= 0, "audio stream");
    const AVStream* stream = input->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, stream->codecpar);
    need(avcodec_open2(codec, decoder, nullptr) >= 0, "decoder");
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t frames = 0;
    const auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            frames += frame->nb_samples;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == index) avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        drain();
    }
    avcodec_send_packet(codec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&input);
    return frames;
}


}  // namespace

int main(int argc, char** argv) {
    const fs::path scratch = fs::temp_directory_path() / ("corvinelle-bench-audio-" + std::to_string(getpid()));
    fs::create_directories(scratch / "cache");
    setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    const bool keep = argc > 1;
    const fs::path song = keep ? fs::absolute(argv[1]) : scratch / "song.m4a";
    int status = 0;
    try {
        if (!fs::exists(song)) {
            const double took = secondsOf([&] { writeSong(song); });
            std::printf("song: written in %.1f s\n", took);
        }
        std::printf("song: %s, %.1f MB\n", song.c_str(), fs::file_size(song) / 1e6);
        std::int64_t baselineFrames = baseline(song);  // also warms the file cache

        std::size_t decodedFrames = 0;
        const auto [decodeSecs, baselineSecs] = bestOfTurns(
            [&] { decodedFrames = corvinelle::intake::AudioDecoder::decodeMono(song).samples.size(); },
            [&] { baselineFrames = baseline(song); });
        const double decodeRatio = decodeSecs / baselineSecs;
        std::printf("baseline: plain libav decoding, %lld frames, %.0f ms\n",
                    static_cast<long long>(baselineFrames), baselineSecs * 1e3);
        std::printf("(a) decodeMono: %zu frames, %.0f ms, ratio %.2f (target <= %.1f)%s\n", decodedFrames,
                    decodeSecs * 1e3, decodeRatio, kDecodeTarget, decodeRatio > kDecodeTarget ? "  OVER TARGET" : "");

        double buildSecs = 1e30, rssRise = 0.0;
        bool peakKnown = true;
        std::uintmax_t copyBytes = 0;
        for (int attempt = 0; attempt < kRuns; ++attempt) {
            fs::remove_all(Cache::cacheDirectory());
            Cache cache;
            peakKnown = resetPeakRss() && peakKnown;
            const double before = statusMiB("VmRSS");
            std::optional<fs::path> copy;
            buildSecs = std::min(buildSecs, secondsOf([&] { copy = cache.normalizedAudioURL(song).result(); }));
            rssRise = std::max(rssRise, statusMiB("VmHWM") - before);
            need(copy.has_value(), "the build gave no copy");
            copyBytes = fs::file_size(*copy);
        }
        const double buildRatio = buildSecs / baselineSecs;
        std::printf("(b) build from an empty cache: %.0f ms for %.1f MB, ratio %.2f (target <= %.1f)%s\n",
                    buildSecs * 1e3, copyBytes / 1e6, buildRatio, kBuildTarget,
                    buildRatio > kBuildTarget ? "  OVER TARGET" : "");
        std::printf("    peak RSS rise during the build: %.1f MiB (target < %.0f MiB)%s%s\n", rssRise,
                    kRssRiseTargetMiB, rssRise >= kRssRiseTargetMiB ? "  OVER TARGET" : "",
                    peakKnown ? "" : " (peak could not be reset: an upper bound)");

        Cache warm;
        need(warm.normalizedAudioURL(song).result().has_value(), "no copy on disk");
        double sameCache = 1e30, freshCache = 1e30;
        for (int i = 0; i < 200; ++i)
            sameCache = std::min(sameCache, secondsOf([&] { warm.normalizedAudioURL(song).result(); }));
        for (int i = 0; i < 20; ++i) {
            Cache fresh;
            freshCache = std::min(freshCache, secondsOf([&] { fresh.normalizedAudioURL(song).result(); }));
        }
        const double worstMs = std::max(sameCache, freshCache) * 1e3;
        std::printf("(c) second request: %.3f ms remembered, %.3f ms found on disk by a fresh cache "
                    "(target < %.0f ms)%s\n",
                    sameCache * 1e3, freshCache * 1e3, kSecondRequestTargetMs,
                    worstMs >= kSecondRequestTargetMs ? "  OVER TARGET" : "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_audio_intake: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return status;
}
