/*
 * Builds the Open Recent list from two stores. current() reads the recent documents and the last
 * project and has recentProjectURLs() filter and merge them. clear() empties both stores, since a
 * last project left behind would bring an entry back.
 */
#include "app/shell/RecentProjects.h"

#include <QString>

#include <set>
#include <string>
#include <system_error>

#include "app/document/ProjectStore.h"
#include "app/platform/desktop/RecentDocuments.h"

namespace corvinelle::shell::RecentProjects {

namespace fs = std::filesystem;

namespace {
bool fileExists(const fs::path& file) {
    // With an error code, exists() returns false on a failed lookup instead of throwing.
    std::error_code error;
    return fs::exists(file, error);
}
}  // namespace

bool isProjectFile(const fs::path& file) {
    // Lower-cased as Unicode text: the extensions are ASCII, a non-ASCII one never matches.
    const QString extension = QString::fromStdString(file.extension().string()).toLower();
    return extension == QLatin1Char('.') + QString::fromUtf8(document::ProjectStore::fileExtension) ||
           extension == QLatin1Char('.') + QString::fromUtf8(document::ProjectStore::legacyFileExtension);
}

std::vector<fs::path> recentProjectURLs(const std::vector<fs::path>& recents, const std::optional<fs::path>& lastProject) {
    std::vector<fs::path> result;
    std::set<std::string> seen;
    for (const fs::path& file : recents) {
        if (!isProjectFile(file) || !fileExists(file)) continue;
        if (seen.insert(file.string()).second) result.push_back(file);
    }
    // The insertion fails when the loop already kept this path, which then holds its place instead
    // of moving to the front.
    if (lastProject && seen.insert(lastProject->string()).second && fileExists(*lastProject)) {
        result.insert(result.begin(), *lastProject);
    }
    // Cutting comes last: ten recents plus a new last project make eleven, and the last recent
    // goes.
    if (result.size() > maxCount) result.resize(maxCount);
    return result;
}

std::vector<fs::path> current() {
    return recentProjectURLs(platform::desktop::RecentDocuments::list(), document::ProjectStore::lastProjectURL());
}

void clear() {
    platform::desktop::RecentDocuments::clear();
    document::ProjectStore::clearLastProject();
}

}  // namespace corvinelle::shell::RecentProjects
