#include "tests/app/support/VideoFixtures.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace corvinelle::testsupport {
namespace {

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct OutputFree {
    void operator()(AVFormatContext* c) const {
        if (!(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

int check(int rc, const char* what) {
    if (rc < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        throw std::runtime_error(std::string(what) + ": " + text);
    }
    return rc;
}

template <typename T>
T* need(T* p, const char* what) {
    if (!p) throw std::runtime_error(std::string(what) + " failed");
    return p;
}

CodecPtr openEncoder(AVCodecID id, const std::function<void(AVCodecContext*)>& setUp) {
    const AVCodec* codec = need(avcodec_find_encoder(id), "avcodec_find_encoder");
    CodecPtr ctx(need(avcodec_alloc_context3(codec), "avcodec_alloc_context3"));
    setUp(ctx.get());
    check(avcodec_open2(ctx.get(), codec, nullptr), "avcodec_open2");
    return ctx;
}

FramePtr videoFrame(const AVCodecContext* ctx) {
    FramePtr frame(need(av_frame_alloc(), "av_frame_alloc"));
    frame->format = ctx->pix_fmt;
    frame->width = ctx->width;
    frame->height = ctx->height;
    check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
    return frame;
}

// A diagonal ramp moving by `step`, so consecutive frames differ and decoders see real content.
void paintYuv(AVFrame* f, int step) {
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>((x + y) * 3 + step * 8);
    for (int y = 0; y < f->height / 2; ++y)
        for (int x = 0; x < f->width / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(96 + step * 4);
            f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(160 - step * 4);
        }
}

void paintPacked(AVFrame* f, int bytesPerPixel, int step) {
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width * bytesPerPixel; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(x * 5 + y * 3 + step * 37);
}

// Sends one frame (or the flush, for nullptr) and hands every packet that comes out to `sink`.
void encode(AVCodecContext* ctx, const AVFrame* frame, const std::function<void(AVPacket*)>& sink) {
    check(avcodec_send_frame(ctx, frame), "avcodec_send_frame");
    PacketPtr packet(need(av_packet_alloc(), "av_packet_alloc"));
    for (;;) {
        const int rc = avcodec_receive_packet(ctx, packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        check(rc, "avcodec_receive_packet");
        sink(packet.get());
        av_packet_unref(packet.get());
    }
}

std::vector<uint8_t> encodeStill(AVCodecID id, AVPixelFormat format, int bytesPerPixel, int w,
                                 int h) {
    auto ctx = openEncoder(id, [&](AVCodecContext* c) {
        c->width = w;
        c->height = h;
        c->pix_fmt = format;
        c->time_base = {1, 25};
    });
    auto frame = videoFrame(ctx.get());
    if (bytesPerPixel == 0) paintYuv(frame.get(), 0);
    else paintPacked(frame.get(), bytesPerPixel, 0);
    frame->pts = 0;
    std::vector<uint8_t> bytes;
    const auto keep = [&](AVPacket* p) { bytes.insert(bytes.end(), p->data, p->data + p->size); };
    encode(ctx.get(), frame.get(), keep);
    encode(ctx.get(), nullptr, keep);
    if (bytes.empty()) throw std::runtime_error("encoder produced no picture");
    return bytes;
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

OutputPtr openOutput(const std::filesystem::path& path, const char* muxer) {
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, muxer, path.c_str()),
          "avformat_alloc_output_context2");
    OutputPtr out(need(raw, "avformat_alloc_output_context2"));
    return out;
}

void startOutput(AVFormatContext* out, const std::filesystem::path& path) {
    if (!(out->oformat->flags & AVFMT_NOFILE))
        check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
    check(avformat_write_header(out, nullptr), "avformat_write_header");
}

AVStream* addStream(AVFormatContext* out, const AVCodecContext* ctx) {
    AVStream* st = need(avformat_new_stream(out, nullptr), "avformat_new_stream");
    check(avcodec_parameters_from_context(st->codecpar, ctx), "avcodec_parameters_from_context");
    st->time_base = ctx->time_base;
    return st;
}

// A video packet that comes out without a duration lasts one frame (one tick of the codec's time
// base); without it the muxer guesses the last frame's length as zero and the clip comes out a
// frame short.
std::function<void(AVPacket*)> muxInto(AVFormatContext* out, const AVCodecContext* ctx,
                                       const AVStream* st) {
    return [=](AVPacket* p) {
        if (p->duration <= 0 && ctx->codec_type == AVMEDIA_TYPE_VIDEO) p->duration = 1;
        av_packet_rescale_ts(p, ctx->time_base, st->time_base);
        p->stream_index = st->index;
        check(av_interleaved_write_frame(out, p), "av_interleaved_write_frame");
    };
}

void globalHeaderIfNeeded(const AVFormatContext* out, AVCodecContext* c) {
    if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

}  // namespace

void writeVideoClip(const std::filesystem::path& path, const VideoClipSpec& spec) {
    auto out = openOutput(path, spec.container.c_str());
    auto ctx = openEncoder(AV_CODEC_ID_MPEG4, [&](AVCodecContext* c) {
        c->width = spec.width;
        c->height = spec.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = {1, spec.fps};
        c->framerate = {spec.fps, 1};
        c->gop_size = 12;
        c->bit_rate = 200'000;
        globalHeaderIfNeeded(out.get(), c);
    });
    AVStream* st = addStream(out.get(), ctx.get());
    for (const auto& [key, value] : spec.tags)
        check(av_dict_set(&out->metadata, key.c_str(), value.c_str(), 0), "av_dict_set");
    if (spec.displayRotationDegrees != 0.0) {
        auto* matrix = reinterpret_cast<int32_t*>(need(
            av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)),
            "av_stream_new_side_data"));
        av_display_rotation_set(matrix, spec.displayRotationDegrees);
    }
    startOutput(out.get(), path);
    const auto sink = muxInto(out.get(), ctx.get(), st);
    for (int i = 0; i < spec.frameCount; ++i) {
        auto frame = videoFrame(ctx.get());
        paintYuv(frame.get(), i);
        frame->pts = i;
        encode(ctx.get(), frame.get(), sink);
    }
    encode(ctx.get(), nullptr, sink);
    check(av_write_trailer(out.get()), "av_write_trailer");
}

std::vector<std::uint8_t> encodeJpeg(int width, int height) {
    return encodeStill(AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 0, width, height);
}

void writeJpegImage(const std::filesystem::path& path, int width, int height) {
    writeBytes(path, encodeJpeg(width, height));
}

void writePngImage(const std::filesystem::path& path, int width, int height) {
    writeBytes(path, encodeStill(AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, 3, width, height));
}

void writeAnimatedGif(const std::filesystem::path& path, int width, int height, int frames) {
    auto out = openOutput(path, "gif");
    auto ctx = openEncoder(AV_CODEC_ID_GIF, [&](AVCodecContext* c) {
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_RGB8;
        c->time_base = {1, 10};
    });
    AVStream* st = addStream(out.get(), ctx.get());
    startOutput(out.get(), path);
    const auto sink = muxInto(out.get(), ctx.get(), st);
    for (int i = 0; i < frames; ++i) {
        auto frame = videoFrame(ctx.get());
        paintPacked(frame.get(), 1, i);
        frame->pts = i;
        encode(ctx.get(), frame.get(), sink);
    }
    encode(ctx.get(), nullptr, sink);
    check(av_write_trailer(out.get()), "av_write_trailer");
}

void writeAudioWithCover(const std::filesystem::path& path, double secs) {
    constexpr int rate = 44'100;
    auto out = openOutput(path, "ipod");
    auto ctx = openEncoder(AV_CODEC_ID_AAC, [&](AVCodecContext* c) {
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = rate;
        av_channel_layout_default(&c->ch_layout, 1);
        c->bit_rate = 64'000;
        c->time_base = {1, rate};
        globalHeaderIfNeeded(out.get(), c);
    });
    AVStream* audio = addStream(out.get(), ctx.get());

    constexpr int coverWidth = 32, coverHeight = 32;
    const std::vector<uint8_t> jpeg = encodeJpeg(coverWidth, coverHeight);
    AVStream* cover = need(avformat_new_stream(out.get(), nullptr), "avformat_new_stream");
    cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    cover->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    cover->codecpar->width = coverWidth;
    cover->codecpar->height = coverHeight;
    cover->disposition = AV_DISPOSITION_ATTACHED_PIC;

    startOutput(out.get(), path);
    {
        PacketPtr picture(need(av_packet_alloc(), "av_packet_alloc"));
        check(av_new_packet(picture.get(), static_cast<int>(jpeg.size())), "av_new_packet");
        std::copy(jpeg.begin(), jpeg.end(), picture->data);
        picture->stream_index = cover->index;
        picture->flags |= AV_PKT_FLAG_KEY;
        picture->pts = picture->dts = 0;
        check(av_interleaved_write_frame(out.get(), picture.get()), "write cover");
    }

    const auto sink = muxInto(out.get(), ctx.get(), audio);
    const int total = static_cast<int>(secs * rate);
    for (int done = 0; done < total; done += ctx->frame_size) {
        FramePtr frame(need(av_frame_alloc(), "av_frame_alloc"));
        frame->format = ctx->sample_fmt;
        frame->sample_rate = rate;
        frame->nb_samples = ctx->frame_size;
        check(av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout), "av_channel_layout_copy");
        check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
        auto* samples = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i)
            samples[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (done + i) / rate));
        frame->pts = done;
        encode(ctx.get(), frame.get(), sink);
    }
    encode(ctx.get(), nullptr, sink);
    check(av_write_trailer(out.get()), "av_write_trailer");
}

}  // namespace corvinelle::testsupport
