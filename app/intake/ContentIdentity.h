#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

// Identity tokens: how the intake tells that two files hold the same media, by path, by the place
// an import copy came from, and by content. Two files are the same media when their token sets
// share a member:
//   "path:" P      P = the file's normalised path (document::normalizedMediaPath), always;
//   "path:" S and "source:" S, when the file records the source it was copied from;
//   "source:" P    when it records none and lies in a stable place;
//   "content:" C   C = its content identity, when it can be had.
// A content identity is the decimal size, ":" and the lower-case SHA-256 of the content (the
// whole file up to 2 MiB, else its first and last MiB) followed by the size as 8 big-endian
// bytes. It is cached on the file itself in an extended attribute, so a second look costs one
// attribute read; a cached identity whose size no longer matches the file is computed again.
//
// Threads: no state; any thread may call, many at once. Everything here reads the file system
// and may hash 2 MiB: never on the main thread.
namespace corvinelle::intake::DropImport {

// Extended attributes (Linux keeps programs' own attributes in the "user." namespace).
inline constexpr char contentIdXAttr[] = "user.com.corvinelle.content-id";
inline constexpr char sourcePathXAttr[] = "user.com.corvinelle.source-path";

inline constexpr std::int64_t identitySampleBytes = 1'048'576;
inline constexpr std::int64_t identityWholeFileBytes = 2 * identitySampleBytes;

// The import folder, "Imports" in the application support folder; created when missing (a failure
// is ignored) and returned either way. Not normalised.
std::filesystem::path importsDir();

// The content identity of a regular file, links followed; none for anything else (a FIFO is
// never waited on), and when the file cannot be read. Writes the identity onto the file when
// none, or a stale one, was cached there (a refusal is ignored: it is then computed each time).
std::optional<std::string> contentIdentity(const std::filesystem::path& path);

// The same, for an open regular file whose fstat gave `size`.
std::optional<std::string> contentIdentity(int fd, std::int64_t size);

// Only the identity cached on the file at `path` (links followed), when it is usable for a file
// of `size` bytes; none where contentIdentity() would have to compute it. Opens nothing.
std::optional<std::string> cachedContentIdentity(const std::filesystem::path& path, std::int64_t size);

// The source an import copy records, normalised; none when absent or only white space.
std::optional<std::filesystem::path> importSourcePath(const std::filesystem::path& path);

// The same, read at exactly `path` (links followed) without normalising it first: for paths
// already known as real, such as the entries of the import folder's listing.
std::optional<std::filesystem::path> importSourcePathAt(const std::filesystem::path& path);

// False for the import folder and what lies in it, for a file whose name (as given, or once
// links are resolved) is a generated drop name, and for transient places: a normalised path that,
// lower-cased, holds "/tmpdir/", "/temp/" or "/var/folders/", or lies at or under the temporary
// folder ($TMPDIR, else /tmp), P_tmpdir, /var/tmp or $XDG_RUNTIME_DIR. Everything else is stable.
bool isStableSourceURL(const std::filesystem::path& path);

// Where a file lies, with its path normalised once (normalising walks every component, and the
// import copies need all three answers).
struct SourcePlace {
    std::filesystem::path normalPath;
    // The import folder itself or inside it, by whole components ("ImportsOld" is outside).
    bool insideImportsDir = false;
    bool stable = false;  // isStableSourceURL
};
SourcePlace sourcePlace(const std::filesystem::path& path);

// Never empty: it holds "path:" P at least.
std::set<std::string> identityTokens(const std::filesystem::path& path);

}  // namespace corvinelle::intake::DropImport
