#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

// Whether a path holds a video, remembered per path for the life of the process.
//
// Threads: callable from any thread. The kind table is guarded by one mutex, held only for a
// lookup or a store, never while a file is probed; two threads that test the same new path may
// both probe it, and the last store wins. A test that the extension does not decide reads the
// file and may block: views on the main thread ask only for paths already known or named by
// their extension, everything else comes from background work.
namespace corvinelle::intake::MediaKind {

// The table forgets its least recently used path beyond this; a forgotten path costs one probe.
inline constexpr std::size_t kindCacheCapacity = 65'536;

// The remembered answer for the path text exactly as given (no normalisation), else: a video
// extension says yes, an audio extension no, an extension whose content type is a movie type
// (and not also an audio type) yes, and otherwise the file is probed for a video track. The
// answer is remembered, also a "no" for a path where no file exists yet.
bool isVideo(const std::filesystem::path& path);

// The answer when it takes no file: the remembered one, else what a video or audio extension says;
// none otherwise. Never reads the file, so the main thread may ask for any path.
std::optional<bool> known(const std::filesystem::path& path);

// Stores an answer for the path text, replacing any earlier one; returns it.
bool remember(const std::filesystem::path& path, bool isVideo);

// Whether the file holds a moving-picture track (not cover art, not a still or an animated GIF).
// False for a missing path and for anything but a regular file, such as a pipe. Not remembered.
// Blocks on the file.
bool hasVideoTrack(const std::filesystem::path& path);

void clearKindCache();

}  // namespace corvinelle::intake::MediaKind
