/*
 * Turns one fuzz input into a scratch file whose first byte, modulo 15, selects the extension, so
 * 16 gives m4a.
 */
#include "fuzz/support/MediaFile.h"

#include <iterator>
#include <string>

#include "fuzz/support/ScratchDir.h"

namespace fuzzing {

std::filesystem::path writeMediaFile(const std::uint8_t* data, std::size_t size) {
    static constexpr const char* kExtensions[] = {"mp4", "m4a", "mov", "mp3", "wav", "flac", "ogg", "aac",
                                                  "mkv", "webm", "caf", "aiff", "avi", "opus", "bin"};
    constexpr std::size_t kCount = std::size(kExtensions);
    // An empty input has no byte to choose with and becomes an empty input.bin.
    const std::size_t pick = size > 0 ? data[0] % kCount : kCount - 1;
    const std::uint8_t* bytes = size > 0 ? data + 1 : data;
    return ScratchDir::write(std::string("input.") + kExtensions[pick], bytes, size > 0 ? size - 1 : 0);
}

}  // namespace fuzzing
