#pragma once

// Copies that appear whole or not at all, under a name nobody else holds: a new file (or folder)
// is built where no name shows it, finished, flushed to disk, and only then given the first free
// name of a list. Nothing that already exists is ever replaced or removed.
//
// A file is built as an unnamed O_TMPFILE in the target folder (a crash leaves nothing) and
// linked in; its data is cloned where the file system can share blocks (FICLONE), else copied in
// the kernel (copy_file_range), else read and written. A folder, or a file where the folder's
// file system refuses O_TMPFILE, is built under a hidden ".import-<UUID>.part" name and renamed
// without replacing (RENAME_NOREPLACE); a failure removes the part. Mode and modification time
// are kept; a folder's symbolic links are copied as links, and its files keep their "user."
// attributes.
//
// Threads: no state; any thread may call, also many at once into one folder. Copies take as long
// as the data does: never on the main thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvinelle::platform::desktop::FileCopy {

// Runs on the finished content before any name shows it, typically to set attributes.
// `sourceFd` is the open source (-1 for bytes from memory); `copyFd` the new file or folder.
using Finish = std::function<void(int sourceFd, int copyFd)>;

// Copies the file or folder at `from` (links followed) into `folder` under the first name of
// `names` that is free at the moment of linking. None when `from` is neither a regular file nor
// a folder (a FIFO is never opened for reading), when it cannot be read, when every name is taken,
// or when the copy fails; nothing is left behind then.
std::optional<std::filesystem::path> copyNew(const std::filesystem::path& from,
                                             const std::filesystem::path& folder,
                                             const std::vector<std::string>& names,
                                             const Finish& finish = {});

// The same placement for bytes held in memory, written as a new regular file (mode 0644 less the
// umask).
std::optional<std::filesystem::path> writeNew(std::string_view bytes, const std::filesystem::path& folder,
                                              const std::vector<std::string>& names,
                                              const Finish& finish = {});

}  // namespace corvinelle::platform::desktop::FileCopy
