/*
 * Writes fixture files by way of a temporary sibling that is renamed over the target at the end.
 * For a tone, samples go from fillSine into the encoder, and drain moves the finished packets on
 * to the muxer. Library errors become exceptions in check, and unwinding then cleans up:
 * TemporaryFile is declared before the contexts, so the output is closed before the partial file
 * is removed.
 */
#include "tests/app/support/MediaFixtures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace corvinelle::testsupport {

namespace {

// FFmpeg's free functions take the address of a pointer and null it; here that is the deleter's
// own copy.
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct OutputContextFree {
    void operator()(AVFormatContext* c) const {
        // avformat_free_context does not close the file opened with avio_open. After a normal
        // finish pb is already null and this step is passed over.
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

[[noreturn]] void fail(const char* what, int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    throw std::runtime_error(std::string("media fixture: ") + what + ": " + text);
}

// Only negative values are errors; some calls, such as avformat_write_header, also report success
// with positive ones.
void check(int err, const char* what) {
    if (err < 0) fail(what, err);
}

// A sibling of the target, so the rename stays on one file system.
std::filesystem::path temporarySibling(const std::filesystem::path& target) {
    // The counter separates writes within one process and the process id separates processes:
    // a.m4a in process 7 gives .a.m4a.partial-7-0, then .a.m4a.partial-7-1.
    static std::atomic<unsigned> counter{0};
    return target.parent_path() / ("." + target.filename().string() + ".partial-" + std::to_string(::getpid()) +
                                   "-" + std::to_string(counter++));
}

// Removes the temporary file unless the write got as far as the rename.
struct TemporaryFile {
    std::filesystem::path path;
    bool kept = false;
    ~TemporaryFile() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!kept) std::filesystem::remove(path, ec);
    }
    void renameTo(const std::filesystem::path& target) {
        std::filesystem::rename(path, target);
        // Reached only when the rename did not throw, so a failed rename still has its temporary
        // file removed.
        kept = true;
    }
};

// Counting from firstSample keeps the wave continuous across frames: a second frame that starts at
// sample 1024 begins at 1024 / 44100, about 0.023 s. Packed and planar formats share a branch
// because with one channel all samples lie in data[0] either way.
void fillSine(AVFrame& frame, std::int64_t firstSample, int sampleRate) {
    constexpr double kToneHz = 440.0;
    constexpr double kAmplitude = 0.5;
    for (int i = 0; i < frame.nb_samples; ++i) {
        const double t = static_cast<double>(firstSample + i) / sampleRate;
        const double v = kAmplitude * std::sin(2.0 * std::numbers::pi * kToneHz * t);
        switch (frame.format) {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame.data[0])[i] = static_cast<float>(v); break;
        case AV_SAMPLE_FMT_S16:
        // The peak is 0.5 * 32767, cut to 16383.
        case AV_SAMPLE_FMT_S16P: reinterpret_cast<std::int16_t*>(frame.data[0])[i] = static_cast<std::int16_t>(v * 32767); break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
            reinterpret_cast<std::int32_t*>(frame.data[0])[i] = static_cast<std::int32_t>(v * 2147483647.0);
            break;
        default: throw std::runtime_error("media fixture: unexpected sample format");
        }
    }
}

// One frame can yield no packet or several, so this runs after each send. EAGAIN means the encoder
// wants more input, and EOF that a flushed encoder is empty.
void drain(AVCodecContext& codec, AVFormatContext& out, AVStream& stream, AVPacket& packet) {
    for (;;) {
        const int err = avcodec_receive_packet(&codec, &packet);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        check(err, "receive packet");
        // The encoder counts in samples, but the muxer may have chosen another tick: at 44100 Hz,
        // pts 4410 becomes 100 in a stream that counts milliseconds.
        av_packet_rescale_ts(&packet, codec.time_base, stream.time_base);
        packet.stream_index = stream.index;
        // The call takes over the packet's data and leaves it blank, so the same packet can be
        // filled again.
        check(av_interleaved_write_frame(&out, &packet), "write packet");
    }
}

void setTags(AVDictionary** dict, const Tags& tags) {
    // With flags 0 a repeated key replaces the earlier value.
    for (const auto& [key, value] : tags) check(av_dict_set(dict, key.c_str(), value.c_str(), 0), "set tag");
}

}  // namespace

void writeToneFile(const std::filesystem::path& target, const ToneFile& tone) {
    const char* muxer = nullptr;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    switch (tone.container) {
    case AudioContainer::M4a: muxer = "ipod"; codecId = AV_CODEC_ID_AAC; break;
    case AudioContainer::Flac: muxer = "flac"; codecId = AV_CODEC_ID_FLAC; break;
    case AudioContainer::Mka: muxer = "matroska"; codecId = AV_CODEC_ID_FLAC; break;
    }
    const AVCodec* encoder = avcodec_find_encoder(codecId);
    if (!encoder) throw std::runtime_error("media fixture: no encoder");

    TemporaryFile temp{temporarySibling(target)};
    AVFormatContext* rawOut = nullptr;
    // The muxer is named outright because the temporary name ends in a counter, not in an
    // extension FFmpeg could go by.
    check(avformat_alloc_output_context2(&rawOut, nullptr, muxer, temp.path.c_str()), "output context");
    std::unique_ptr<AVFormatContext, OutputContextFree> out(rawOut);

    std::unique_ptr<AVCodecContext, CodecContextFree> codec(avcodec_alloc_context3(encoder));
    if (!codec) throw std::runtime_error("media fixture: codec context");
    // Takes the first format the encoder lists; fillSine must have a branch for it.
    codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = tone.sampleRate;
    av_channel_layout_default(&codec->ch_layout, 1);
    // One tick per sample, so a frame's pts is simply the number of samples before it.
    codec->time_base = AVRational{1, tone.sampleRate};
    codec->bit_rate = 64000;
    // Some containers keep the codec's setup data in their own header. The flag has to be set
    // before the encoder is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(codec.get(), encoder, nullptr), "open encoder");

    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (!stream) throw std::runtime_error("media fixture: new stream");
    // Copied after avcodec_open2, since opening the encoder is what fills in its setup data.
    check(avcodec_parameters_from_context(stream->codecpar, codec.get()), "stream parameters");
    // Only a wish: writing the header may replace it, which is why drain rescales each packet.
    stream->time_base = codec->time_base;
    setTags(&out->metadata, tone.containerTags);
    setTags(&stream->metadata, tone.streamTags);

    check(avio_open(&out->pb, temp.path.c_str(), AVIO_FLAG_WRITE), "open temporary file");
    check(avformat_write_header(out.get(), nullptr), "write header");

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!frame || !packet) throw std::runtime_error("media fixture: out of memory");
    // A frame_size of 0 means the encoder takes frames of any length, so 1024 is used.
    const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    // 0.2 s at 44100 Hz is 8820 samples: with frames of 1024, eight full ones and a last one of
    // 628. Rounding absorbs the small error of the floating-point product.
    const auto total = static_cast<std::int64_t>(std::llround(tone.seconds * tone.sampleRate));
    for (std::int64_t done = 0; done < total;) {
        // Drops the previous buffer and resets the fields, so format, rate and layout are set
        // again for each frame.
        av_frame_unref(frame.get());
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        check(av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout), "frame layout");
        frame->nb_samples = static_cast<int>(std::min<std::int64_t>(frameSize, total - done));
        // The buffer's size follows from the format, layout and sample count, which must therefore
        // be set first.
        check(av_frame_get_buffer(frame.get(), 0), "frame buffer");
        fillSine(*frame, done, tone.sampleRate);
        frame->pts = done;
        check(avcodec_send_frame(codec.get(), frame.get()), "send frame");
        drain(*codec, *out, *stream, *packet);
        done += frame->nb_samples;
    }
    // A null frame tells the encoder that no more input follows, and the last drain collects what
    // it still held.
    check(avcodec_send_frame(codec.get(), nullptr), "flush encoder");
    drain(*codec, *out, *stream, *packet);
    check(av_write_trailer(out.get()), "write trailer");
    // Closed here rather than left to the deleter, which ignores the result, so a late write error
    // still throws before the rename.
    check(avio_closep(&out->pb), "close temporary file");
    out.reset();
    temp.renameTo(target);
}

void writeBytesFile(const std::filesystem::path& target, std::string_view bytes) {
    TemporaryFile temp{temporarySibling(target)};
    {
        std::ofstream file(temp.path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // An explicit close flushes and sets the stream's fail state, which the next line tests;
        // the destructor would hide the error.
        file.close();
        if (!file) throw std::runtime_error("media fixture: cannot write " + temp.path.string());
    }
    temp.renameTo(target);
}

}  // namespace corvinelle::testsupport
