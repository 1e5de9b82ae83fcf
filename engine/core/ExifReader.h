#pragma once

// The EXIF orientation and capture time of a media file. Missing, unreadable or malformed
// EXIF gives the defaults (orientation 1, no capture time); reading never fails.
//
// Threads: safe to call from several threads at once; the reader library's one-time set-up
// runs under std::call_once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Records.h"

namespace tessaline {

struct ExifInfo {
    std::uint32_t orientation = 1;
    std::optional<CaptureTime> captured_at;
    bool operator==(const ExifInfo&) const = default;
};

namespace ExifReader {

// Reads the file at `path` (raw bytes of a file-system path).
ExifInfo readFile(const std::string& path) noexcept;
// Reads a file already in memory.
ExifInfo readBytes(const std::uint8_t* data, std::size_t size) noexcept;

// Exactly "YYYY:MM:DD HH:MM:SS" with a real calendar date (leap years counted), hour 0-23,
// minute and second 0-59; anything else, extra characters included, gives nothing.
std::optional<CaptureTime> parseDateTime(std::string_view text) noexcept;

// A stored tag text as compared: cut at its first NUL, trimmed of white space, then of '"'.
std::string_view tagText(std::string_view raw) noexcept;

}  // namespace ExifReader

}  // namespace tessaline
