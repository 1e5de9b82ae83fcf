#pragma once

// The bytes of a project file on disk: written so that the target is never seen half written,
// read only when it is a regular file of a sane size.
//
// Failures throw corvinelle::Error naming the operation, the file and the system's reason:
// "Could not write /home/ana/Trip.corvinelle: No space left on device".
//
// Threads: no state; any thread may call. Two writes to one target must not overlap (their
// renames would race); DocumentWriter queues every write of the application.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvinelle::document::ProjectFile {

// A project is a few kilobytes; anything this large is not one, and reading it whole would only
// exhaust memory.
inline constexpr std::uintmax_t maxReadBytes = std::uintmax_t{256} << 20;

// ".<name>.tmp-<UUID>" beside `target`, upper-case UUID, a new one per call. Hidden, so a folder
// listing never offers it.
std::filesystem::path temporarySibling(const std::filesystem::path& target);

// Replaces `target` with `bytes`: creates the missing parent folders, writes and syncs a
// temporary sibling (taking the permission bits of an existing target), renames it over the
// target and syncs the folder. Until the rename the target is untouched. A failed write removes
// its temporary file; a failed rename leaves it beside the target, complete. A folder as target
// is refused before anything is written.
void writeAtomically(const std::filesystem::path& target, std::string_view bytes);

// The whole content of `file`. Only regular files are read (a FIFO would block, a device never
// end), and none larger than maxReadBytes.
std::string readAll(const std::filesystem::path& file);

}  // namespace corvinelle::document::ProjectFile
