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

// The soundtrack at 48000 Hz, cleaned: read in order, `count()` samples in all.
class SoundSource {
public:
    SoundSource(std::span<const float> mono, int rate) : mono_(mono), rate_(rate) {
        if (rate <= 0) throw MediaError("a soundtrack rate must be positive");
        // Never longer than the soundtrack lasts: the sound must not lengthen the movie.
        count_ = av_rescale_rnd(static_cast<std::int64_t>(mono.size()), kOutputRateHz, rate, AV_ROUND_UP);
        if (rate == kOutputRateHz) return;
        // FFmpeg 5.1 declares the layouts non-const but only reads them.
        AVChannelLayout mono1 = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* raw = nullptr;
        check(swr_alloc_set_opts2(&raw, &mono1, AV_SAMPLE_FMT_FLT, kOutputRateHz, &mono1, AV_SAMPLE_FMT_FLT,
                                  rate, 0, nullptr));
        swr_.reset(raw);
        check(swr_init(swr_.get()));
    }

    std::int64_t count() const { return count_; }

    // The next `n` samples into `out`; silence past what the resampler gives.
    void read(float* out, int n) {
        if (!swr_) {
            const std::size_t from = std::min(read_, mono_.size());
            const std::size_t have = std::min(mono_.size() - from, static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < have; ++i) out[i] = clean(mono_[from + i]);
            std::fill(out + have, out + n, 0.0f);
            read_ += static_cast<std::size_t>(n);
            return;
        }
        while (static_cast<int>(pending_.size() - taken_) < n && !drained_) refill();
        const int have = std::min(n, static_cast<int>(pending_.size() - taken_));
        for (int i = 0; i < have; ++i) out[i] = clean(pending_[taken_ + static_cast<std::size_t>(i)]);
        std::fill(out + have, out + n, 0.0f);
        taken_ += static_cast<std::size_t>(have);
    }

private:
    void refill() {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken_));
        taken_ = 0;
        const std::size_t left = mono_.size() - std::min(read_, mono_.size());
        const int in = static_cast<int>(std::min<std::size_t>(left, kResampleChunk));
        // NaN would smear over the resampler's whole filter length: cleaned before it too.
        scratch_.resize(static_cast<std::size_t>(in));
        for (int i = 0; i < in; ++i) scratch_[static_cast<std::size_t>(i)] = clean(mono_[read_ + static_cast<std::size_t>(i)]);
        read_ += static_cast<std::size_t>(in);
        const int room = check(swr_get_out_samples(swr_.get(), in)) + 1;
        const std::size_t at = pending_.size();
        pending_.resize(at + static_cast<std::size_t>(room));
        uint8_t* outData[1] = {reinterpret_cast<uint8_t*>(pending_.data() + at)};
        const uint8_t* inData[1] = {reinterpret_cast<const uint8_t*>(scratch_.data())};
        const int got = check(swr_convert(swr_.get(), outData, room, in > 0 ? inData : nullptr, in));
        pending_.resize(at + static_cast<std::size_t>(got));
        if (in == 0 && got == 0) drained_ = true;  // input used up and the delay line flushed
    }

    std::span<const float> mono_;
    int rate_;
    std::int64_t count_ = 0;
    std::size_t read_ = 0;  // input samples consumed
    SwrPtr swr_;
    std::vector<float> scratch_;
    std::vector<float> pending_;  // resampled, from taken_ on not yet read
    std::size_t taken_ = 0;
    bool drained_ = false;
};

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

EncodedSound EncodedSound::encode(std::span<const float> mono, int sampleRate,
                                  const std::function<bool()>& cancelled) {
    if (mono.empty()) return {};
    setUpFfmpegOnce();
    const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!mp4 || !aac) throw MediaError("export session unavailable");
    SoundSource source(mono, sampleRate);

    CodecPtr encoder(avcodec_alloc_context3(aac));
    if (!encoder) fail(AVERROR(ENOMEM));
    AVCodecContext* c = encoder.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = kOutputRateHz;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    check(av_channel_layout_copy(&c->ch_layout, &stereo));
    c->bit_rate = kBitRate;
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = {1, kOutputRateHz};
    if (mp4->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(c, aac, nullptr));

    auto impl = std::make_unique<Impl>();
    impl->params.reset(avcodec_parameters_alloc());
    if (!impl->params) fail(AVERROR(ENOMEM));
    check(avcodec_parameters_from_context(impl->params.get(), c));
    impl->timeBase = c->time_base;

    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    FramePtr frame(av_frame_alloc());
    if (!frame) fail(AVERROR(ENOMEM));
    frame->format = c->sample_fmt;
    frame->sample_rate = c->sample_rate;
    check(av_channel_layout_copy(&frame->ch_layout, &c->ch_layout));
    frame->nb_samples = frameSize;
    check(av_frame_get_buffer(frame.get(), 0));

    const auto drain = [&] {
        for (;;) {
            PacketPtr packet(av_packet_alloc());
            if (!packet) fail(AVERROR(ENOMEM));
            const int rc = avcodec_receive_packet(c, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            check(rc);
            impl->packets.push_back(std::move(packet));
        }
    };
    const std::int64_t total = source.count();
    for (std::int64_t encoded = 0; encoded < total;) {
        if (cancelled && cancelled()) throw Cancelled();
        const int n = static_cast<int>(std::min<std::int64_t>(frameSize, total - encoded));
        frame->nb_samples = frameSize;
        check(av_frame_make_writable(frame.get()));
        frame->nb_samples = n;  // the encoder takes a short last frame
        auto* left = reinterpret_cast<float*>(frame->data[0]);
        source.read(left, n);
        std::memcpy(frame->data[1], left, static_cast<std::size_t>(n) * sizeof(float));
        frame->pts = encoded;
        check(avcodec_send_frame(c, frame.get()));
        encoded += n;
        drain();
    }
    check(avcodec_send_frame(c, nullptr));
    drain();
    EncodedSound sound;
    sound.impl_ = std::move(impl);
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
