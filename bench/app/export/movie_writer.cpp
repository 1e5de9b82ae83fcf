// The movie writer's frame routine at 1920x1080, 30 fps.
//
// (a) 300 pre-rendered grainy frames (30 distinct ones, cycled) through writeVideo (frames
//     handed out to N workers, converted there, encoded in order) against a plain libav loop in
//     the same run that converts and encodes the same frames on one thread with the same
//     settings. Target: the pipeline's rate >= 0.95 x the plain loop's.
// (b) Composing only (a null sink) at 1, 2, 4 and N workers, each frame drawn by the export's
//     compositor (plates, ambience, lens looks and its plate cache) over a 10 s slideshow of
//     three photos (300 frames). Target: N workers >= 0.5 x N x the rate of one. Again with
//     OpenCV's own threads off (cv::setNumThreads(1)), against its own one-worker rate; and the
//     two at N workers against each other.
#include "app/export/FramePipeline.h"
#include "app/looks/LookSettings.h"
#include "app/platform/media/H264FileWriter.h"
#include "bench/app/export/ExportScenes.h"
#include "bench/support/TimesReporter.h"

#include <opencv2/core.hpp>

#include <QGuiApplication>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

namespace fs = std::filesystem;
namespace movie = corvinelle::movie;
namespace media = corvinelle::platform::media;

constexpr int kW = 1920, kH = 1080, kFps = 30;
constexpr int kFrames = 300, kDistinct = 30;
constexpr double kScalingTarget = 0.5;

fs::path outputPath(const char* name) {
    const fs::path dir = fs::temp_directory_path() / "corvinelle-bench-movie-writer";
    fs::create_directories(dir);
    return dir / name;
}

// A soft gradient under fresh grain, as photos and ambience backgrounds give the encoder.
const std::vector<QImage>& frames() {
    static const std::vector<QImage> images = [] {
        std::vector<QImage> out;
        std::mt19937 random(7);
        std::uniform_int_distribution<int> grain(-12, 12);
        for (int f = 0; f < kDistinct; ++f) {
            QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < kH; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < kW; ++x) {
                    const int base = 40 + (x + f * 20) * 150 / kW + y * 40 / kH;
                    const auto c = [&](int v) { return std::clamp(v + grain(random), 0, 255); };
                    row[x] = qRgb(c(base + 30), c(base), c(base / 2 + 20));
                }
            }
            out.push_back(std::move(image));
        }
        return out;
    }();
    return images;
}

std::vector<double> frameTimes() {
    std::vector<double> times;
    for (int i = 0; i < kFrames; ++i) times.push_back(static_cast<double>(i) / kFps);
    return times;
}

void BM_FramePipeline_300x1080p(benchmark::State& state) {
    frames();
    corvinelle::bridge::RenderPlanDTO plan;
    plan.width = kW;
    plan.height = kH;
    plan.fps = kFps;
    plan.frame_times = frameTimes();
    movie::FrameSource source;
    source.renderFrame = [](double t, const movie::VideoFrames&) -> std::optional<QImage> {
        return frames()[static_cast<std::size_t>(std::lround(t * kFps)) % kDistinct];
    };
    for (auto _ : state) movie::writeVideo(plan, source, outputPath("pipeline.mp4"));
}
BENCHMARK(BM_FramePipeline_300x1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void check(int rc, const char* what) {
    if (rc < 0) throw std::runtime_error(what);
}

// The same conversion and encoder settings, one frame after another on one thread.
void plainEncode(const fs::path& path) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVFormatContext* out = nullptr;
    check(avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str()), "output");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kW;
    c->height = kH;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, kFps};
    c->thread_count = 0;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    av_opt_set(c->priv_data, "profile", "high", 0);
    av_opt_set(c->priv_data, "crf", "18", 0);
    check(avcodec_open2(c, codec, nullptr), "encoder");
    AVStream* stream = avformat_new_stream(out, nullptr);
    avcodec_parameters_from_context(stream->codecpar, c);
    stream->time_base = c->time_base;
    check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "open");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    check(avformat_write_header(out, &options), "header");
    av_dict_free(&options);
    SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_BGRA, kW, kH, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kW;
    frame->height = kH;
    check(av_frame_get_buffer(frame, 0), "frame");
    AVPacket* packet = av_packet_alloc();
    const auto drain = [&] {
        while (avcodec_receive_packet(c, packet) >= 0) {
            packet->duration = 1;
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(out, packet), "write");
        }
    };
    for (int i = 0; i < kFrames; ++i) {
        const QImage& image = frames()[static_cast<std::size_t>(i % kDistinct)];
        check(av_frame_make_writable(frame), "writable");
        const uint8_t* src[1] = {image.constBits()};
        const int stride[1] = {static_cast<int>(image.bytesPerLine())};
        sws_scale(sws, src, stride, 0, kH, frame->data, frame->linesize);
        frame->pts = i;
        check(avcodec_send_frame(c, frame), "send");
        drain();
    }
    check(avcodec_send_frame(c, nullptr), "flush");
    drain();
    check(av_write_trailer(out), "trailer");
    avio_closep(&out->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(sws);
    avcodec_free_context(&c);
    avformat_free_context(out);
}

void BM_PlainLibavEncode_300x1080p(benchmark::State& state) {
    frames();
    for (auto _ : state) plainEncode(outputPath("plain.mp4"));
}
BENCHMARK(BM_PlainLibavEncode_300x1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// The export compositor's frame source over a slideshow of three photos; the plate cache is
// fresh for each run, as for an export.
struct Slideshow {
    corvinelle::bridge::RenderPlanDTO plan = exportscenes::slideshow(3, kW, kH);
    exportscenes::Images images = exportscenes::photos(3, kW, kH);
    std::vector<double> times;

    Slideshow() {
        for (int i = 0; i < 10 * kFps; ++i) times.push_back(static_cast<double>(i) / kFps);
    }
    movie::FrameSource source() const {
        auto cache = std::make_shared<movie::LayerImageCache>(movie::LayerImageCache::boundFor({kW, kH}));
        movie::FrameSource source;
        source.renderFrame = [this, cache](double t, const movie::VideoFrames& frames) {
            return movie::renderFrame(t, plan, images.lookup(), corvinelle::looks::LookSettings{}, frames,
                                      cache.get());
        };
        return source;
    }
};

const Slideshow& slideshow() {
    static const Slideshow show;
    return show;
}

// Arguments: workers, and 1 to turn OpenCV's own threads off meanwhile.
void BM_ComposeOnly_Workers(benchmark::State& state) {
    const Slideshow& show = slideshow();
    movie::FramePipelineOptions options;
    options.workers = static_cast<int>(state.range(0));
    const int openCvThreads = cv::getNumThreads();
    if (state.range(1) == 1) cv::setNumThreads(1);
    for (auto _ : state)
        movie::runFramePipeline(show.source(), show.times, [](const media::Yuv420Frame&, std::int64_t) {}, options);
    cv::setNumThreads(openCvThreads);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(show.times.size()));
}

std::string composeName(int workers, bool openCvSingle) {
    return "BM_ComposeOnly_" + std::to_string(workers) + "Workers" + (openCvSingle ? "_cv1" : "");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int n = QThread::idealThreadCount();
    std::vector<int> counts = {1, 2, 4};
    if (n != 1 && n != 2 && n != 4) counts.push_back(n);
    for (bool openCvSingle : {false, true})
        for (int workers : counts)
            benchmark::RegisterBenchmark(composeName(workers, openCvSingle).c_str(), BM_ComposeOnly_Workers)
                ->Args({workers, openCvSingle ? 1 : 0})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1)
                ->Repetitions(3);

    benchsupport::TimesReporter reporter;
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("\n");
    reporter.printRatio("BM_PlainLibavEncode_300x1080p", "BM_FramePipeline_300x1080p",
                        "(a) pipeline rate / plain libav rate", "target >= 0.95");
    // Each series against its own one-worker rate: with OpenCV's threads on, one worker already
    // keeps more than one core busy, so that series cannot show the pipeline's own scaling.
    for (bool openCvSingle : {false, true}) {
        const auto one = reporter.time(composeName(1, openCvSingle));
        for (int workers : counts) {
            const auto t = reporter.time(composeName(workers, openCvSingle));
            if (!one || !t || !(*t > 0)) continue;
            std::printf("(b)%s %d workers: %.2fx the rate of one (target >= %.2fx)\n",
                        openCvSingle ? " cv::setNumThreads(1)," : "", workers, *one / *t, kScalingTarget * workers);
        }
    }
    // Whether one OpenCV thread is worth setting during an export: more than 10 % faster at N.
    const auto own = reporter.time(composeName(counts.back(), false));
    const auto single = reporter.time(composeName(counts.back(), true));
    if (own && single && *single > 0)
        std::printf("(b) %d workers, cv::setNumThreads(1) / OpenCV's own threads: %.2fx the rate (set it if > 1.10x)\n",
                    counts.back(), *own / *single);
    return 0;
}
