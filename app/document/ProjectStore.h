#pragma once

// Where projects live on disk and the operations that reach them: reading and writing project
// files, the autosave recovery document and the memory of the last project. No state of its own:
// everything it knows is in the file system and the settings.
//
// Folders, each worked out afresh and created when missing on every access (nothing is cached;
// creation failures are ignored here and surface as the error of a later write):
//   support folder  $XDG_DATA_HOME/Corvinelle, normally ~/.local/share/Corvinelle. Holds
//                   "Autosave" (the recovery document), the intake's "Imports" and the problem
//                   reports' "CrashReports".
//   legacy folder   $XDG_DATA_HOME/Tessaline, left by the application under its earlier name. While
//                   no support folder exists, the first access copies it across with everything in
//                   it; the legacy folder stays, and once the support folder exists nothing is
//                   copied again. A failed copy is ignored.
//   caches          $XDG_CACHE_HOME/Corvinelle, normally ~/.cache/Corvinelle (normalised audio,
//                   "AudioNorm").
//
// Settings keys: "corvinelle.lastProjectPath" holds the last project's path. Linux has no
// security-scoped bookmarks, so "corvinelle.lastProjectBookmark" is never written; it is still
// removed with the path key. "tessaline.lastProjectPath", the earlier version's, is only read.
//
// Threads: read() on any thread. Writes go through DocumentWriter only (writeAtomic() queues on it
// and waits). Everything else on the main thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/document/ProjectDocument.h"
#include "app/document/ProjectDocumentJson.h"

namespace corvinelle::document::ProjectStore {

// Project document extensions, lower case, without the dot. Files with either one are projects;
// the legacy one names documents written under the application's earlier name. Callers lower-case
// a file's extension before comparing. The recovery file uses fileExtension.
inline constexpr std::string_view fileExtension = "corvinelle";
inline constexpr std::string_view legacyFileExtension = "tessaline";

inline constexpr std::string_view applicationFolderName = "Corvinelle";
inline constexpr std::string_view legacyApplicationFolderName = "Tessaline";
inline constexpr std::string_view autosaveFolderName = "Autosave";

inline constexpr std::string_view lastProjectBookmarkKey = "corvinelle.lastProjectBookmark";
inline constexpr std::string_view lastProjectPathKey = "corvinelle.lastProjectPath";
inline constexpr std::string_view legacyLastProjectPathKey = "tessaline.lastProjectPath";

// The support folder, after the one-time copy of the legacy folder. Never fails.
std::filesystem::path applicationSupportDir();
// The support folder's "Autosave". Never fails.
std::filesystem::path autosaveDir();
// The cache folder. Never fails.
std::filesystem::path cachesDir();

// Autosave/recovery.corvinelle, and the recovery file an earlier version left in the same folder,
// Autosave/recovery.tessaline (never looked for in the legacy folder).
std::filesystem::path recoveryURL();
std::filesystem::path legacyRecoveryURL();

// Whether either recovery file exists.
bool recoveryExists();

// The recovery document, or none when there is none or it does not read. An existing
// recovery.corvinelle decides alone: when it does not read, the legacy file is not consulted.
std::optional<ProjectDocument> recoveryDocument(const IsVideo& isVideo);

// The document in `file`. Throws corvinelle::Error when the file cannot be read (also when it is
// not a regular file or larger than 256 MiB) and bridge::JsonError when it does not decode.
// Changes nothing on disk.
ProjectDocument read(const std::filesystem::path& file, const IsVideo& isVideo);

// Writes `document` to `target`, stamped with the time of writing (the caller's copy keeps its
// own), after every write queued before it, and waits. The target is either untouched or wholly
// replaced. Throws the encoding error (bridge::JsonError, for a NaN or an infinity, with nothing
// touched) or the file's corvinelle::Error. Not on the writer's own thread.
void writeAtomic(const ProjectDocument& document, const std::filesystem::path& target);

// Remembers `file` as the last project and notes it in the recent documents. Never fails.
void rememberLastProject(const std::filesystem::path& file);

// For remembering on another thread (each write syncs the settings file to disk): the ticket is
// taken when the wish is made, and a clearLastProject() after it wins over the late write.
// Any thread; the writes and the clears run one at a time.
std::uint64_t lastProjectTicket();
void rememberLastProjectUnlessCleared(const std::filesystem::path& file, std::uint64_t ticket);

// The last project file that still exists: the path key's, else the legacy key's, else none.
std::optional<std::filesystem::path> lastProjectURL();

// Forgets the last project (both current keys; the legacy key stays).
void clearLastProject();

// Deletes both recovery files after the writes queued before (DocumentWriter), so that a pending
// autosave does not bring one back; returns at once. A missing file or a failure is ignored.
void clearRecovery();

}  // namespace corvinelle::document::ProjectStore
