#include "app/platform/media/FfmpegCommon.h"

#include <cmath>
#include <string>

namespace corvinelle::platform::media {

int openLocalInput(const std::filesystem::path& path, InputPtr& input) {
    setUpFfmpegOnce();
    // "file:" keeps a name such as "concat:a|b" from being read as a protocol; the whitelist
    // keeps playlists and references inside the file from reaching anything but local files.
    AVDictionary* options = nullptr;
    int rc = av_dict_set(&options, "protocol_whitelist", "file", 0);
    if (rc < 0) {
        av_dict_free(&options);
        return rc;
    }
    const std::string url = "file:" + path.string();
    AVFormatContext* raw = nullptr;
    rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc >= 0) input.reset(raw);  // on failure avformat_open_input has freed the context
    return rc;
}

double containerDurationSecs(const AVFormatContext& context) {
    if (context.duration != AV_NOPTS_VALUE && context.duration > 0)
        return static_cast<double>(context.duration) / AV_TIME_BASE;
    double longest = 0.0;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream* s = context.streams[i];
        if (s->duration == AV_NOPTS_VALUE || s->duration <= 0) continue;
        if (s->time_base.num <= 0 || s->time_base.den <= 0) continue;
        const double secs = static_cast<double>(s->duration) * av_q2d(s->time_base);
        if (std::isfinite(secs) && secs > longest) longest = secs;
    }
    return longest;
}

}  // namespace corvinelle::platform::media
