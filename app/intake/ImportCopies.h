#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Turns dropped and added files into files a project can keep: a copy in the import folder
// (ContentIdentity.h: importsDir()), carrying the source's own "user." attributes and its
// provenance (the source's content identity and, for a source in a stable place, its path), or an
// earlier copy found again by that source path or by content. A file stays where it lies only
// when it already is in the import folder under the extension it should have, or when it cannot
// be copied. Nothing in the import folder is ever replaced or removed: a copy takes the first free
// name of its candidates at the moment it is linked in, so concurrent imports cannot overwrite
// one another.
//
// Threads: no state; any thread may call, many at once. A copy can take seconds and the lookups
// hash files: never on the main thread.
namespace corvinelle::intake::DropImport {

// A name is cut to this many user-perceived characters (graphemes), then further, at a grapheme
// boundary, until its longest candidate form fits a file name (255 bytes).
inline constexpr int importBaseNameMaxCharacters = 120;
inline constexpr std::size_t fileNameMaxBytes = 255;

// The file to import for `path`, or none when nothing exists there (also after trying the other
// spelling of a missing ".jpg"/".jpeg"). `preferredName` is the name a drag source suggests; it
// names the copy only when the source's own name is generated or unusable, and gives the
// extension of a still that has none. A folder is copied whole under its own name. A file that
// is neither a regular file nor a folder (a FIFO, a device) is returned as it is, as is one that
// cannot be copied.
std::optional<std::filesystem::path> stabilizeImportedFile(const std::filesystem::path& path,
                                                           const std::optional<std::string>& preferredName = {});

// stabilizeImportedFile for each path, up to four at a time; the results in input order,
// missing files left out, each resulting path once (its first place).
std::vector<std::filesystem::path> stabilizeFileURLs(const std::vector<std::filesystem::path>& paths);

// Writes bytes as a new file in the import folder under the candidates for `baseName` and `ext`
// (ext may be empty). None when the folder cannot be written.
std::optional<std::filesystem::path> writeNewImport(std::string_view bytes, const std::string& baseName,
                                                    const std::string& ext);

// An earlier copy at the top of the import folder: the first whose recorded source path is
// `sourcePath`, else the first whose content identity is `contentId` (entries of another size
// are passed over unread).
std::optional<std::filesystem::path> findExistingImport(const std::optional<std::string>& contentId,
                                                        const std::optional<std::filesystem::path>& sourcePath);

// The base name of a copy: the source's file name, else the preferred name, each trimmed,
// without its last extension and sanitised, skipped when empty or generated ("drop-<UUID>");
// else "drop-" and a fresh upper-case UUID. Names that are not UTF-8 are decoded with U+FFFD.
std::string resolveImportBaseName(std::string_view sourceName, const std::optional<std::string>& preferredName,
                                  const std::string& ext);

// Splits at / : \ ? % * | " < >, drops empty pieces, joins with "-", cuts to 120 graphemes.
std::string sanitizeImportBaseName(std::string_view text);

// The names a copy may take, in order: B.E, B-2.E ... B-99.E, then B-XXXXXXXX.E with the first
// 8 digits of a fresh UUID (a few of those, should one be taken). Without an extension, no dot.
// B is first cut to fit, as above.
std::vector<std::string> importNameCandidates(const std::string& baseName, const std::string& ext);

// "mp4" when the extension's content type is an MPEG-4 movie or bytes 8 to 11 of the file are an
// MPEG-4 brand (isom, mp41, mp42, avc1, iso5); otherwise "mov".
std::string inferredVideoExtension(const std::filesystem::path& path);

// Writes the content identity and the source path onto the file (links followed); absent or
// empty values leave those attributes as they are. Failures are ignored.
void writeImportProvenance(const std::filesystem::path& path, const std::optional<std::filesystem::path>& sourcePath,
                           const std::optional<std::string>& contentId);

}  // namespace corvinelle::intake::DropImport
