#pragma once

// Turns a folder, or a list of files, into loaded assets in scan order (AssetOrder.h).
//
// A scan runs in two phases. First the walk (or the file list) yields the media files in the
// order met. Then AssetLoader::load_asset runs over them on worker threads, one result slot
// per file, all joined before the scan returns; decoded bytes in flight are capped by a
// MemoryBudget. Last, in the order met, every file that failed gets its skip line on standard
// error, and the assets are stable-sorted. So the assets and the standard error output are
// the same whatever the number of workers.
//
// Threads: the scan functions may be called from any thread and share no state between
// calls; the workers they start end before they return.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Records.h"

namespace tessaline {

// Image or video by the file name's extension (ASCII case ignored); nothing for other files,
// for names without an extension and for names whose only dot is the first character.
std::optional<AssetKind> classify(const std::filesystem::path& path);

// The extension of the path's last name, ASCII letters lower-cased; empty when it has none.
std::string lowerCaseExtension(const std::filesystem::path& path);

// The canonical path when the file system can resolve it; otherwise the path made absolute
// and folded ("." dropped, ".." removing the previous name, repeated separators merged)
// without resolving links. Bytes that are not UTF-8 become U+FFFD. Never fails.
std::string normalize_path(const std::filesystem::path& path);

// normalize_path before the UTF-8 replacement: the file-system bytes.
std::string normalizedPathBytes(const std::filesystem::path& path);

struct ScanOptions {
    unsigned workers = 0;  // 0: one per CPU available to the process; 1: all on the caller's thread
};

namespace Scanner {

// Walks the tree under `root` without following links below it (a root that is a link, or a
// file, is followed). Throws Error (NotFound, the root as given) when the root cannot be read.
std::vector<Asset> scan_folder(const std::filesystem::path& root, const ScanOptions& options = {});

// Loads each path that names a regular file (links followed) and is media. Never fails.
std::vector<Asset> scan_files(const std::vector<std::string>& paths, const ScanOptions& options = {});

// "tessaline: skip <path, invalid UTF-8 replaced>: <failure text>\n".
std::string skipLine(const std::filesystem::path& path, std::string_view failure);

}  // namespace Scanner

}  // namespace tessaline
