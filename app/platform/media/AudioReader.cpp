#include "app/platform/media/AudioReader.h"

#include "app/platform/media/FfmpegCommon.h"
#include "app/platform/media/MediaError.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace corvinelle::platform::media {
namespace {

// A seek lands on the packet that holds the start; the decoder needs the packets before it to
// rebuild its overlap (AAC's first frame after a flush is a transient), so it starts earlier and
// the extra samples are dropped.
constexpr double kSeekPrerollSecs = 0.2;
// Times are clamped to about 30 years before they become sample counts, so that no conversion
// from double to integer can overflow.
constexpr double kFarthestSecs = 1e9;

// An AVChannelLayout owns a map when its order is custom; this frees it.
class Layout {
public:
    Layout() = default;
    ~Layout() { av_channel_layout_uninit(&layout_); }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    // A copy of `from`, an unspecified order becoming the default order for its channel count
    // (libswresample wants to know which channel is which).
    void assign(const AVChannelLayout& from) {
        av_channel_layout_uninit(&layout_);
        if (from.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout_, from.nb_channels);
        else
            checkAv(av_channel_layout_copy(&layout_, &from), "channel layout");
    }
    const AVChannelLayout& get() const { return layout_; }
    int channels() const { return layout_.nb_channels; }
    bool operator==(const Layout& other) const {
        return av_channel_layout_compare(&layout_, &other.layout_) == 0;
    }

private:
    AVChannelLayout layout_{};
};

void checkRate(int rate) {
    if (rate < AudioReader::kMinSampleRateHz || rate > AudioReader::kMaxSampleRateHz)
        throw MediaError("sound at " + std::to_string(rate) + " Hz is outside the rates read (" +
                         std::to_string(AudioReader::kMinSampleRateHz) + " to " +
                         std::to_string(AudioReader::kMaxSampleRateHz) + " Hz)");
}

using Emit = std::function<void(std::span<const float* const> planes, int frames)>;

// Samples to convert: a decoded frame's, or an earlier stage's output.
struct Input {
    const uint8_t* const* data;
    int frames;
    int format;  // an AVSampleFormat
    int rate;
    const Layout& layout;
};

Input inputOf(const AVFrame& frame, const Layout& layout) {
    return {frame.extended_data, frame.nb_samples, frame.format, frame.sample_rate, layout};
}

// The part of the decoded sound between a start and an end time, cut out of each frame by its
// time stamp at the frame's own rate. A frame without a time stamp follows the one before.
class Window {
public:
    struct Cut {
        int skip = 0;  // frames dropped at the front
        int take = 0;  // frames kept after them
        bool done = false;  // nothing after this frame is wanted
    };

    Window(double startSecs, double endSecs, std::int64_t originTs, AVRational timeBase)
        : startSecs_(startSecs), endSecs_(endSecs), originTs_(originTs), timeBase_(timeBase) {}

    Cut cut(const AVFrame& frame) {
        const int frames = frame.nb_samples;
        const int rate = frame.sample_rate;
        const std::int64_t ts = frame.best_effort_timestamp;
        double frameSecs = nextSecs_;
        if (ts != AV_NOPTS_VALUE && timeBase_.num > 0 && timeBase_.den > 0)
            frameSecs = static_cast<double>(ts - originTs_) * av_q2d(timeBase_);
        frameSecs = std::clamp(frameSecs, -kFarthestSecs, kFarthestSecs);
        if (rate <= 0 || frames <= 0) return {0, 0, false};
        nextSecs_ = frameSecs + static_cast<double>(frames) / rate;

        const std::int64_t first = std::llround(frameSecs * rate);
        const std::int64_t start = std::llround(startSecs_ * rate);
        const std::int64_t end = std::isinf(endSecs_) ? std::numeric_limits<std::int64_t>::max()
                                                      : std::llround(endSecs_ * rate);
        const auto within = [&](std::int64_t at) {
            return static_cast<int>(std::clamp<std::int64_t>(at > first ? at - first : 0, 0, frames));
        };
        Cut cut;
        cut.skip = within(start);
        cut.take = std::max(0, within(end) - cut.skip);
        cut.done = end <= first + frames;
        return cut;
    }

private:
    double startSecs_;
    double endSecs_;
    std::int64_t originTs_;
    AVRational timeBase_;
    double nextSecs_ = 0.0;
};

// `input` without its first `skip` frames, `frames` long; `pointers` holds the moved planes.
Input shifted(const Input& input, int skip, int frames, std::vector<const uint8_t*>& pointers) {
    const auto format = static_cast<AVSampleFormat>(input.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int bytes = av_get_bytes_per_sample(format);
    const int planes = planar ? input.layout.channels() : 1;
    const std::size_t step = static_cast<std::size_t>(skip) * bytes * (planar ? 1 : input.layout.channels());
    pointers.resize(static_cast<std::size_t>(planes));
    for (int p = 0; p < planes; ++p) pointers[static_cast<std::size_t>(p)] = input.data[p] + step;
    return {pointers.data(), frames, input.format, input.rate, input.layout};
}

// Converts samples to one float output format with libswresample, rebuilding the context when
// the input's format, rate or layout differs from the last (streams may change mid-way); each
// rebuild first flushes what the old context still holds. An output rate of 0 keeps the input's
// rate: a pure format and channel conversion with no delay line.
class Converter {
public:
    Converter(AVSampleFormat format, int rate, const AVChannelLayout& layout, bool meanOfChannels)
        : format_(format), rate_(rate), meanOfChannels_(meanOfChannels) {
        out_.assign(layout);
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        planes_.resize(planar ? static_cast<std::size_t>(out_.channels()) : 1);
    }

    void convert(const Input& in, const Emit& emit) {
        if (!swr_ || in.format != inFormat_ || in.rate != inRate_ || !(in.layout == in_)) {
            flush(emit);
            rebuild(in);
        }
        const int capacity = swr_get_out_samples(swr_.get(), in.frames);
        checkAv(capacity, "resample");
        reserve(capacity);
        const int got = swr_convert(swr_.get(), pointers_.data(), capacity,
                                    const_cast<const uint8_t**>(in.data), in.frames);
        checkAv(got, "resample");
        if (got > 0) emit(constPointers_, got);
    }

    // Drains the resampler's delay line and drops the context.
    void flush(const Emit& emit) {
        if (!swr_) return;
        for (;;) {
            const int capacity = swr_get_out_samples(swr_.get(), 0);
            if (capacity <= 0) break;
            reserve(capacity);
            const int got = swr_convert(swr_.get(), pointers_.data(), capacity, nullptr, 0);
            checkAv(got, "resample");
            if (got <= 0) break;
            emit(constPointers_, got);
        }
        swr_.reset();
    }

    // The rate of what convert() last gave.
    int outputRate() const { return rate_ > 0 ? rate_ : inRate_; }

private:
    void rebuild(const Input& in) {
        if (in.rate <= 0 || in.layout.channels() <= 0)
            throw MediaError("decoded sound without a rate or channels");
        checkRate(in.rate);
        const int outRate = rate_ > 0 ? rate_ : in.rate;
        SwrContext* raw = nullptr;
        // FFmpeg 5.1 declares the layouts non-const but only reads them.
        checkAv(swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout*>(&out_.get()), format_, outRate,
                                    const_cast<AVChannelLayout*>(&in.layout.get()),
                                    static_cast<AVSampleFormat>(in.format), in.rate, 0, nullptr),
                "resampler set-up");
        SwrPtr swr(raw);
        if (meanOfChannels_) {
            // The default downmix weighs centre and surround channels by -3 dB and normalises,
            // so L 0.5 / R 0.25 would come out 0.530; an even mean gives 0.375.
            const int n = in.layout.channels();
            std::vector<double> matrix(static_cast<std::size_t>(n) * out_.channels(), 1.0 / n);
            checkAv(swr_set_matrix(swr.get(), matrix.data(), n), "resampler matrix");
        }
        checkAv(swr_init(swr.get()), "resampler set-up");
        swr_ = std::move(swr);
        inFormat_ = in.format;
        inRate_ = in.rate;
        in_.assign(in.layout.get());
    }

    void reserve(int frames) {
        const auto size = static_cast<std::size_t>(std::max(frames, 1));
        if (!planes_.empty() && planes_[0].size() >= size) return;
        pointers_.clear();
        constPointers_.clear();
        for (auto& plane : planes_) {
            plane.resize(size);
            pointers_.push_back(reinterpret_cast<uint8_t*>(plane.data()));
            constPointers_.push_back(plane.data());
        }
    }

    AVSampleFormat format_;
    int rate_;
    bool meanOfChannels_;
    Layout out_;
    SwrPtr swr_;
    int inFormat_ = -1;
    int inRate_ = 0;
    Layout in_;
    std::vector<std::vector<float>> planes_;
    std::vector<uint8_t*> pointers_;
    std::vector<const float*> constPointers_;
};

}  // namespace

struct AudioReader::State {
    InputPtr input;
    CodecPtr codec;
    int streamIndex = -1;
    bool used = false;

    // The container's start: time stamps count from here (MPEG-TS starts well after 0).
    std::int64_t originTs() const {
        const AVStream* stream = input->streams[streamIndex];
        if (input->start_time == AV_NOPTS_VALUE || input->start_time <= 0) return 0;
        return av_rescale_q(input->start_time, AV_TIME_BASE_Q, stream->time_base);
    }

    // Moves the demuxer to a packet at or before kSeekPrerollSecs ahead of `secs`. Left where it
    // is (the start) when the file cannot seek: the samples before are then dropped by time.
    void seekBefore(double secs) {
        const AVStream* stream = input->streams[streamIndex];
        const double from = secs - kSeekPrerollSecs;
        if (from <= 0.0 || stream->time_base.num <= 0 || stream->time_base.den <= 0) return;
        const std::int64_t ts = originTs() + std::llround(from / av_q2d(stream->time_base));
        if (av_seek_frame(input.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(codec.get());
    }

    // Sends every packet of the stream to the decoder and hands each frame to `onFrame`, until
    // it answers false.
    void decode(const std::function<bool(const AVFrame&)>& onFrame) {
        if (streamIndex < 0) throw MediaError("no audio stream");
        if (used) throw MediaError("an audio reader reads once");
        used = true;
        PacketPtr packet(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        if (!packet || !frame) throw MediaError("out of memory for a packet or frame");

        bool more = true;
        const auto drain = [&] {
            while (more) {
                const int rc = avcodec_receive_frame(codec.get(), frame.get());
                // A frame the decoder rejects is passed over, as a rejected packet is below.
                if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF || rc == AVERROR_INVALIDDATA) return;
                checkAv(rc, "decode");
                more = onFrame(*frame);
                av_frame_unref(frame.get());
            }
        };
        while (more) {
            const int rc = av_read_frame(input.get(), packet.get());
            if (rc == AVERROR_EOF) break;
            checkAv(rc, "read");
            if (packet->stream_index == streamIndex) {
                const int sent = avcodec_send_packet(codec.get(), packet.get());
                av_packet_unref(packet.get());
                // One damaged packet (a glitch, a cut-off last frame) costs its own samples only.
                if (sent != AVERROR_INVALIDDATA) checkAv(sent, "decode");
                drain();
            } else {
                av_packet_unref(packet.get());
            }
        }
        if (!more) return;
        checkAv(avcodec_send_packet(codec.get(), nullptr), "decode");
        drain();
    }
};

AudioReader::AudioReader(const std::filesystem::path& path) : state_(std::make_unique<State>()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        // A missing or unreachable file gets the system's words, as FFmpeg would give them.
        if (ec) throw MediaError("open: " + ec.message() + " (" + path.string() + ")");
        throw MediaError("not a regular file: " + path.string());
    }
    checkAv(openLocalInput(path, state_->input), "open");
    AVFormatContext* input = state_->input.get();

    // Headerless formats list no stream, or no rate, until packets are read.
    const auto findStream = [&](const AVCodec** decoder) {
        return av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, decoder, 0);
    };
    const AVCodec* decoder = nullptr;
    int index = input->nb_streams == 0 ? AVERROR_STREAM_NOT_FOUND : findStream(&decoder);
    const auto incomplete = [&] {
        if (index < 0) return true;
        const AVCodecParameters* par = input->streams[index]->codecpar;
        return par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0;
    };
    if (incomplete()) {
        const int found = avformat_find_stream_info(input, nullptr);
        if (found < 0 && input->nb_streams == 0) checkAv(found, "stream info");
        index = findStream(&decoder);
    }
    if (index == AVERROR_STREAM_NOT_FOUND) return;  // no sound at all
    if (index == AVERROR_DECODER_NOT_FOUND)
        throw MediaError("no decoder for the audio of " + path.string());
    checkAv(index, "audio stream");

    AVStream* stream = input->streams[index];
    // Only this stream's packets are wanted: the demuxer may skip the others (a video's frames).
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (static_cast<int>(i) != index) input->streams[i]->discard = AVDISCARD_ALL;

    state_->codec.reset(avcodec_alloc_context3(decoder));
    AVCodecContext* codec = state_->codec.get();
    if (!codec) throw MediaError("out of memory for a decoder");
    checkAv(avcodec_parameters_to_context(codec, stream->codecpar), "decoder set-up");
    codec->pkt_timebase = stream->time_base;
    checkAv(avcodec_open2(codec, decoder, nullptr), "open decoder");
    if (codec->sample_rate > 0) checkRate(codec->sample_rate);  // an unknown rate fails at reading
    state_->streamIndex = index;
}

AudioReader::~AudioReader() = default;

bool AudioReader::hasAudio() const { return state_->streamIndex >= 0; }

int AudioReader::sampleRate() const {
    return hasAudio() ? std::max(state_->codec->sample_rate, 0) : 0;
}

int AudioReader::channels() const {
    return hasAudio() ? std::max(state_->codec->ch_layout.nb_channels, 0) : 0;
}

std::int64_t AudioReader::estimatedFrames() const {
    const int rate = sampleRate();
    if (rate <= 0) return 0;
    const AVStream* stream = state_->input->streams[state_->streamIndex];
    std::int64_t frames = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.num > 0 &&
        stream->time_base.den > 0)
        frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
    else if (state_->input->duration != AV_NOPTS_VALUE && state_->input->duration > 0)
        frames = av_rescale_q(state_->input->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, rate});
    return std::max<std::int64_t>(frames, 0);
}

void AudioReader::readPlanar(const PlanarSink& sink) {
    if (!hasAudio()) throw MediaError("no audio stream");
    const int rate = sampleRate();
    if (rate <= 0 || channels() <= 0) throw MediaError("the audio stream gives no rate or channel count");
    Layout layout;
    layout.assign(state_->codec->ch_layout);
    Converter converter(AV_SAMPLE_FMT_FLTP, rate, layout.get(), false);
    const Emit emit = [&](std::span<const float* const> planes, int frames) { sink(planes, frames); };
    std::vector<const float*> planes;

    state_->decode([&](const AVFrame& frame) {
        Layout frameLayout;
        frameLayout.assign(frame.ch_layout);
        // Most decoders of compressed sound already give planar float: hand their planes over.
        if (frame.format == AV_SAMPLE_FMT_FLTP && frame.sample_rate == rate && frameLayout == layout) {
            converter.flush(emit);  // keeps the order should the format have changed before
            planes.clear();
            for (int c = 0; c < frame.ch_layout.nb_channels; ++c)
                planes.push_back(reinterpret_cast<const float*>(frame.extended_data[c]));
            if (frame.nb_samples > 0) sink(planes, frame.nb_samples);
        } else {
            converter.convert(inputOf(frame, frameLayout), emit);
        }
        return true;
    });
    converter.flush(emit);
}

void AudioReader::readMono(int rate, const MonoSink& sink, double startSecs, std::optional<double> lengthSecs) {
    if (!hasAudio()) throw MediaError("no audio stream");
    if (rate <= 0) throw MediaError("an output rate must be positive");
    if (std::isnan(startSecs) || (lengthSecs && std::isnan(*lengthSecs)))
        throw MediaError("a read window must be a number of seconds");
    startSecs = std::clamp(startSecs, 0.0, kFarthestSecs);
    const bool windowed = startSecs > 0.0 || lengthSecs.has_value();
    const double endSecs = lengthSecs ? startSecs + std::clamp(*lengthSecs, 0.0, kFarthestSecs)
                                      : std::numeric_limits<double>::infinity();
    if (endSecs <= startSecs) return;
    // Two stages: the channels are averaged at the file's rate first, so that only one channel
    // is resampled (libswresample, asked for both at once, would resample every channel).
    const AVChannelLayout monoLayout = AV_CHANNEL_LAYOUT_MONO;
    Layout mono;
    mono.assign(monoLayout);
    Converter downmix(AV_SAMPLE_FMT_FLT, 0, mono.get(), true);
    Converter resample(AV_SAMPLE_FMT_FLT, rate, mono.get(), false);
    const Emit toSink = [&](std::span<const float* const> planes, int frames) {
        sink(std::span<const float>(planes[0], static_cast<std::size_t>(frames)));
    };
    const Emit toResampler = [&](std::span<const float* const> planes, int frames) {
        const int inRate = downmix.outputRate();
        if (inRate == rate) {
            resample.flush(toSink);  // should the rate have changed before
            toSink(planes, frames);
            return;
        }
        const uint8_t* data[1] = {reinterpret_cast<const uint8_t*>(planes[0])};
        resample.convert(Input{data, frames, AV_SAMPLE_FMT_FLT, inRate, mono}, toSink);
    };
    if (startSecs > 0.0) state_->seekBefore(startSecs);
    Window window(startSecs, endSecs, state_->originTs(),
                  state_->input->streams[state_->streamIndex]->time_base);
    std::vector<const uint8_t*> pointers;
    state_->decode([&](const AVFrame& frame) {
        Layout layout;
        layout.assign(frame.ch_layout);
        if (!windowed) {
            downmix.convert(inputOf(frame, layout), toResampler);
            return true;
        }
        const Window::Cut cut = window.cut(frame);
        if (cut.take > 0) downmix.convert(shifted(inputOf(frame, layout), cut.skip, cut.take, pointers), toResampler);
        return !cut.done;
    });
    downmix.flush(toResampler);
    resample.flush(toSink);
}

}  // namespace corvinelle::platform::media
