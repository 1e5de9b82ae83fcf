#pragma once

// The media targets' input as a file: the first byte picks the file name's extension (FFmpeg
// takes it as a hint when it guesses the container), the rest are the file's bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace fuzzing {

std::filesystem::path writeMediaFile(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
