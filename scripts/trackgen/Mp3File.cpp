/*
 * Encodes a stereo buffer to MP3 with FFmpeg and puts the result in place only when it is
 * complete. Samples go into the encoder a frame at a time, and after each one the finished packets
 * are pulled out and passed to the muxer. FFmpeg's error codes become exceptions, and the owning
 * pointers release its objects on the way out.
 */
#include "scripts/trackgen/Mp3File.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace trackgen {

namespace {

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FormatFree {
    // Freeing the context does not close its file, so that comes first. After a normal run
    // avio_closep has already set pb to null and the close is skipped.
    void operator()(AVFormatContext* f) const {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

void check(int err, const char* what) {
    if (err >= 0) return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
}

void encode(const std::filesystem::path& target, const Stereo& audio, const std::string& title, const std::string& artist) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) throw std::runtime_error("this FFmpeg has no libmp3lame encoder");
    AVFormatContext* raw = nullptr;
    // The muxer is named outright because the temporary file's .tmp ending would not lead FFmpeg
    // to MP3.
    check(avformat_alloc_output_context2(&raw, nullptr, "mp3", target.c_str()), "mp3 muxer");
    std::unique_ptr<AVFormatContext, FormatFree> fmt(raw);

    std::unique_ptr<AVCodecContext, CodecFree> enc(avcodec_alloc_context3(codec));
    if (!enc) throw std::runtime_error("out of memory");
    enc->sample_rate = kRateHz;
    // Planar float matches Stereo's two separate vectors, so each channel is copied straight into
    // its own plane.
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->bit_rate = 128000;  // constant: libmp3lame is CBR unless a quality or ABR is asked for
    enc->time_base = {1, kRateHz};
    av_channel_layout_default(&enc->ch_layout, 2);
    check(avcodec_open2(enc.get(), codec, nullptr), "libmp3lame");

    AVStream* stream = avformat_new_stream(fmt.get(), nullptr);
    if (!stream) throw std::runtime_error("out of memory");
    stream->time_base = enc->time_base;
    check(avcodec_parameters_from_context(stream->codecpar, enc.get()), "stream parameters");
    // Tags have to be set before the header is written, as that is when the muxer puts them in the
    // file.
    av_dict_set(&fmt->metadata, "title", title.c_str(), 0);
    av_dict_set(&fmt->metadata, "artist", artist.c_str(), 0);
    check(avio_open(&fmt->pb, target.c_str(), AVIO_FLAG_WRITE), "open output");
    check(avformat_write_header(fmt.get(), nullptr), "write header");

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!frame || !packet) throw std::runtime_error("out of memory");
    auto drain = [&] {
        for (;;) {
            const int err = avcodec_receive_packet(enc.get(), packet.get());
            // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both end
            // the loop normally.
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            check(err, "encode");
            // Writing the header may change the stream's time base, so timestamps are converted
            // even though both started out equal.
            av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(fmt.get(), packet.get()), "write");
        }
    };
    const int chunk = enc->frame_size;
    for (std::size_t at = 0; at < audio.frames(); at += static_cast<std::size_t>(chunk)) {
        // Only the last frame may be short: with a frame size of 1152, 3000 samples go in as 1152,
        // 1152 and 696.
        const int n = static_cast<int>(std::min<std::size_t>(chunk, audio.frames() - at));
        // The encoder may still hold the previous buffer, so each round drops its reference and
        // allocates anew. Format, sample count and layout must be set before av_frame_get_buffer,
        // which sizes the planes from them.
        av_frame_unref(frame.get());
        frame->nb_samples = n;
        frame->format = enc->sample_fmt;
        frame->sample_rate = kRateHz;
        check(av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout), "layout");
        check(av_frame_get_buffer(frame.get(), 0), "frame");
        std::copy_n(audio.left.data() + at, n, reinterpret_cast<float*>(frame->data[0]));
        std::copy_n(audio.right.data() + at, n, reinterpret_cast<float*>(frame->data[1]));
        // The time base is one sample, so the position in the buffer is the timestamp.
        frame->pts = static_cast<std::int64_t>(at);
        check(avcodec_send_frame(enc.get(), frame.get()), "encode");
        drain();
    }
    // A null frame tells the encoder that the input has ended, and the packets it was holding back
    // come out in the last drain.
    check(avcodec_send_frame(enc.get(), nullptr), "flush");
    drain();
    check(av_write_trailer(fmt.get()), "write trailer");
    // Closing here rather than in FormatFree lets a failed final write throw before the file is
    // renamed.
    check(avio_closep(&fmt->pb), "close output");
}

}  // namespace

void writeMp3(const std::filesystem::path& path, const Stereo& audio, const std::string& title, const std::string& artist) {
    // Hidden, in the same folder so the rename is atomic; the pid keeps parallel runs apart.
    auto temp = path.parent_path() / ("." + path.filename().string() + "." + std::to_string(getpid()) + ".tmp");
    try {
        encode(temp, audio, title, artist);
        std::filesystem::rename(temp, path);
    } catch (...) {
        std::error_code ignored;
        // The error_code form does not throw, so the original exception is the one that reaches
        // the caller.
        std::filesystem::remove(temp, ignored);
        throw;
    }
}

}  // namespace trackgen
