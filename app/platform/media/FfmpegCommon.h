#pragma once

// FFmpeg handles and set-up shared by the sources of this layer. Internal: only .cpp files of
// app/platform/media include it, so no FFmpeg type reaches the rest of the application.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace corvinelle::platform::media {

struct InputClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// An output context; its file, when still open, is closed without a check (a failed run).
struct OutputFree {
    void operator()(AVFormatContext* c) const {
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct ScalerFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct DictFree {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;
using DictPtr = std::unique_ptr<AVDictionary, DictFree>;

// No single FFmpeg allocation may exceed this. A demuxer trusts a size a damaged file states:
// a 4 KB MP4 had it reserve 800 MB for one atom before reading found nothing there. The
// largest real need (a plane of an 8K frame at 16 bits) is a quarter of it.
constexpr std::size_t kMaxFfmpegAllocationBytes = std::size_t{256} << 20;

// Once per process, before FFmpeg's first use: the allocation bound above, and the log at
// ERROR (decoders report damaged files there; below it FFmpeg chatters about every stream and
// encoder setting).
inline void setUpFfmpegOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_max_alloc(kMaxFfmpegAllocationBytes);
        av_log_set_level(AV_LOG_ERROR);
    });
}

// Opens a local file for reading (never a protocol or a network reference inside it): FFmpeg's
// status, with `input` holding the context on success. Pipes and devices must be refused before
// (opening one blocks).
int openLocalInput(const std::filesystem::path& path, InputPtr& input);

// The container's length in seconds, else the longest stream's; 0 when unknown.
double containerDurationSecs(const AVFormatContext& context);

}  // namespace corvinelle::platform::media
