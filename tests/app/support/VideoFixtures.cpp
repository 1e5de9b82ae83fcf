/*
 * Generates small video, picture and audio files for tests, mostly through FFmpeg's libraries. A
 * clip writer opens a muxer and an encoder, describes the streams, writes the header, then paints
 * frames and sends them through encode(), whose sink from muxInto() passes packets to the muxer. A
 * flush and the trailer finish the file. Library failures become std::runtime_error through
 * check() and need(), while the smart pointers release what was opened. Bar-code clips carry their
 * frame number in the picture, and readBarCode() gets it back from a decoded image.
 */
#include "tests/app/support/VideoFixtures.h"

#include "tests/app/support/AudioFixtures.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace corvinelle::testsupport {
namespace {

// FFmpeg's free functions take the address of a pointer and null it, so the deleters pass their
// own parameter.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// Closes the file before freeing the context that holds its handle. It writes no trailer: each
// writer does that itself on success, and an exception leaves the file unfinished.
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

// FFmpeg reports errors as negative numbers. Other results pass through, so a call can be wrapped
// in place.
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

// The callback runs between allocation and opening because the encoder reads its settings when it
// opens. The context is already owned by then, so a throwing callback does not leak it.
CodecPtr openEncoder(AVCodecID id, const std::function<void(AVCodecContext*)>& setUp) {
    const AVCodec* codec = need(avcodec_find_encoder(id), "avcodec_find_encoder");
    CodecPtr ctx(need(avcodec_alloc_context3(codec), "avcodec_alloc_context3"));
    setUp(ctx.get());
    check(avcodec_open2(ctx.get(), codec, nullptr), "avcodec_open2");
    return ctx;
}

// Format and size must be set before the buffer is requested, as they determine the planes.
// Callers make a new frame for each picture because an encoder may still hold references to
// earlier ones.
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
    // The cast wraps the ramp at 256: in step 0, pixel (40, 50) gives 90 * 3 = 270, stored as 14.
    // Rows are addressed by linesize, which can exceed the width because of padding.
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>((x + y) * 3 + step * 8);
    // In 4:2:0 one chroma sample covers 2x2 pixels, so both chroma planes have half the width and
    // height.
    for (int y = 0; y < f->height / 2; ++y)
        for (int x = 0; x < f->width / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(96 + step * 4);
            f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(160 - step * 4);
        }
}

// Here x counts bytes and not pixels, so the channels of one RGB pixel differ by 5 each. One
// routine thus serves both 3-byte RGB and 1-byte RGB8.
void paintPacked(AVFrame* f, int bytesPerPixel, int step) {
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width * bytesPerPixel; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(x * 5 + y * 3 + step * 37);
}

// Sends one frame (or the flush, for nullptr) and hands every packet that comes out to `sink`.
void encode(AVCodecContext* ctx, const AVFrame* frame, const std::function<void(AVPacket*)>& sink) {
    // An encoder may hold frames back, so one frame in can yield no packet or several. EAGAIN asks
    // for more input and EOF follows a completed flush; both are normal ends of the loop.
    check(avcodec_send_frame(ctx, frame), "avcodec_send_frame");
    PacketPtr packet(need(av_packet_alloc(), "av_packet_alloc"));
    for (;;) {
        const int rc = avcodec_receive_packet(ctx, packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        check(rc, "avcodec_receive_packet");
        sink(packet.get());
        // The packet is reused for the next receive, so a sink that needs the data later must copy
        // it or take over the reference before returning.
        av_packet_unref(packet.get());
    }
}

// Encodes one picture and joins its packets, which for JPEG and PNG already form a complete image
// file without a muxer. A bytesPerPixel of 0 selects the planar YUV painter; other values select
// the packed one.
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
    // A failed open makes the write fail too, so this one test covers both.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The muxer is chosen by name, so the path's extension does not decide the format. No file is
// opened yet.
OutputPtr openOutput(const std::filesystem::path& path, const char* muxer) {
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, muxer, path.c_str()),
          "avformat_alloc_output_context2");
    OutputPtr out(need(raw, "avformat_alloc_output_context2"));
    return out;
}

// Streams, tags and side data must be in place before this call, because the header describes
// them. Muxers flagged NOFILE do their own input and output and get no handle.
void startOutput(AVFormatContext* out, const std::filesystem::path& path) {
    if (!(out->oformat->flags & AVFMT_NOFILE))
        check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
    check(avformat_write_header(out, nullptr), "avformat_write_header");
}

// Takes an encoder that is already open, since opening it can produce the extra data copied here.
// The time base is only a request: writing the header may replace it.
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
    // The returned function keeps raw pointers, so both contexts and the stream must outlive it.
    // It reads the stream's time base on each call and so sees the one chosen by the header. With
    // 25 fps and a stream base of 1/12800, a duration of 1 becomes 512; the default must therefore
    // be filled in before the rescaling.
    return [=](AVPacket* p) {
        if (p->duration <= 0 && ctx->codec_type == AVMEDIA_TYPE_VIDEO) p->duration = 1;
        av_packet_rescale_ts(p, ctx->time_base, st->time_base);
        p->stream_index = st->index;
        check(av_interleaved_write_frame(out, p), "av_interleaved_write_frame");
    };
}

// Such containers store the codec's headers once in the stream description instead of in the
// packets. The flag has an effect only if it is set before the encoder opens.
void globalHeaderIfNeeded(const AVFormatContext* out, AVCodecContext* c) {
    if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

// Settings for writeH264(). Width, height and paint have no usable default and must be filled in;
// setUpStream may stay empty.
struct H264Clip {
    int width = 0, height = 0;  // as stored
    int fps = 30;
    int frameCount = 1;
    int keyFrameInterval = 250;
    int bFrames = 3;
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_MPEG;
    AVRational sampleAspect = {1, 1};
    bool indexAtFront = false;
    std::string container = "mp4";
    std::function<void(AVStream*)> setUpStream;  // before the header is written
    std::function<void(AVFrame*, int)> paint;    // frame and its index, YUV 4:2:0
};

void writeH264(const std::filesystem::path& path, const H264Clip& clip) {
    // The log level belongs to the whole process and stays changed after this function returns.
    av_log_set_level(AV_LOG_ERROR);  // libx264 reports its settings and statistics at INFO
    auto out = openOutput(path, clip.container.c_str());
    // Asks for libx264 by name because the private options set below belong to that encoder, and
    // another H.264 encoder might not know them.
    const AVCodec* codec = need(avcodec_find_encoder_by_name("libx264"), "libx264 encoder");
    CodecPtr ctx(need(avcodec_alloc_context3(codec), "avcodec_alloc_context3"));
    ctx->width = clip.width;
    ctx->height = clip.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick lasts one frame, so a frame's index can serve directly as its timestamp.
    ctx->time_base = {1, clip.fps};
    ctx->framerate = {clip.fps, 1};
    ctx->gop_size = clip.keyFrameInterval;
    ctx->max_b_frames = clip.bFrames;
    ctx->colorspace = clip.colorspace;
    ctx->color_range = clip.range;
    ctx->sample_aspect_ratio = clip.sampleAspect;
    globalHeaderIfNeeded(out.get(), ctx.get());
    // Private options must also be set before avcodec_open2, which reads them.
    check(av_opt_set(ctx->priv_data, "preset", "veryfast", 0), "x264 preset");
    check(av_opt_set(ctx->priv_data, "crf", "16", 0), "x264 crf");
    // Key frames only where the interval puts them, however much a frame differs from the last.
    check(av_opt_set(ctx->priv_data, "x264-params", "scenecut=0", 0), "x264 params");
    check(avcodec_open2(ctx.get(), codec, nullptr), "avcodec_open2");

    AVStream* st = addStream(out.get(), ctx.get());
    st->sample_aspect_ratio = clip.sampleAspect;
    if (clip.setUpStream) clip.setUpStream(st);
    if (!(out->oformat->flags & AVFMT_NOFILE))
        check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
    AVDictionary* options = nullptr;
    // With faststart the muxer moves the index ahead of the media data when the trailer is
    // written.
    if (clip.indexAtFront) av_dict_set(&options, "movflags", "+faststart", 0);
    const int rc = avformat_write_header(out.get(), &options);
    // The header call leaves unused entries in the dictionary. It is freed before the result is
    // checked, since check() may throw.
    av_dict_free(&options);
    check(rc, "avformat_write_header");

    const auto sink = muxInto(out.get(), ctx.get(), st);
    for (int i = 0; i < clip.frameCount; ++i) {
        auto frame = videoFrame(ctx.get());
        clip.paint(frame.get(), i);
        frame->pts = i;
        encode(ctx.get(), frame.get(), sink);
    }
    // B-frames and lookahead keep pictures inside the encoder; without this flush the end of the
    // clip would be lost.
    encode(ctx.get(), nullptr, sink);
    check(av_write_trailer(out.get()), "av_write_trailer");
}

// Luma levels of limited-range video: 16 is black and 235 is white, with 128 for the band between
// them.
constexpr uint8_t kBlack = 16, kWhite = 235, kBand = 128;

// The luma of upright pixel (x, y) of bar-code frame `index` in a w x h picture.
uint8_t barCodeLuma(int index, int x, int y, int w, int h, bool grainy) {
    if (y < h / 4) {
        if (!grainy) return kBand;
        // A hash of position and frame index replaces a random generator, so the grain changes
        // from frame to frame yet repeats exactly between runs.
        uint32_t n = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                     static_cast<uint32_t>(index) * 83492791u;
        n ^= n >> 13;
        n *= 0x5bd1e995u;
        n ^= n >> 15;
        // The low five bits give 0 to 31, so the grain spans 112 to 143 and stays inside the
        // limits readBarCode() accepts for the band.
        return static_cast<uint8_t>(kBand - 16 + (n & 31));
    }
    // Eight stripes share the width: with w = 160, x = 50 gives 400 / 160 = stripe 2.
    const int stripe = x * 8 / w;
    // The leftmost stripe is the highest bit. Index 5 is 00000101, so stripes 5 and 7 are white.
    // Just eight bits are shown, so frames 256 apart carry the same code.
    return ((index & 0xff) >> (7 - stripe)) & 1 ? kWhite : kBlack;
}

}  // namespace

// Tags and the rotation matrix are attached between addStream() and startOutput(), since the
// header is where the muxer stores them.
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
        // The display matrix is 3x3 with 32-bit entries. The stream owns this memory, so it is not
        // freed here.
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
    // The YUVJ format marks full-range samples, as JPEG uses them; 0 selects the planar painter.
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
        // RGB8 packs a pixel into one byte, which matches the 1 passed to paintPacked() below.
        c->pix_fmt = AV_PIX_FMT_RGB8;
        // Ten ticks a second, so each picture is shown for 0.1 s.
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

// Writes a mono AAC tone and a JPEG cover. The cover is a second stream that holds a single
// packet.
void writeAudioWithCover(const std::filesystem::path& path, double secs) {
    constexpr int rate = 44'100;
    auto out = openOutput(path, "ipod");
    auto ctx = openEncoder(AV_CODEC_ID_AAC, [&](AVCodecContext* c) {
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = rate;
        av_channel_layout_default(&c->ch_layout, 1);
        c->bit_rate = 64'000;
        // One tick per sample, so the count of samples already sent is the timestamp of the next
        // frame.
        c->time_base = {1, rate};
        globalHeaderIfNeeded(out.get(), c);
    });
    AVStream* audio = addStream(out.get(), ctx.get());

    constexpr int coverWidth = 32, coverHeight = 32;
    const std::vector<uint8_t> jpeg = encodeJpeg(coverWidth, coverHeight);
    AVStream* cover = need(avformat_new_stream(out.get(), nullptr), "avformat_new_stream");
    // The cover's bytes are already encoded and no encoder context is left to copy from, so its
    // parameters are filled in by hand.
    cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    cover->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    cover->codecpar->width = coverWidth;
    cover->codecpar->height = coverHeight;
    // This flag makes the muxer store the stream as cover art and not as a video track.
    cover->disposition = AV_DISPOSITION_ATTACHED_PIC;

    startOutput(out.get(), path);
    {
        PacketPtr picture(need(av_packet_alloc(), "av_packet_alloc"));
        // Allocates a buffer owned by the packet, including the padding FFmpeg expects after the
        // data.
        check(av_new_packet(picture.get(), static_cast<int>(jpeg.size())), "av_new_packet");
        std::copy(jpeg.begin(), jpeg.end(), picture->data);
        picture->stream_index = cover->index;
        picture->flags |= AV_PKT_FLAG_KEY;
        picture->pts = picture->dts = 0;
        check(av_interleaved_write_frame(out.get(), picture.get()), "write cover");
    }

    const auto sink = muxInto(out.get(), ctx.get(), audio);
    const int total = static_cast<int>(secs * rate);
    // Sound goes out in whole encoder frames, so the length is rounded up. With frames of 1024
    // samples, one second needs 44 of them, or 45056 samples.
    for (int done = 0; done < total; done += ctx->frame_size) {
        FramePtr frame(need(av_frame_alloc(), "av_frame_alloc"));
        frame->format = ctx->sample_fmt;
        frame->sample_rate = rate;
        frame->nb_samples = ctx->frame_size;
        check(av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout), "av_channel_layout_copy");
        check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
        auto* samples = reinterpret_cast<float*>(frame->data[0]);
        // The phase follows the position in the whole clip, done + i, so the sine runs on without
        // a click at frame borders. Mono planar sound has its one channel in data[0].
        for (int i = 0; i < frame->nb_samples; ++i)
            samples[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (done + i) / rate));
        frame->pts = done;
        encode(ctx.get(), frame.get(), sink);
    }
    encode(ctx.get(), nullptr, sink);
    check(av_write_trailer(out.get()), "av_write_trailer");
}

// The spec's width and height describe the upright picture. A quarter turn swaps them for storage,
// so 160x96 is stored as 96x160.
void writeBarCodeClip(const std::filesystem::path& path, const BarCodeClipSpec& spec) {
    const bool sideways =
        spec.stored == StoredTurn::TurnedClockwise || spec.stored == StoredTurn::TurnedCounterClockwise;
    const int w = spec.width, h = spec.height;
    H264Clip clip;
    clip.width = sideways ? h : w;
    clip.height = sideways ? w : h;
    clip.fps = spec.fps;
    clip.frameCount = spec.frameCount;
    clip.keyFrameInterval = spec.keyFrameInterval;
    clip.bFrames = spec.bFrames;
    clip.sampleAspect = {spec.sampleAspectNum, spec.sampleAspectDen};
    clip.indexAtFront = spec.indexAtFront;
    clip.container = spec.container;
    if (spec.displayRotationDegrees != 0.0 || spec.displayMirrorLeftRight) {
        // Both callbacks capture by reference, which holds because writeH264() calls them before
        // this function returns.
        clip.setUpStream = [&](AVStream* st) {
            auto* matrix = reinterpret_cast<int32_t*>(need(
                av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)),
                "av_stream_new_side_data"));
            // Setting the rotation overwrites the whole matrix, so the flip has to come second.
            // For a mirror alone the angle is 0, and the flip applies to an unrotated matrix.
            av_display_rotation_set(matrix, spec.displayRotationDegrees);
            if (spec.displayMirrorLeftRight) av_display_matrix_flip(matrix, 1, 0);
        };
    }
    clip.paint = [&](AVFrame* f, int index) {
        // Each stored pixel shows the upright pixel that the stored turn moved there.
        for (int sy = 0; sy < f->height; ++sy)
            for (int sx = 0; sx < f->width; ++sx) {
                int ux = sx, uy = sy;
                // Works backwards from stored to upright position. For a 160x96 picture turned
                // clockwise, stored (0, 0) reads upright (0, 95): the bottom left corner has moved
                // to the top left.
                switch (spec.stored) {
                    case StoredTurn::Upright: break;
                    case StoredTurn::TurnedClockwise: ux = sy; uy = h - 1 - sx; break;
                    case StoredTurn::TurnedCounterClockwise: ux = w - 1 - sy; uy = sx; break;
                    case StoredTurn::HalfTurn: ux = w - 1 - sx; uy = h - 1 - sy; break;
                    case StoredTurn::MirroredLeftRight: ux = w - 1 - sx; break;
                }
                f->data[0][sy * f->linesize[0] + sx] = barCodeLuma(index, ux, uy, w, h, spec.grainyBand);
            }
        // Chroma 128 is neutral, so the picture is pure grey and its code depends on luma alone.
        for (int plane = 1; plane <= 2; ++plane)
            for (int y = 0; y < f->height / 2; ++y)
                std::fill_n(f->data[plane] + y * f->linesize[plane], f->width / 2, uint8_t{128});
    };
    writeH264(path, clip);
}

// Reads the number painted by barCodeLuma() from an upright image of any scale, as samples are
// taken at fractions of its size. The result is 0 to 255, so frame 300 reads as 44. Unclear or
// inconsistent levels give nullopt and not a guess.
std::optional<int> readBarCode(const QImage& image) {
    if (image.width() < 8 || image.height() < 4) return std::nullopt;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const auto level = [&](double fx, double fy) {
        const QRgb p = rgb.pixel(static_cast<int>(fx * rgb.width()), static_cast<int>(fy * rgb.height()));
        return (qRed(p) + qGreen(p) + qBlue(p)) / 3;
    };
    // The grey band must be at the top. A picture shown upside down has black or white stripes
    // there and is rejected.
    for (double fx : {0.2, 0.5, 0.8}) {
        const int band = level(fx, 0.12);
        if (band < 96 || band > 164) return std::nullopt;
    }
    int value = 0;
    for (int stripe = 0; stripe < 8; ++stripe) {
        const double fx = (stripe + 0.5) / 8.0;
        int bit = -1;
        // Both heights must agree on the bit, so a picture whose stripes do not run straight down
        // is refused.
        for (double fy : {0.45, 0.85}) {
            const int v = level(fx, fy);
            // The gap between 60 and 190 tolerates compression errors at both ends, while a level
            // inside it counts as unreadable.
            const int b = v > 190 ? 1 : v < 60 ? 0 : -1;
            if (b < 0 || (bit >= 0 && b != bit)) return std::nullopt;
            bit = b;
        }
        // Stripes come highest bit first, so white at stripes 5 and 7 builds up 1, 2 and then 5.
        value = value << 1 | bit;
    }
    return value;
}

// Walks the top-level boxes of an MP4 file, each starting with its size and a four-letter type,
// until it finds the media data. Everything after the cut goes too, so an index survives only if
// it stands before the media data.
void cutMediaDataInHalf(const std::filesystem::path& path) {
    const auto fileSize = std::filesystem::file_size(path);
    std::ifstream in(path, std::ios::binary);
    std::uint64_t offset = 0;
    while (offset + 8 <= fileSize) {
        unsigned char header[16] = {};
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(header), 8);
        std::uint64_t size = 0;
        // Sizes are big-endian: the bytes 00 00 00 20 give 32, header included.
        for (int i = 0; i < 4; ++i) size = size << 8 | header[i];
        std::uint64_t headerSize = 8;
        if (size == 1) {  // a 64-bit size follows the type
            in.read(reinterpret_cast<char*>(header + 8), 8);
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | header[i];
            headerSize = 16;
        } else if (size == 0) {  // up to the end of the file
            size = fileSize - offset;
        }
        // A size below the header's own cannot be a valid box, and a failed read leaves nothing to
        // go by; both end the search.
        if (!in || size < headerSize) break;
        if (std::string(reinterpret_cast<char*>(header) + 4, 4) == "mdat") {
            in.close();
            // The header stays and still states the full size. A box at 40 with size 1008 and an
            // 8-byte header leaves a file of 40 + 8 + 500 = 548 bytes.
            std::filesystem::resize_file(path, offset + headerSize + (size - headerSize) / 2);
            return;
        }
        offset += size;
    }
    throw std::runtime_error("no media data box in " + path.string());
}

void writeColourClip(const std::filesystem::path& path, const ColourClipSpec& spec) {
    H264Clip clip;
    clip.width = spec.width;
    clip.height = spec.height;
    clip.frameCount = spec.frameCount;
    clip.bFrames = 0;
    // This only labels the stream. The spec's sample values are stored as given, so one set of
    // values can be tagged with different matrices.
    clip.colorspace = spec.matrix == ColourMatrix::Bt601   ? AVCOL_SPC_SMPTE170M
                      : spec.matrix == ColourMatrix::Bt709 ? AVCOL_SPC_BT709
                                                           : AVCOL_SPC_UNSPECIFIED;
    clip.range = spec.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    clip.paint = [&](AVFrame* f, int) {
        const int values[3] = {spec.y, spec.cb, spec.cr};
        for (int plane = 0; plane < 3; ++plane) {
            // Plane 0 is luma at full size; the two chroma planes are halved both ways.
            const int rows = plane ? f->height / 2 : f->height;
            const int cols = plane ? f->width / 2 : f->width;
            for (int y = 0; y < rows; ++y)
                std::fill_n(f->data[plane] + y * f->linesize[plane], cols,
                            static_cast<uint8_t>(values[plane]));
        }
    };
    writeH264(path, clip);
}

void writeSoundingClip(const std::filesystem::path& path, ClipSound sound) {
    // Silence is still a real audio track. Its source has no end of its own, so the four-second
    // input limit below stops it, while the tone carries its own duration.
    const std::string source = sound == ClipSound::Tone1kHz
                                   ? "sine=frequency=1000:sample_rate=48000:duration=4"
                                   : "anullsrc=channel_layout=mono:sample_rate=48000";
    runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=4",
                "-f", "lavfi", "-t", "4", "-i", source, "-c:a", "aac", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                "-shortest", path.string()});
}

}  // namespace corvinelle::testsupport
