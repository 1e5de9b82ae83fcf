#pragma once

#include <filesystem>

// Small photos that tests generate, written through a temporary file beside the target and
// renamed over it.
namespace corvinelle::testsupport {

// A 160x120 JPEG of coarse random blocks over fine grain: distinct seeds give photos far apart
// for the engine's duplicate check. Throws std::runtime_error when the file cannot be written.
void writeNoisePhoto(const std::filesystem::path& target, unsigned seed);

}  // namespace corvinelle::testsupport
