#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Small media files that tests generate with the real libavformat/libavcodec, so no binary
// fixture is committed. Every file is written to a temporary name beside its target and renamed
// over it, so a test never sees half a file.
namespace corvinelle::testsupport {

enum class AudioContainer {
    M4a,   // native AAC in MP4 (the "ipod" muxer, as for .m4a files); tags in the item list
    Flac,  // FLAC; tags as Vorbis comments
    Mka,   // FLAC in Matroska; the only one of the three whose stream tags are read back per stream
};

using Tags = std::vector<std::pair<std::string, std::string>>;

struct ToneFile {
    AudioContainer container = AudioContainer::M4a;
    double seconds = 0.2;
    int sampleRate = 44100;
    Tags containerTags;  // keys as given, e.g. {"title", "My Song"} or {"TITLE", ...}
    Tags streamTags;     // on the one audio stream
};

// A mono 440 Hz sine. The container is chosen by `tone`, not by the target's extension, so any
// name works ("drop-<uuid>" without one included). Throws std::runtime_error with FFmpeg's text.
void writeToneFile(const std::filesystem::path& target, const ToneFile& tone);

// Any bytes (a non-media file under a media name, say), through a temporary file and a rename.
void writeBytesFile(const std::filesystem::path& target, std::string_view bytes);

}  // namespace corvinelle::testsupport
