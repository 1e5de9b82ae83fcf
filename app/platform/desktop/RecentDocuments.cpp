/*
 * Keeps the list as one text list in Settings: noting a file reads it whole, edits it in memory
 * and writes it back.
 */
#include "app/platform/desktop/RecentDocuments.h"

#include <algorithm>
#include <string>

#include "app/platform/desktop/Settings.h"

namespace corvinelle::platform::desktop::RecentDocuments {

void note(const std::filesystem::path& file) {
    const std::string added = file.string();
    auto paths = Settings::textList(settingsKey);
    // Compares exact text, so a relative and an absolute path to one file stay separate entries.
    std::erase(paths, added);
    paths.insert(paths.begin(), added);
    if (paths.size() > maxCount) paths.resize(maxCount);
    Settings::setTextList(settingsKey, paths);
}

std::vector<std::filesystem::path> list() {
    const auto paths = Settings::textList(settingsKey);
    return {paths.begin(), paths.end()};
}

void clear() { Settings::remove(settingsKey); }

}  // namespace corvinelle::platform::desktop::RecentDocuments
