#pragma once

// The duplicate checks of the media intake: which media of a folder, and which incoming files,
// the project already holds, by path and by identity tokens (path, recorded source, content;
// ContentIdentity.h); and the status texts that report them.
//
// Pure but for the file system: the tokens come from the injected `tokensFor`, and a folder's
// media and the files' existence are read from disk.
//
// Threads: any thread; the checks read files and may hash them: call them off the main thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/model/ModelValues.h"

namespace corvinelle::model::MediaDedupe {

using TokensFor = std::function<std::set<std::string>(const std::filesystem::path&)>;

struct FolderDedupe {
    std::int64_t skipped = 0;               // the folder's media counted as duplicates
    std::vector<std::string> contentDupes;  // those among them with a new path: to be excluded
};

struct FilesDedupe {
    PathList fresh;  // to add, in incoming order
    std::int64_t skipped = 0;
};

// The photos and videos under a folder, at any depth, hidden names skipped, normalised.
std::vector<std::string> mediaPathsUnderFolderOffline(const std::filesystem::path& folder);

// The normal forms of the known media paths, as a set.
std::set<std::string> normalizedSet(const std::vector<std::string>& paths);

// Each candidate that is a known path, or that shares a token other than its own path with the
// known media, is skipped; only the latter are content duplicates. Candidates do not join the
// known media: two equal new files are both kept.
FolderDedupe checkFolder(const std::set<std::string>& known, const std::vector<std::string>& candidates,
                         const TokensFor& tokensFor);

// Incoming files (normal forms) that no longer exist or are excluded are dropped uncounted; a
// file sharing a token with the known media, or with a file accepted before it, is skipped.
FilesDedupe checkFiles(const std::set<std::string>& known, const std::vector<std::string>& excluded,
                       const PathList& incoming, const TokensFor& tokensFor);

// "Skipped 1 duplicate", "Skipped 3 duplicates".
std::string duplicateSkipMessage(std::int64_t count);

// The rebuild's status prefix for n new files of which v are videos: "Added media",
// "Added 2 video(s)", "Added 3 file(s) (1 video)".
std::string addedPrefix(std::size_t n, std::size_t v);

// " · Could not add 1 file", " · Could not add 3 files"; empty for none.
std::string couldNotAddNote(std::int64_t count);

}  // namespace corvinelle::model::MediaDedupe
