#include "app/platform/media/MovieMuxer.h"

#include "app/platform/media/FfmpegCommon.h"
#include "app/platform/media/MediaError.h"
#include "app/platform/media/TrailingPackets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace corvinelle::platform::media {
namespace {

constexpr int kOutputRateHz = 48000;
constexpr int kBitRate = 192'000;
// Sound is encoded at most this far ahead of the picture packet being copied, so the
// interleaver holds a few packets, not the whole movie.
constexpr double kAudioLeadSecs = 0.5;
// Input samples resampled per step when the soundtrack is not at 48000 Hz.
constexpr int kResampleChunk = 4096;

// av_strerror's text; empty for a code it has no words for.
std::string avText(int rc) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(rc, text, sizeof text) < 0) return {};
    return text;
}

[[noreturn]] void fail(int rc) {
    const std::string text = avText(rc);
    throw MediaError(text.empty() ? "mux failed" : text);
}

int check(int rc) {
    if (rc < 0) fail(rc);
    return rc;
}

float clean(float sample) {
    return std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
}

struct VideoInput {
    InputPtr context;
    AVStream* stream = nullptr;
};

VideoInput openVideo(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (ec) throw MediaError(ec.message());
        throw MediaError("not a regular file: " + path.string());
    }
    VideoInput video;
    check(openLocalInput(path, video.context));
    AVFormatContext* input = video.context.get();

    const auto firstPicture = [&]() -> AVStream* {
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            AVStream* s = input->streams[i];
            if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
                return s;
        }
        return nullptr;
    };
    video.stream = firstPicture();
    // Headerless containers name their streams, or their sizes, only once packets are read.
    if (!video.stream || video.stream->codecpar->width <= 0) {
        check(avformat_find_stream_info(input, nullptr));
        video.stream = firstPicture();
    }
    if (!video.stream) throw MediaError("missing video track");
    if (video.stream->time_base.num <= 0 || video.stream->time_base.den <= 0)
        throw MediaError("missing video track");
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i] != video.stream) input->streams[i]->discard = AVDISCARD_ALL;
    return video;
}

}  // namespace

struct EncodedSound::Impl {
    struct ParamsFree {
        void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
    };
    std::unique_ptr<AVCodecParameters, ParamsFree> params;
    AVRational timeBase{1, kOutputRateHz};
    std::vector<PacketPtr> packets;  // in the order the encoder gave them
};

EncodedSound::EncodedSound() = default;
EncodedSound::~EncodedSound() = default;
EncodedSound::EncodedSound(EncodedSound&&) noexcept = default;
EncodedSound& EncodedSound::operator=(EncodedSound&&) noexcept = default;

struct SoundEncoder::State {
    int rate = kOutputRateHz;
    std::function<bool()> cancelled;
    CodecPtr encoder;
    FramePtr frame;
    int frameSize = 1024;
    SwrPtr swr;  // none at 48000 Hz
    std::unique_ptr<EncodedSound::Impl> sound;
    std::int64_t appended = 0;  // input samples taken
    std::int64_t encoded = 0;   // 48 kHz samples sent to the encoder
    std::vector<float> cleaned;  // one step of input
    std::vector<float> pending;  // 48 kHz and cleaned, from `taken` on not yet encoded
    std::size_t taken = 0;

    void pollCancel() const {
        if (cancelled && cancelled()) throw Cancelled();
    }

    // Resamples `n` cleaned input samples (none: flushes the delay line) onto `pending`; how many
    // came out.
    int resample(const float* in, int n) {
        const int room = check(swr_get_out_samples(swr.get(), n)) + 1;
        const std::size_t at = pending.size();
        pending.resize(at + static_cast<std::size_t>(room));
        uint8_t* outData[1] = {reinterpret_cast<uint8_t*>(pending.data() + at)};
        const uint8_t* inData[1] = {reinterpret_cast<const uint8_t*>(in)};
        const int got = check(swr_convert(swr.get(), outData, room, n > 0 ? inData : nullptr, n));
        pending.resize(at + static_cast<std::size_t>(got));
        // NaN would smear over the resampler's whole filter length: cleaned before it and after.
        for (std::size_t i = at; i < pending.size(); ++i) pending[i] = clean(pending[i]);
        return got;
    }

    // One frame of `n` samples from `pending` (silence past its end), in both channels.
    void encodeFrame(int n) {
        pollCancel();
        frame->nb_samples = frameSize;
        check(av_frame_make_writable(frame.get()));
        frame->nb_samples = n;  // the encoder takes a short last frame
        auto* left = reinterpret_cast<float*>(frame->data[0]);
        const int have = static_cast<int>(std::min<std::size_t>(pending.size() - taken, static_cast<std::size_t>(n)));
        std::copy_n(pending.begin() + static_cast<std::ptrdiff_t>(taken), have, left);
        std::fill(left + have, left + n, 0.0f);
        taken += static_cast<std::size_t>(have);
        std::memcpy(frame->data[1], left, static_cast<std::size_t>(n) * sizeof(float));
        frame->pts = encoded;
        check(avcodec_send_frame(encoder.get(), frame.get()));
        encoded += n;
        drain();
    }

    void drain() {
        PacketPtr packet;
        for (;;) {
            if (!packet) packet.reset(av_packet_alloc());
            if (!packet) fail(AVERROR(ENOMEM));
            const int rc = avcodec_receive_packet(encoder.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            check(rc);
            sound->packets.push_back(std::move(packet));
        }
    }

    // Drops what was encoded from the front of `pending`.
    void compact() {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
        taken = 0;
    }
};

SoundEncoder::SoundEncoder(int sampleRate, std::function<bool()> cancelled) : state_(std::make_unique<State>()) {
    if (sampleRate <= 0) throw MediaError("a soundtrack rate must be positive");
    setUpFfmpegOnce();
    const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!mp4 || !aac) throw MediaError("export session unavailable");
    State& s = *state_;
    s.rate = sampleRate;
    s.cancelled = std::move(cancelled);

    s.encoder.reset(avcodec_alloc_context3(aac));
    if (!s.encoder) fail(AVERROR(ENOMEM));
    AVCodecContext* c = s.encoder.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = kOutputRateHz;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    check(av_channel_layout_copy(&c->ch_layout, &stereo));
    c->bit_rate = kBitRate;
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = {1, kOutputRateHz};
    if (mp4->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(c, aac, nullptr));

    s.sound = std::make_unique<EncodedSound::Impl>();
    s.sound->params.reset(avcodec_parameters_alloc());
    if (!s.sound->params) fail(AVERROR(ENOMEM));
    check(avcodec_parameters_from_context(s.sound->params.get(), c));
    s.sound->timeBase = c->time_base;

    s.frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    s.frame.reset(av_frame_alloc());
    if (!s.frame) fail(AVERROR(ENOMEM));
    s.frame->format = c->sample_fmt;
    s.frame->sample_rate = c->sample_rate;
    check(av_channel_layout_copy(&s.frame->ch_layout, &c->ch_layout));
    s.frame->nb_samples = s.frameSize;
    check(av_frame_get_buffer(s.frame.get(), 0));

    if (sampleRate == kOutputRateHz) return;
    // FFmpeg 5.1 declares the layouts non-const but only reads them.
    AVChannelLayout mono1 = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    check(swr_alloc_set_opts2(&raw, &mono1, AV_SAMPLE_FMT_FLT, kOutputRateHz, &mono1, AV_SAMPLE_FMT_FLT, sampleRate, 0,
                              nullptr));
    s.swr.reset(raw);
    check(swr_init(s.swr.get()));
}

SoundEncoder::~SoundEncoder() = default;

void SoundEncoder::append(std::span<const float> mono) {
    State& s = *state_;
    if (!s.sound) throw MediaError("the sound is finished");
    for (std::size_t from = 0; from < mono.size(); from += kResampleChunk) {
        s.pollCancel();
        const std::size_t n = std::min<std::size_t>(kResampleChunk, mono.size() - from);
        s.cleaned.resize(n);
        for (std::size_t i = 0; i < n; ++i) s.cleaned[i] = clean(mono[from + i]);
        s.appended += static_cast<std::int64_t>(n);
        if (s.swr)
            s.resample(s.cleaned.data(), static_cast<int>(n));
        else
            s.pending.insert(s.pending.end(), s.cleaned.begin(), s.cleaned.end());
        // Whole frames only, and never past what the input so far lasts.
        const std::int64_t lasts = av_rescale_rnd(s.appended, kOutputRateHz, s.rate, AV_ROUND_DOWN);
        while (s.pending.size() - s.taken >= static_cast<std::size_t>(s.frameSize) && s.encoded + s.frameSize <= lasts)
            s.encodeFrame(s.frameSize);
        s.compact();
    }
}

EncodedSound SoundEncoder::finish() {
    State& s = *state_;
    if (!s.sound) throw MediaError("the sound is finished");
    EncodedSound sound;
    if (s.appended == 0) {
        s.sound.reset();
        return sound;
    }
    // Never longer than the soundtrack lasts: the sound must not lengthen the movie.
    const std::int64_t total = av_rescale_rnd(s.appended, kOutputRateHz, s.rate, AV_ROUND_UP);
    if (s.swr)
        while (s.resample(nullptr, 0) > 0) {
        }
    while (s.encoded < total) s.encodeFrame(static_cast<int>(std::min<std::int64_t>(s.frameSize, total - s.encoded)));
    check(avcodec_send_frame(s.encoder.get(), nullptr));
    s.drain();
    sound.impl_ = std::move(s.sound);
    return sound;
}

namespace {

// A video packet's time on its stream's clock, in seconds; none without one.
std::optional<double> packetSecs(const AVPacket& packet, AVRational timeBase) {
    const std::int64_t when = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (when == AV_NOPTS_VALUE) return std::nullopt;
    return static_cast<double>(when) * av_q2d(timeBase);
}

class Muxer {
public:
    explicit Muxer(const MuxRequest& request)
        : request_(request),
          sound_(request.sound ? request.sound->impl() : nullptr),
          destination_((request.destination.empty() ? request.outputPath : request.destination).string()) {}

    void run() {
        video_ = openVideo(request_.videoPath);
        const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
        if (!mp4) throw MediaError("export session unavailable");

        // The muxer reopens the file by this name to move the index to the front.
        const std::string url = "file:" + request_.outputPath.string();
        AVFormatContext* raw = nullptr;
        check(avformat_alloc_output_context2(&raw, mp4, nullptr, url.c_str()));
        output_.reset(raw);
        addVideoStream();
        if (sound_) addAudioStream();

        const int opened = avio_open(&output_->pb, url.c_str(), AVIO_FLAG_WRITE);
        if (opened < 0) writeFailed(opened);
        AVDictionary* rawOptions = nullptr;
        check(av_dict_set(&rawOptions, "movflags", "+faststart", 0));
        DictPtr options(rawOptions);
        AVDictionary* opts = options.release();
        const int header = avformat_write_header(output_.get(), &opts);
        options.reset(opts);
        if (header < 0) failWrite(header);

        copyPicture();
        writeSound(std::numeric_limits<double>::infinity());
        const int trailer = av_write_trailer(output_.get());
        if (trailer < 0) failWrite(trailer);
        const int closed = avio_closep(&output_->pb);
        if (closed < 0) writeFailed(closed);
    }

private:
    void addVideoStream() {
        const AVStream* in = video_.stream;
        videoOut_ = avformat_new_stream(output_.get(), nullptr);
        if (!videoOut_) fail(AVERROR(ENOMEM));
        check(avcodec_parameters_copy(videoOut_->codecpar, in->codecpar));
        // The input's tag may belong to another container; the MP4 muxer picks its own.
        videoOut_->codecpar->codec_tag = 0;
        videoOut_->time_base = in->time_base;
        videoOut_->avg_frame_rate = in->avg_frame_rate;
        videoOut_->sample_aspect_ratio = in->sample_aspect_ratio;
        // The display matrix and the like travel with the picture.
        for (int i = 0; i < in->nb_side_data; ++i) {
            const AVPacketSideData& side = in->side_data[i];
            uint8_t* copy = av_stream_new_side_data(videoOut_, side.type, side.size);
            if (!copy) fail(AVERROR(ENOMEM));
            std::memcpy(copy, side.data, side.size);
        }
    }

    void addAudioStream() {
        audioOut_ = avformat_new_stream(output_.get(), nullptr);
        if (!audioOut_) fail(AVERROR(ENOMEM));
        check(avcodec_parameters_copy(audioOut_->codecpar, sound_->params.get()));
        audioOut_->time_base = sound_->timeBase;
        packet_.reset(av_packet_alloc());
        if (!packet_) fail(AVERROR(ENOMEM));
    }

    void copyPicture() {
        PacketPtr packet(av_packet_alloc());
        if (!packet) fail(AVERROR(ENOMEM));
        AVFormatContext* input = video_.context.get();
        const AVStream* in = video_.stream;
        TrailingPackets tail([this](AVPacket* p) { write(p); });  // write() takes the reference
        for (;;) {
            pollCancel();
            const int rc = av_read_frame(input, packet.get());
            if (rc == AVERROR_EOF) break;
            check(rc);
            if (packet->stream_index != in->index) {
                av_packet_unref(packet.get());
                continue;
            }
            if (const auto secs = packetSecs(*packet, in->time_base)) writeSound(*secs + kAudioLeadSecs);
            av_packet_rescale_ts(packet.get(), in->time_base, videoOut_->time_base);
            packet->stream_index = videoOut_->index;
            packet->pos = -1;
            tail.push(packet.get());
        }
        // Packet durations alone would end the picture a frame after its last one starts: it
        // ends where the silent movie's own picture ends.
        std::optional<std::int64_t> end;
        if (in->duration != AV_NOPTS_VALUE) {
            const std::int64_t start = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
            end = av_rescale_q(start + in->duration, in->time_base, videoOut_->time_base);
        }
        tail.finish(end);
    }

    // Writes the sound's packets that start before `untilSecs` (all of them for infinity).
    void writeSound(double untilSecs) {
        if (!sound_) return;
        for (; nextSound_ < sound_->packets.size(); ++nextSound_) {
            const AVPacket& encoded = *sound_->packets[nextSound_];
            const auto secs = packetSecs(encoded, sound_->timeBase);
            if (secs && *secs >= untilSecs) return;
            check(av_packet_ref(packet_.get(), &encoded));
            av_packet_rescale_ts(packet_.get(), sound_->timeBase, audioOut_->time_base);
            packet_->stream_index = audioOut_->index;
            write(packet_.get());
        }
    }

    void write(AVPacket* packet) {
        const int rc = av_interleaved_write_frame(output_.get(), packet);
        if (rc < 0) failWrite(rc);
    }

    void pollCancel() const {
        if (request_.cancelled && request_.cancelled()) throw Cancelled();
    }

    // A muxer step failed: the file's own error when writing it failed, else the step's.
    [[noreturn]] void failWrite(int rc) const {
        if (output_->pb && output_->pb->error < 0) writeFailed(output_->pb->error);
        fail(rc);
    }

    [[noreturn]] void writeFailed(int rc) const {
        std::string reason = avText(rc);
        if (reason.empty()) reason = "error " + std::to_string(rc);
        throw MediaError("Could not write " + destination_ + ": " + reason);
    }

    const MuxRequest& request_;
    const EncodedSound::Impl* sound_;
    std::string destination_;
    VideoInput video_;
    OutputPtr output_;
    AVStream* videoOut_ = nullptr;
    AVStream* audioOut_ = nullptr;
    PacketPtr packet_;
    std::size_t nextSound_ = 0;  // the first of the sound's packets not written yet
};

}  // namespace

void mux(const MuxRequest& request) {
    Muxer(request).run();
}

double movieDurationSecs(const std::filesystem::path& videoPath) {
    const VideoInput video = openVideo(videoPath);
    return containerDurationSecs(*video.context);
}

}  // namespace corvinelle::platform::media
