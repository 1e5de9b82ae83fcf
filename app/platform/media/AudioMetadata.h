#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The title and album a music file carries, read from its header through libavformat. FFmpeg maps
// MP4 ©nam/©alb, ID3 TIT2/TALB, Vorbis TITLE/ALBUM and RIFF INAM to "title" and "album".
//
// Threads: any thread may call, several at once; nothing is shared. Blocks on the file: call off
// the main thread where the file may be slow to read.
namespace corvinelle::platform::media {

struct AudioMetadata {
    // The first item for each key, untrimmed and possibly blank: the container's entry when it
    // has one, else the first audio stream's. Bytes as the file stores them (normally UTF-8).
    std::optional<std::string> title;
    std::optional<std::string> album;
};

// Both empty when the path is not a regular file (after following links; a pipe would block) or
// FFmpeg cannot open it. Never throws.
AudioMetadata readAudioMetadata(const std::filesystem::path& path);

}  // namespace corvinelle::platform::media
