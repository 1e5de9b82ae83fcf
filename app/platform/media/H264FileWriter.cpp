/*
 * Turns RGB canvases into 4:2:0 planes and encodes such planes with libx264 into an MP4. A picture
 * goes from convert() into a Yuv420Frame, then write() copies it into one reused AVFrame for the
 * encoder, and drain() passes the finished packets through TrailingPackets to the muxer. All state
 * of a movie sits in Impl, which is in place from a successful open() until finish() succeeds or
 * the writer is destroyed. Calls go open(), write() for each picture, finish(); the last two throw
 * when no movie is open.
 */
#include "app/platform/media/H264FileWriter.h"

#include "app/platform/media/FfmpegCommon.h"
#include "app/platform/media/MediaError.h"
#include "app/platform/media/TrailingPackets.h"
#include "app/platform/media/Yuv420Rows.h"

#include <algorithm>
#include <cmath>
#include <string>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace corvinelle::platform::media {
namespace {

// Row starts of each plane on 64 bytes, as SIMD scalers and encoders like them.
constexpr int kRowAlign = 64;

// Rounds up to the next multiple of 64: 1900 gives 1920, while 1920 stays as it is.
int alignUp(int n) { return (n + kRowAlign - 1) / kRowAlign * kRowAlign; }

// Empty when FFmpeg has no text of its own for the code, so that callers can put in their
// fallback.
std::string avText(int rc) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(rc, text, sizeof text) < 0) return {};
    return text;
}

// Both sides must be even because one chroma sample covers a 2×2 block; an odd side would leave
// half a block.
bool validSize(int width, int height) {
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0;
}

}  // namespace

void Yuv420Frame::resize(int w, int h) {
    width = w;
    height = h;
    // Strides are in bytes and may exceed the picture: a width of 1900 gives 1920 for Y and, from
    // 950, 960 for each chroma plane. Step through rows by stride, not by width.
    strides[0] = alignUp(w);
    strides[1] = strides[2] = alignUp(w / 2);
    planes[0].resize(static_cast<std::size_t>(strides[0]) * static_cast<std::size_t>(h));
    planes[1].resize(static_cast<std::size_t>(strides[1]) * static_cast<std::size_t>(h / 2));
    planes[2].resize(static_cast<std::size_t>(strides[2]) * static_cast<std::size_t>(h / 2));
}

void BgraToYuv420::convert(const QImage& canvas, Yuv420Frame& out) {
    const int w = canvas.width();
    const int h = canvas.height();
    if (!validSize(w, h)) throw MediaError("unsupported frame size");
    QImage converted;
    const QImage* source = &canvas;
    // These three formats share one 32-bit pixel layout, so their rows are read in place without a
    // copy.
    if (canvas.format() != QImage::Format_ARGB32_Premultiplied && canvas.format() != QImage::Format_RGB32 &&
        canvas.format() != QImage::Format_ARGB32) {
        converted = canvas.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (converted.isNull()) throw MediaError("convert: Cannot allocate memory");
        source = &converted;
    }
    out.resize(w, h);
    // Two canvas rows yield two Y rows and one row each of Cb and Cr. Row y + 1 exists even at the
    // bottom because validSize() refused odd heights.
    for (int y = 0; y < h; y += 2)
        detail::bgraRowsToYuv420(source->constScanLine(y), source->constScanLine(y + 1), w,
                                 out.planes[0].data() + std::size_t(y) * std::size_t(out.strides[0]),
                                 out.planes[0].data() + std::size_t(y + 1) * std::size_t(out.strides[0]),
                                 out.planes[1].data() + std::size_t(y / 2) * std::size_t(out.strides[1]),
                                 out.planes[2].data() + std::size_t(y / 2) * std::size_t(out.strides[2]));
}

struct H264FileWriter::Impl {
    std::string pathText;
    OutputPtr output;
    CodecPtr encoder;
    // Owned by the context in `output`, so it is not freed separately.
    AVStream* stream = nullptr;
    FramePtr frame;
    PacketPtr packet;
    int width = 0;
    int height = 0;
    std::optional<TrailingPackets> tail;

    [[noreturn]] void writeFailed(int rc) const {
        std::string reason = avText(rc);
        if (reason.empty()) reason = "error " + std::to_string(rc);
        throw MediaError("Could not write " + pathText + ": " + reason);
    }

    // A muxer step failed: the file's own error when writing it failed, else the step's text,
    // else `fallback`.
    [[noreturn]] void failMux(int rc, const char* fallback) const {
        // The I/O context keeps its first failure in `error`, which tells more than the muxer's
        // status: a full disk is then reported with the path.
        if (output && output->pb && output->pb->error < 0) writeFailed(output->pb->error);
        const std::string text = avText(rc);
        throw MediaError(text.empty() ? fallback : text);
    }

    // Takes every packet the encoder has ready. EAGAIN means it wants another frame first, the
    // usual end after write(); EOF comes once finish() has flushed it.
    void drain() {
        for (;;) {
            const int rc = avcodec_receive_packet(encoder.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            checkAv(rc, "encode");
            packet->duration = 1;  // one tick of the codec's time base: one frame
            // Encoder ticks become file ticks. At timescale 30 the file's clock is 1/15360 s, so
            // pts 2 becomes 1024 and the duration of 1 becomes 512.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            tail->push(packet.get());
        }
    }
};

H264FileWriter::H264FileWriter() = default;
H264FileWriter::~H264FileWriter() = default;

bool H264FileWriter::isOpen() const { return impl_ && impl_->output; }

void H264FileWriter::open(const std::filesystem::path& path, int width, int height, int timescale,
                          const H264Settings& settings) {
    if (!validSize(width, height)) throw MediaError("unsupported frame size");
    if (timescale < 1) throw MediaError("unsupported frame rate");
    setUpFfmpegOnce();
    // Built aside and moved into impl_ as the last step, so a throw anywhere in between leaves the
    // writer's state as it was.
    auto impl = std::make_unique<Impl>();
    impl->pathText = path.string();
    impl->width = width;
    impl->height = height;

    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
    if (!codec || !mp4) throw MediaError("Movie writer failed to start");

    // The muxer reopens the file by this name to move the index to the front.
    const std::string url = "file:" + impl->pathText;
    AVFormatContext* raw = nullptr;
    checkAv(avformat_alloc_output_context2(&raw, mp4, nullptr, url.c_str()), "open");
    impl->output.reset(raw);

    impl->encoder.reset(avcodec_alloc_context3(codec));
    if (!impl->encoder) throw MediaError("open: Cannot allocate memory");
    AVCodecContext* c = impl->encoder.get();
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, timescale};
    c->framerate = {timescale, 1};
    c->sample_aspect_ratio = {1, 1};
    c->thread_count = 0;  // libx264 picks its own threads from the cores
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    // Must be set before avcodec_open2: the encoder then puts its parameter sets in extradata,
    // which avcodec_parameters_from_context copies for the MP4 header.
    if (impl->output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    checkAv(av_opt_set(c->priv_data, "preset", settings.preset.c_str(), 0), "encoder preset");
    checkAv(av_opt_set(c->priv_data, "profile", "high", 0), "encoder profile");
    checkAv(av_opt_set_double(c->priv_data, "crf", settings.crf, 0), "encoder crf");
    checkAv(avcodec_open2(c, codec, nullptr), "encoder");

    impl->stream = avformat_new_stream(impl->output.get(), nullptr);
    if (!impl->stream) throw MediaError("open: Cannot allocate memory");
    checkAv(avcodec_parameters_from_context(impl->stream->codecpar, c), "stream");
    // A clock fine enough to end the last frame within a millisecond of the movie's end; the
    // same one the MP4 muxer would pick for the frame rate.
    int streamScale = timescale;
    while (streamScale < 10000) streamScale *= 2;
    impl->stream->time_base = {1, streamScale};
    impl->stream->avg_frame_rate = {timescale, 1};

    // The file is created only now, after the encoder has accepted its settings, so a refused
    // preset leaves an existing file untouched.
    const int opened = avio_open(&impl->output->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) impl->writeFailed(opened);
    AVDictionary* options = nullptr;
    checkAv(av_dict_set(&options, "movflags", "+faststart", 0), "open");
    const int header = avformat_write_header(impl->output.get(), &options);
    av_dict_free(&options);
    if (header < 0) impl->failMux(header, "Movie writer failed to start");

    impl->frame.reset(av_frame_alloc());
    impl->packet.reset(av_packet_alloc());
    if (!impl->frame || !impl->packet) throw MediaError("open: Cannot allocate memory");
    // Captures the bare Impl address, which stays valid when the unique_ptr is moved into impl_
    // below. A failed write throws out of the push() or finish() that led here.
    impl->tail.emplace([w = impl.get()](AVPacket* packet) {
        const int written = av_interleaved_write_frame(w->output.get(), packet);
        if (written < 0) w->failMux(written, "export failed");
    });
    impl->frame->format = AV_PIX_FMT_YUV420P;
    impl->frame->width = width;
    impl->frame->height = height;
    impl->frame->color_primaries = AVCOL_PRI_BT709;
    impl->frame->color_trc = AVCOL_TRC_BT709;
    impl->frame->colorspace = AVCOL_SPC_BT709;
    impl->frame->color_range = AVCOL_RANGE_MPEG;
    // Allocates from the format and size set above, so those must come first.
    checkAv(av_frame_get_buffer(impl->frame.get(), 0), "open");
    impl_ = std::move(impl);
}

void H264FileWriter::write(const Yuv420Frame& frame, std::int64_t pts) {
    if (!isOpen()) throw MediaError("export failed");
    Impl& w = *impl_;
    if (frame.width != w.width || frame.height != w.height) throw MediaError("unsupported frame size");
    // The encoder may still hold the previous frame's buffer: write into a fresh one then.
    checkAv(av_frame_make_writable(w.frame.get()), "encode");
    const uint8_t* src[4] = {frame.planes[0].data(), frame.planes[1].data(), frame.planes[2].data(), nullptr};
    const int srcStrides[4] = {frame.strides[0], frame.strides[1], frame.strides[2], 0};
    // Copies row by row with each side's own stride, since FFmpeg's line sizes need not match
    // those of Yuv420Frame.
    av_image_copy(w.frame->data, w.frame->linesize, src, srcStrides, AV_PIX_FMT_YUV420P, w.width, w.height);
    w.frame->pts = pts;
    checkAv(avcodec_send_frame(w.encoder.get(), w.frame.get()), "encode");
    w.drain();
}

void H264FileWriter::finish(std::optional<double> endSecs) {
    if (!isOpen()) throw MediaError("export failed");
    Impl& w = *impl_;
    // A null frame starts the flush: the encoder gives up the pictures it held back, and the
    // drain() after it runs until EOF.
    checkAv(avcodec_send_frame(w.encoder.get(), nullptr), "encode");
    w.drain();
    std::optional<std::int64_t> end;
    // Seconds become file ticks: 2.5 s at 1/15360 is 38400. A NaN or infinite end counts as none
    // given.
    if (endSecs && std::isfinite(*endSecs))
        end = std::llround(*endSecs * av_q2d(av_inv_q(w.stream->time_base)));
    // Has to precede the trailer, since the index written there covers only packets the muxer has
    // already received.
    w.tail->finish(end);
    const int trailer = av_write_trailer(w.output.get());
    if (trailer < 0) w.failMux(trailer, "export failed");
    // A full disk may only show when the last buffer goes out.
    const int closed = avio_closep(&w.output->pb);
    if (closed < 0) w.writeFailed(closed);
    // Reached only when every step succeeded; from here isOpen() is false and open() can start
    // another movie.
    impl_.reset();
}

}  // namespace corvinelle::platform::media
