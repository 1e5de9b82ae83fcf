/*
 * Checks the path, opens it with libavformat, picks the audio stream and looks up each tag in the
 * container before the stream; a failure at either of the first two steps returns an empty result.
 */
#include "app/platform/media/AudioMetadata.h"

#include "app/platform/media/FfmpegCommon.h"

#include <memory>
#include <system_error>

namespace corvinelle::platform::media {

namespace {

std::optional<std::string> firstItem(const AVFormatContext& ctx, const AVStream* audio, const char* key) {
    // Flags 0: the key matches whole and ignoring letter case.
    if (const AVDictionaryEntry* e = av_dict_get(ctx.metadata, key, nullptr, 0)) return std::string(e->value);
    // Reached only when the container lacks the key: a blank container value still wins over the
    // stream's.
    if (audio) {
        if (const AVDictionaryEntry* e = av_dict_get(audio->metadata, key, nullptr, 0)) return std::string(e->value);
    }
    return std::nullopt;
}

}  // namespace

AudioMetadata readAudioMetadata(const std::filesystem::path& path) {
    // With an error code, a failed check gives false instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};

    InputPtr ctx;
    if (openLocalInput(path, ctx) < 0) return {};

    // Tags arrive with the header, so there is no avformat_find_stream_info.
    const AVStream* audio = nullptr;
    // Stream 0 may be something else, such as cover art; with no audio stream, the pointer stays
    // null and only container tags count.
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio = ctx->streams[i];
            break;
        }
    }
    // Each key falls back separately, so title and album may come from different places.
    return AudioMetadata{firstItem(*ctx, audio, "title"), firstItem(*ctx, audio, "album")};
}

}  // namespace corvinelle::platform::media
