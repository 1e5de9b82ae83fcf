// The export's last step end to end: a 60 s 1920x1080 30 fps H.264 movie (the bar-code clip of
// the tests), 60 s of music as a float WAVE and four 10 s AAC segments with fades, mixed and
// muxed into an MP4 by Soundtrack::mux, against a baseline in the same run: a plain libav stream
// copy of the same movie plus an AAC encode (stereo, 192 kb/s, faststart as well) of the same
// mix, ready in a buffer. Target: mux time / baseline time <= 1.3, printed by CPU and by wall time.
//
// Before the timed runs, one mux (after a first one that pages in the libraries) measures the
// rise of the process's peak RSS over its RSS before; the target is at most 3 times the mix
// buffer (60 s at 48000 Hz of floats).
//
// Pass a folder as the first argument to keep the generated inputs there for later runs.
#include "app/export/Soundtrack.h"
#include "app/platform/media/AudioReader.h"
#include "bench/support/PeakRss.h"
#include "bench/support/TimesReporter.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/VideoFixtures.h"

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

namespace fs = std::filesystem;
namespace soundtrack = corvinelle::movie::Soundtrack;
using benchsupport::resetPeakRss;
using benchsupport::statusMiB;

constexpr int kRate = 48000;
constexpr double kMovieSecs = 60.0;
constexpr double kTargetRatio = 1.3;
constexpr double kRssTargetBuffers = 3.0;

struct Inputs {
    fs::path movie, music, output;
    std::vector<corvinelle::movie::VideoAudioSegment> segments;
    std::vector<float> buffer;  // the baseline's sound: the mix
};
Inputs gInputs;

void check(int rc, const char* what) {
    if (rc < 0) throw std::runtime_error(what);
}

// A plain copy of the movie's picture with an AAC track encoded from `mono`: the same libav work
// the mux cannot avoid, without reading, mixing or cleaning any sound.
void plainCopyAndEncode(const fs::path& movie, const std::vector<float>& mono, const fs::path& output) {
    AVFormatContext* input = nullptr;
    check(avformat_open_input(&input, movie.c_str(), nullptr, nullptr), "open");
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    check(index, "video stream");
    AVStream* in = input->streams[index];

    AVFormatContext* out = nullptr;
    check(avformat_alloc_output_context2(&out, nullptr, "mp4", output.c_str()), "output");
    AVStream* video = avformat_new_stream(out, nullptr);
    check(avcodec_parameters_copy(video->codecpar, in->codecpar), "copy parameters");
    video->codecpar->codec_tag = 0;
    video->time_base = in->time_base;

    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    AVCodecContext* enc = avcodec_alloc_context3(aac);
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = kRate;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&enc->ch_layout, &stereo);
    enc->bit_rate = 192'000;
    enc->time_base = {1, kRate};
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(enc, aac, nullptr), "encoder");
    AVStream* audio = avformat_new_stream(out, nullptr);
    avcodec_parameters_from_context(audio->codecpar, enc);
    audio->time_base = enc->time_base;

    check(avio_open(&out->pb, output.c_str(), AVIO_FLAG_WRITE), "avio_open");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    check(avformat_write_header(out, &options), "header");
    av_dict_free(&options);

    AVPacket* packet = av_packet_alloc();
    AVPacket* encoded = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = kRate;
    av_channel_layout_copy(&frame->ch_layout, &stereo);
    frame->nb_samples = enc->frame_size;
    check(av_frame_get_buffer(frame, 0), "frame");
    std::size_t sent = 0;
    const auto drain = [&] {
        while (avcodec_receive_packet(enc, encoded) >= 0) {
            av_packet_rescale_ts(encoded, enc->time_base, audio->time_base);
            encoded->stream_index = audio->index;
            check(av_interleaved_write_frame(out, encoded), "write audio");
        }
    };
    const auto encodeUntil = [&](double secs) {
        while (sent < mono.size() && static_cast<double>(sent) / kRate < secs) {
            const int n = static_cast<int>(std::min<std::size_t>(enc->frame_size, mono.size() - sent));
            frame->nb_samples = enc->frame_size;
            av_frame_make_writable(frame);
            frame->nb_samples = n;
            std::copy_n(mono.data() + sent, n, reinterpret_cast<float*>(frame->data[0]));
            std::copy_n(mono.data() + sent, n, reinterpret_cast<float*>(frame->data[1]));
            frame->pts = static_cast<std::int64_t>(sent);
            check(avcodec_send_frame(enc, frame), "encode");
            sent += static_cast<std::size_t>(n);
            drain();
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index != index) {
            av_packet_unref(packet);
            continue;
        }
        encodeUntil(static_cast<double>(packet->dts) * av_q2d(in->time_base) + 0.5);
        av_packet_rescale_ts(packet, in->time_base, video->time_base);
        packet->stream_index = video->index;
        packet->pos = -1;
        check(av_interleaved_write_frame(out, packet), "write video");
    }
    encodeUntil(1e30);
    avcodec_send_frame(enc, nullptr);
    drain();
    check(av_write_trailer(out), "trailer");
    check(avio_closep(&out->pb), "close");

    av_frame_free(&frame);
    av_packet_free(&encoded);
    av_packet_free(&packet);
    avcodec_free_context(&enc);
    avformat_free_context(out);
    avformat_close_input(&input);
}

void BM_SoundtrackMux_60s1080p(benchmark::State& state) {
    for (auto _ : state) soundtrack::mux(gInputs.movie, gInputs.music, gInputs.segments, gInputs.output);
}
BENCHMARK(BM_SoundtrackMux_60s1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

void BM_PlainCopyAndAacEncode_60s1080p(benchmark::State& state) {
    for (auto _ : state) plainCopyAndEncode(gInputs.movie, gInputs.buffer, gInputs.output);
}
BENCHMARK(BM_PlainCopyAndAacEncode_60s1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// Prints the table once and keeps the medians by both clocks: on a shared machine the CPU time
// is the steadier figure, while the wall time also holds the waits for the disk (the final sync).
class BothClocks : public benchsupport::TimesReporter {
public:
    BothClocks() : TimesReporter(Clock::Cpu), wall_(Clock::Real) {
        wall_.SetOutputStream(&silent_);
        wall_.SetErrorStream(&silent_);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        TimesReporter::ReportRuns(runs);
        wall_.ReportRuns(runs);
    }
    const benchsupport::TimesReporter& cpu() const { return *this; }
    const benchsupport::TimesReporter& wall() const { return wall_; }

private:
    std::ostringstream silent_;
    benchsupport::TimesReporter wall_;
};


void prepare(const fs::path& folder) {
    fs::create_directories(folder);
    gInputs.movie = folder / "movie.mp4";
    gInputs.music = folder / "music.wav";
    gInputs.output = folder / "out.mp4";
    if (!fs::exists(gInputs.movie)) {
        std::printf("writing the 60 s 1080p movie...\n");
        corvinelle::testsupport::BarCodeClipSpec spec;
        spec.width = 1920;
        spec.height = 1080;
        spec.fps = 30;
        spec.frameCount = static_cast<int>(kMovieSecs * 30);
        corvinelle::testsupport::writeBarCodeClip(gInputs.movie, spec);
    }
    if (!fs::exists(gInputs.music))
        corvinelle::testsupport::writeGeneratedAudio(gInputs.music, {{"0.3*sin(2*PI*440*t)"}, kRate, kMovieSecs});
    for (int i = 0; i < 4; ++i) {
        const fs::path segment = folder / ("segment-" + std::to_string(i) + ".mp4");
        if (!fs::exists(segment))
            corvinelle::testsupport::writeGeneratedAudio(
                segment, {{"0.3*sin(2*PI*" + std::to_string(600 + 200 * i) + "*t)"}, kRate, 10.0, "aac"});
        gInputs.segments.push_back({segment, 2.0 + 15.0 * i, 0.0, 10.0, 0.5, 0.5});
    }
}

// The baseline encodes what the mux encodes: the mix, as read back from a mux's output (the
// AAC encoder's effort depends on the sound).
std::vector<float> mixOf(const fs::path& muxed) {
    corvinelle::platform::media::AudioReader reader(muxed);
    std::vector<float> mix;
    reader.readMono(kRate, [&](std::span<const float> s) { mix.insert(mix.end(), s.begin(), s.end()); });
    mix.resize(static_cast<std::size_t>(kMovieSecs * kRate));
    return mix;
}

}  // namespace

int main(int argc, char** argv) {
    // Large blocks always come fresh from the kernel and go back when freed, so that memory a
    // run before freed cannot hide what the measured run allocates (glibc otherwise raises its
    // threshold after the first large free and keeps such blocks in the heap).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const bool keep = argc > 1 && argv[1][0] != '-';
    const fs::path folder = keep ? fs::absolute(argv[1])
                                 : fs::temp_directory_path() / ("corvinelle-bench-mux-" + std::to_string(getpid()));
    if (keep) {
        --argc;
        ++argv;
    }
    int status = 0;
    try {
        prepare(folder);
        std::printf("movie: %.1f MB\n", static_cast<double>(fs::file_size(gInputs.movie)) / 1e6);

        const double bufferMiB = std::ceil(kMovieSecs * kRate) * sizeof(float) / (1024.0 * 1024.0);
        // A first run pages in the libraries' code and tables, which is not the mux's memory.
        soundtrack::mux(gInputs.movie, gInputs.music, gInputs.segments, gInputs.output);
        gInputs.buffer = mixOf(gInputs.output);
        const bool peakKnown = resetPeakRss();
        const double before = statusMiB("VmRSS");
        soundtrack::mux(gInputs.movie, gInputs.music, gInputs.segments, gInputs.output);
        const double rise = statusMiB("VmHWM") - before;
        std::printf("peak RSS rise during one mux: %.1f MiB = %.2f x the %.1f MiB mix buffer (target <= %.0f x)%s%s\n",
                    rise, rise / bufferMiB, bufferMiB, kRssTargetBuffers,
                    rise > kRssTargetBuffers * bufferMiB ? "  OVER TARGET" : "",
                    peakKnown ? "" : " (peak could not be reset: an upper bound)");

        BothClocks reporter;
        if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
        for (const auto& [clock, times] : {std::pair{"CPU", &reporter.cpu()}, std::pair{"wall", &reporter.wall()}}) {
            const auto ratio = times->ratio("BM_SoundtrackMux_60s1080p", "BM_PlainCopyAndAacEncode_60s1080p");
            if (ratio)
                std::printf("mux / plain copy and encode, %s time = %.2fx (target <= %.1fx)%s\n", clock, *ratio,
                            kTargetRatio, *ratio > kTargetRatio ? "  OVER TARGET" : "");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soundtrack_mux: %s\n", e.what());
        status = 1;
    }
    if (!keep) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    return status;
}
