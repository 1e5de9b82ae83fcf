#pragma once

// Extended attributes of files (xattr). Linux lets ordinary programs keep their own attributes
// only in the "user." namespace, so callers pass whole names such as "user.com.example.tag".
// Path forms follow symbolic links; descriptor forms work on any open file, one still without a
// name (O_TMPFILE) included. A file system or file that refuses attributes (ENOTSUP, EPERM, a
// read-only volume) gives none or false; nothing here throws but std::bad_alloc.
//
// Threads: no state; any thread may call.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvinelle::platform::desktop::ExtendedAttributes {

// The attribute's bytes (possibly empty), or none when it is absent or cannot be read.
std::optional<std::string> read(const std::filesystem::path& path, const std::string& name);
std::optional<std::string> read(int fd, const std::string& name);

// Creates or replaces the attribute; false when the file or its file system refuses.
bool write(const std::filesystem::path& path, const std::string& name, std::string_view bytes);
bool write(int fd, const std::string& name, std::string_view bytes);

// Copies every "user." attribute of `from` onto `to`, replacing those of the same name; other
// namespaces (security, system, trusted) stay behind. True when all were copied, also when there
// were none.
bool copyAll(const std::filesystem::path& from, const std::filesystem::path& to);
bool copyAll(int fromFd, int toFd);

}  // namespace corvinelle::platform::desktop::ExtendedAttributes
