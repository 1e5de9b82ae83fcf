// The video frame sampler end to end, on a generated 10 s 1920x1080 30 fps H.264 clip with a
// key frame every 250 frames and B-frames, against a baseline in the same run: a plain libav
// loop that decodes every frame with the same decoder settings and converts to BGRA only the
// frames the request pattern selects.
//
//   (a) cgImage at every 1/24 s tick from a cleared sampler (the preview's pattern);
//   (b) cgImageExact at every 1/30 s (the export's pattern);
//   (c) for reference, a fresh reader per frame, each seeking to the key frame before its
//       frame and decoding up to it, on 10 frames.
//
// (a) and (b) are reported as baseline time / sampler time; the target is at least 0.8. Each
// figure is the best of five runs, sampler and baseline taking turns. Pass a path to write the
// clip there once and keep it for later runs.
#include "app/intake/VideoFrameSampler.h"
#include "app/platform/media/VideoFrameReader.h"
#include "tests/app/support/VideoFixtures.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

namespace fs = std::filesystem;
using corvinelle::intake::VideoFrameSampler;
using corvinelle::platform::media::VideoFrameReader;

constexpr int kWidth = 1920, kHeight = 1080, kFps = 30, kFrames = 300;
constexpr int kRuns = 5;
constexpr double kTargetRatio = 0.8;

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

// The best of kRuns runs of each, the two taking turns so that a change in the machine's load
// falls on both alike.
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

// Decodes every frame of the clip in order and converts, for each requested time (increasing),
// the frame on screen then to a BGRA buffer.
void baseline(const fs::path& clip, const std::vector<double>& times) {
    AVFormatContext* input = nullptr;
    need(avformat_open_input(&input, clip.c_str(), nullptr, nullptr) >= 0, "open");
    need(avformat_find_stream_info(input, nullptr) >= 0, "stream info");
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    need(index >= 0, "video stream");
    AVStream* stream = input->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, stream->codecpar);
    codec->thread_count = std::clamp(QThread::idealThreadCount(), 1, 4);
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    need(avcodec_open2(codec, decoder, nullptr) >= 0, "decoder");

    AVPacket* packet = av_packet_alloc();
    AVFrame* shown = av_frame_alloc();
    AVFrame* next = av_frame_alloc();
    std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
    SwsContext* sws = nullptr;
    const double tick = av_q2d(stream->time_base);
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    bool haveShown = false, haveNext = false, ended = false;

    const auto decodeOne = [&](AVFrame* into) {
        for (;;) {
            const int rc = avcodec_receive_frame(codec, into);
            if (rc >= 0) return true;
            if (rc == AVERROR_EOF) return false;
            if (av_read_frame(input, packet) < 0) {
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == index) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    };
    const auto secsOf = [&](const AVFrame* f) { return (f->best_effort_timestamp - start) * tick; };

    for (double t : times) {
        for (;;) {
            if (!haveNext && !ended) {
                haveNext = decodeOne(next);
                ended = !haveNext;
            }
            if (!haveNext || (haveShown && secsOf(next) > t + 1e-6)) break;
            std::swap(shown, next);
            haveShown = true;
            haveNext = false;
        }
        sws = sws_getCachedContext(sws, shown->width, shown->height,
                                   static_cast<AVPixelFormat>(shown->format), kWidth, kHeight,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
        int stride[4] = {kWidth * 4, 0, 0, 0};
        sws_scale(sws, shown->data, shown->linesize, 0, shown->height, dst, stride);
    }
    sws_freeContext(sws);
    av_frame_free(&next);
    av_frame_free(&shown);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&input);
}

}  // namespace

int main(int argc, char** argv) {
    const bool keep = argc > 1;
    const fs::path dir = keep ? fs::path(argv[1]).parent_path()
                              : fs::temp_directory_path() / "corvinelle-bench-video-sampler";
    const fs::path clip = keep ? fs::path(argv[1]) : dir / "clip.mp4";
    if (!keep) fs::remove_all(dir);
    if (!dir.empty()) fs::create_directories(dir);

    corvinelle::testsupport::BarCodeClipSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.fps = kFps;
    spec.frameCount = kFrames;
    spec.keyFrameInterval = 250;
    spec.grainyBand = true;
    const auto writeStart = std::chrono::steady_clock::now();
    if (!keep || !fs::exists(clip)) corvinelle::testsupport::writeBarCodeClip(clip, spec);
    const std::chrono::duration<double> writeTook = std::chrono::steady_clock::now() - writeStart;
    std::printf("clip: 10 s %dx%d %d fps H.264, key frame every 250, B-frames, %.1f MB, written in %.1f s\n",
                kWidth, kHeight, kFps, fs::file_size(clip) / 1e6, writeTook.count());

    auto& sampler = VideoFrameSampler::shared();
    std::vector<double> ticks, exact;
    for (int k = 0; k < 10 * 24; ++k) ticks.push_back(k / 24.0);
    for (int k = 0; k < kFrames; ++k) exact.push_back(k / 30.0);

    int missing = 0;
    const auto [samplerTicks, baselineTicks] = bestOfTurns(
        [&] {
            sampler.clear();
            for (double t : ticks) missing += !sampler.cgImage(clip, t);
        },
        [&] { baseline(clip, ticks); });
    const auto [samplerExact, baselineExact] = bestOfTurns(
        [&] {
            sampler.clear();
            for (double t : exact) missing += !sampler.cgImageExact(clip, t);
        },
        [&] { baseline(clip, exact); });

    const auto before = VideoFrameReader::totalStats();
    const auto seekStart = std::chrono::steady_clock::now();
    for (int i = 1; i <= 10; ++i) {
        VideoFrameReader fresh(clip);
        missing += fresh.frameAt(i * 27 / 30.0, 1920).isNull();
    }
    const std::chrono::duration<double> seekTook = std::chrono::steady_clock::now() - seekStart;
    const auto after = VideoFrameReader::totalStats();
    sampler.clear();

    const auto report = [](const char* name, double samplerSecs, double baselineSecs, int frames) {
        const double ratio = baselineSecs / samplerSecs;
        std::printf("%s: sampler %.0f ms (%.2f ms a frame), baseline %.0f ms, ratio %.2f (target >= %.1f)%s\n",
                    name, samplerSecs * 1e3, samplerSecs * 1e3 / frames, baselineSecs * 1e3, ratio,
                    kTargetRatio, ratio < kTargetRatio ? "  BELOW TARGET" : "");
    };
    report("(a) cgImage every 1/24 s from a cleared sampler", samplerTicks, baselineTicks,
           static_cast<int>(ticks.size()));
    report("(b) cgImageExact every 1/30 s", samplerExact, baselineExact, static_cast<int>(exact.size()));
    std::printf("(c) a fresh reader and key-frame seek per frame: %.1f ms a frame over 10 frames "
                "(%.0f frames decoded each), against %.2f ms a frame in (b)\n",
                seekTook.count() * 1e3 / 10, (after.framesDecoded - before.framesDecoded) / 10.0,
                samplerExact * 1e3 / exact.size());
    if (missing) std::printf("%d requests gave no frame\n", missing);
    if (!keep) fs::remove_all(dir);
    return missing ? 1 : 0;
}
