#pragma once

// The list of recently used documents that the Open Recent menu shows. Linux desktops keep no
// such list for an application, so it lives in the settings under "corvinelle.recentDocuments":
// most recent first, each path once, at most 20. Paths are kept as given; whether they still
// exist, and which extensions count, is for the menu to decide when it builds itself.
//
// Threads: the main thread.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace corvinelle::platform::desktop::RecentDocuments {

inline constexpr std::string_view settingsKey = "corvinelle.recentDocuments";
inline constexpr std::size_t maxCount = 20;

// Puts `file` first, dropping its earlier place and anything beyond maxCount.
void note(const std::filesystem::path& file);

// Most recent first.
std::vector<std::filesystem::path> list();

void clear();

}  // namespace corvinelle::platform::desktop::RecentDocuments
