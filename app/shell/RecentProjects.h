#pragma once

// The Open Recent list: project files from the recent documents, each path once, files that no
// longer exist left out, the remembered last project first when the list lacks it; at most
// maxCount entries. Paths are compared as text, so two paths to one file are two entries.
//
// Threads: main thread (reads the settings and the file system).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace corvinelle::shell::RecentProjects {

inline constexpr std::size_t maxCount = 10;

// Whether `file` has one of the two project extensions, in any case.
bool isProjectFile(const std::filesystem::path& file);
// The list from `recents` (most recent first) and `lastProject`.
std::vector<std::filesystem::path> recentProjectURLs(const std::vector<std::filesystem::path>& recents,
                                                     const std::optional<std::filesystem::path>& lastProject);
// The list from the stored recent documents and the stored last project.
std::vector<std::filesystem::path> current();
// Empties the recent documents and forgets the last project.
void clear();

}  // namespace corvinelle::shell::RecentProjects
