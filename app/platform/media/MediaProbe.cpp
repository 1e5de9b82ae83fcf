#include "app/platform/media/MediaProbe.h"

#include "app/platform/media/FfmpegCommon.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <system_error>

extern "C" {
#include <libavutil/display.h>
}

namespace corvinelle::platform::media {
namespace {

StreamKind kindOf(AVMediaType type) {
    switch (type) {
        case AVMEDIA_TYPE_VIDEO: return StreamKind::Video;
        case AVMEDIA_TYPE_AUDIO: return StreamKind::Audio;
        case AVMEDIA_TYPE_SUBTITLE: return StreamKind::Subtitle;
        case AVMEDIA_TYPE_DATA: return StreamKind::Data;
        case AVMEDIA_TYPE_ATTACHMENT: return StreamKind::Attachment;
        default: return StreamKind::Unknown;
    }
}

// av_display_rotation_get answers the counter-clockwise angle the matrix turns the frame by,
// in (-180, 180], NaN for a degenerate matrix. Callers want the clockwise quarter turn that
// shows the frame upright, so negate and snap.
int clockwiseRotation(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) return 0;
    const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
    if (!std::isfinite(ccw)) return 0;
    const long quarters = std::lround(-ccw / 90.0);
    return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

StreamInfo streamInfo(AVFormatContext* context, AVStream* stream) {
    const AVCodecParameters* par = stream->codecpar;
    StreamInfo info;
    info.kind = kindOf(par->codec_type);
    info.attachedPicture = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    if (info.kind != StreamKind::Video) return info;

    info.codedWidth = std::max(par->width, 0);
    info.codedHeight = std::max(par->height, 0);
    info.rotationDegrees = clockwiseRotation(stream);

    int width = info.codedWidth;
    const AVRational sar = av_guess_sample_aspect_ratio(context, stream, nullptr);
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
        const double scaled = std::round(width * av_q2d(sar));
        if (scaled >= 1.0 && scaled <= 1 << 20) width = static_cast<int>(scaled);
    }
    const bool sideways = info.rotationDegrees == 90 || info.rotationDegrees == 270;
    info.displayWidth = sideways ? info.codedHeight : width;
    info.displayHeight = sideways ? width : info.codedHeight;
    return info;
}

// Readers whose "video" stream is not a movie: stills and image sequences, animated GIF and PNG,
// and text art, which libavformat renders as a picture ("tty" claims any long enough .txt).
bool isNonMovieDemuxer(std::string_view name) {
    constexpr std::string_view pipe = "_pipe";
    for (std::string_view still : {"image2", "image2pipe", "gif", "apng", "ico", "alias_pix",
                                   "brender_pix", "fits", "txd", "tty", "bin", "xbin", "adf",
                                   "idf"})
        if (name == still) return true;
    return name.size() >= pipe.size() && name.substr(name.size() - pipe.size()) == pipe;
}

}  // namespace

std::optional<ProbeInfo> probe(const std::filesystem::path& path, Depth depth) {
    // A FIFO or device exists too, but opening one blocks this thread for good.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    InputPtr context;
    if (openLocalInput(path, context) < 0) return std::nullopt;

    // Program streams and other headerless formats list no stream until packets are read.
    if (depth == Depth::Full || context->nb_streams == 0) {
        if (avformat_find_stream_info(context.get(), nullptr) < 0 && context->nb_streams == 0)
            return std::nullopt;
    }

    ProbeInfo info;
    info.demuxer = context->iformat && context->iformat->name ? context->iformat->name : "";
    info.durationSecs = containerDurationSecs(*context);
    info.streams.reserve(context->nb_streams);
    for (unsigned i = 0; i < context->nb_streams; ++i)
        info.streams.push_back(streamInfo(context.get(), context->streams[i]));
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(context->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        info.tags.emplace(tag->key, tag->value);
    return info;
}

bool hasVideoTrack(const ProbeInfo& info) {
    if (isNonMovieDemuxer(info.demuxer)) return false;
    for (const auto& s : info.streams)
        if (s.kind == StreamKind::Video && !s.attachedPicture) return true;
    return false;
}

bool hasVideoTrack(const std::filesystem::path& path) {
    const auto info = probe(path, Depth::Streams);
    return info && hasVideoTrack(*info);
}

}  // namespace corvinelle::platform::media
