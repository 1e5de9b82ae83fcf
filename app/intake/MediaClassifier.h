#pragma once

#include <concepts>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

// Sorting opened and dropped paths into folders, photos and videos, music and projects, and
// listing a folder's files.
//
// Threads: callable from any thread; nothing is shared but the media-kind table (MediaKind).
// Both functions read the file system, and classify() opens files whose extension decides
// nothing, which may take seconds: call them off the main thread.
namespace corvinelle::intake::DropImport {

// Every path is normalised (links resolved, "." and ".." removed) and stands at most once in
// the whole value, in input order within each list.
struct Classified {
    std::vector<std::filesystem::path> folders;       // existing directories
    std::vector<std::filesystem::path> mediaFiles;    // photos and videos
    std::vector<std::filesystem::path> musicFiles;    // audio files
    std::vector<std::filesystem::path> projectFiles;  // project documents, current or legacy
    bool operator==(const Classified&) const = default;
};

// Missing paths and files that fit no class are left out without a message. Decided in this
// order: a directory; the project, audio, photo and video extensions; a video track; the
// extension's content type; a video track or a loadable image. Blocks: see above.
Classified classify(const std::vector<std::filesystem::path>& paths);

// The files under a folder, at any depth, whose lower-cased extension is in the set, normalised.
// Names starting with "." are skipped, hidden folders with all they hold; links to files are
// listed, links to folders neither listed nor entered; a folder that cannot be read is passed
// over. Unsorted, in the order the file system gives. Empty when the folder cannot be read.
std::vector<std::filesystem::path> filesUnderFolder(const std::filesystem::path& folder,
                                                    const std::set<std::string>& extensions);
namespace detail {
std::vector<std::filesystem::path> filesUnderFolderIf(const std::filesystem::path& folder,
                                                      const std::function<bool(const std::filesystem::path&)>& accept);
}
// The same walk, keeping the files whose path as found (before normalisation) `accept` takes.
template <class Accept>
    requires std::predicate<Accept&, const std::filesystem::path&>
std::vector<std::filesystem::path> filesUnderFolder(const std::filesystem::path& folder, Accept&& accept) {
    return detail::filesUnderFolderIf(folder, accept);
}

}  // namespace corvinelle::intake::DropImport
