#pragma once

// MP3 at 128 kbit/s CBR through libavcodec's libmp3lame and the "mp3" muxer, whose Xing header
// records the encoder delay and padding so readers report the exact length.
#include <filesystem>
#include <string>

#include "scripts/trackgen/Dsp.h"

namespace trackgen {

// Writes a temporary file beside `path` and renames it over `path` once complete; a failure
// (std::runtime_error with FFmpeg's text) removes the temporary file and leaves `path` alone.
void writeMp3(const std::filesystem::path& path, const Stereo& audio, const std::string& title, const std::string& artist);

}  // namespace trackgen
