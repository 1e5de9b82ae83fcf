// The movie writer's frame routine at 1920x1080, 30 fps.
//
// (a) 300 pre-rendered grainy frames (30 distinct ones, cycled) through writeVideo (frames
//     handed out to N workers, converted there, encoded in order) against a plain libav loop in
//     the same run that converts and encodes the same frames on one thread with the same
//     settings. Target: the pipeline's rate >= 0.95 x the plain loop's.
// (b) Composing only (a null sink) at 1, 2, 4 and N workers, each frame drawn by a stand-in
//     compositor that scales, turns and blends a photo-sized image over a gradient with QPainter.
//     Target: N workers >= 0.5 x N x the rate of one.
#include "app/export/FramePipeline.h"
#include "app/platform/media/H264FileWriter.h"
#include "bench/support/TimesReporter.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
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

// A stand-in for the compositor: a photo-sized image scaled, turned and blended with smooth
// sampling over a gradient canvas, about the raster work of a plate over an ambience.
std::optional<QImage> standInFrame(double t) {
    const QImage& photo = frames()[static_cast<std::size_t>(std::lround(t * kFps)) % kDistinct];
    QImage canvas(kW, kH, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&canvas);
    QLinearGradient wash(0, 0, kW, kH);
    wash.setColorAt(0, QColor(20, 30, 50));
    wash.setColorAt(1, QColor(90, 60, 40));
    p.fillRect(canvas.rect(), wash);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(kW / 2.0, kH / 2.0);
    p.rotate(2.0 * std::sin(t));
    p.scale(0.8 + 0.02 * t, 0.8 + 0.02 * t);
    p.setOpacity(0.9);
    p.drawImage(QPointF(-kW / 2.0, -kH / 2.0), photo);
    p.end();
    return canvas;
}

void BM_ComposeOnly_Workers(benchmark::State& state) {
    frames();
    movie::FrameSource source;
    source.renderFrame = [](double t, const movie::VideoFrames&) { return standInFrame(t); };
    movie::FramePipelineOptions options;
    options.workers = static_cast<int>(state.range(0));
    std::vector<double> times = frameTimes();
    times.resize(120);
    for (auto _ : state)
        movie::runFramePipeline(source, times, [](const media::Yuv420Frame&, std::int64_t) {}, options);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(times.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int n = QThread::idealThreadCount();
    std::vector<int> counts = {1, 2, 4};
    if (n != 1 && n != 2 && n != 4) counts.push_back(n);
    for (int workers : counts)
        benchmark::RegisterBenchmark(("BM_ComposeOnly_" + std::to_string(workers) + "Workers").c_str(),
                                     BM_ComposeOnly_Workers)
            ->Arg(workers)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(3);

    benchsupport::TimesReporter reporter;
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("\n");
    reporter.printRatio("BM_PlainLibavEncode_300x1080p", "BM_FramePipeline_300x1080p",
                        "(a) pipeline rate / plain libav rate", "target >= 0.95");
    const auto one = reporter.time("BM_ComposeOnly_1Workers");
    for (int workers : counts) {
        const auto t = reporter.time("BM_ComposeOnly_" + std::to_string(workers) + "Workers");
        if (!one || !t || !(*t > 0)) continue;
        const double speedUp = *one / *t;
        std::printf("(b) %d workers: %.2fx the rate of one (target >= %.2fx)\n", workers, speedUp,
                    kScalingTarget * workers);
    }
    return 0;
}
