#include "app/platform/media/AudioMetadata.h"

#include "app/platform/media/FfmpegCommon.h"

#include <memory>
#include <system_error>

namespace corvinelle::platform::media {

namespace {

std::optional<std::string> firstItem(const AVFormatContext& ctx, const AVStream* audio, const char* key) {
    // Flags 0: the key matches whole and ignoring letter case.
    if (const AVDictionaryEntry* e = av_dict_get(ctx.metadata, key, nullptr, 0)) return std::string(e->value);
    if (audio) {
        if (const AVDictionaryEntry* e = av_dict_get(audio->metadata, key, nullptr, 0)) return std::string(e->value);
    }
    return std::nullopt;
}

}  // namespace

AudioMetadata readAudioMetadata(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};

    // "file:" keeps a name such as "http:x.m4a" from being taken for a protocol; the whitelist keeps
    // a playlist-like container from fetching anything but local files.
    AVDictionary* rawOptions = nullptr;
    if (av_dict_set(&rawOptions, "protocol_whitelist", "file", 0) < 0) {
        av_dict_free(&rawOptions);
        return {};
    }
    DictPtr options(rawOptions);

    AVFormatContext* raw = nullptr;
    const std::string url = "file:" + path.string();
    AVDictionary* opts = options.release();
    const int status = avformat_open_input(&raw, url.c_str(), nullptr, &opts);
    options.reset(opts);  // what the demuxer did not consume
    if (status < 0) return {};  // avformat_open_input frees the context on failure
    InputPtr ctx(raw);

    // Tags arrive with the header, so there is no avformat_find_stream_info.
    const AVStream* audio = nullptr;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio = ctx->streams[i];
            break;
        }
    }
    return AudioMetadata{firstItem(*ctx, audio, "title"), firstItem(*ctx, audio, "album")};
}

}  // namespace corvinelle::platform::media
