/*
 * Turns the fixed folder and file names into paths and reads, writes and forgets projects through
 * them. The path functions build on one another, recovery paths on the autosave folder and that on
 * the support folder, so even asking whether a recovery file exists may create folders or run the
 * legacy copy. Reading decodes on the calling thread, while writes and removals are queued on
 * DocumentWriter. The last-project functions share one mutex and a count of clears.
 */
#include "app/document/ProjectStore.h"

#include <exception>
#include <mutex>
#include <string>
#include <system_error>

#include "app/document/DocumentText.h"
#include "app/document/DocumentWriter.h"
#include "app/document/ProjectFile.h"
#include "app/platform/desktop/RecentDocuments.h"
#include "app/platform/desktop/Settings.h"
#include "app/platform/desktop/StandardFolders.h"

namespace corvinelle::document::ProjectStore {

namespace fs = std::filesystem;
namespace desktop = platform::desktop;

namespace {

// Does not follow links, so a dangling link still counts as something there. A status that cannot
// be read counts as nothing.
bool somethingAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Follows links, unlike somethingAt: a link whose target is gone counts as missing, and so does an
// error.
bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

fs::path createdFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

std::string recoveryFileName(std::string_view extension) { return "recovery." + std::string(extension); }

std::optional<ProjectDocument> readOrNone(const fs::path& file, const IsVideo& isVideo) {
    try {
        return read(file, isVideo);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A path whose file is gone gives none but stays in the settings, so it is found again once the
// file is back.
std::optional<fs::path> existingPathUnder(std::string_view key) {
    const auto text = desktop::Settings::text(key);
    if (!text || text->empty()) return std::nullopt;
    fs::path path(*text);
    if (!fileExists(path)) return std::nullopt;
    return path;
}

}  // namespace

fs::path applicationSupportDir() {
    const fs::path base = desktop::StandardFolders::dataHome();
    const fs::path current = base / applicationFolderName;
    const fs::path legacy = base / legacyApplicationFolderName;
    // Has to run before createdFolder makes the current folder, or the legacy folder would never
    // be copied.
    if (!somethingAt(current) && somethingAt(legacy)) {
        std::error_code ec;  // a failed copy is ignored: the legacy folder is still there
        fs::copy(legacy, current, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    }
    return createdFolder(current);
}

fs::path autosaveDir() { return createdFolder(applicationSupportDir() / autosaveFolderName); }

fs::path cachesDir() { return createdFolder(desktop::StandardFolders::cacheHome() / applicationFolderName); }

fs::path recoveryURL() { return autosaveDir() / recoveryFileName(fileExtension); }

fs::path legacyRecoveryURL() { return autosaveDir() / recoveryFileName(legacyFileExtension); }

bool recoveryExists() { return fileExists(recoveryURL()) || fileExists(legacyRecoveryURL()); }

std::optional<ProjectDocument> recoveryDocument(const IsVideo& isVideo) {
    if (const fs::path current = recoveryURL(); fileExists(current)) return readOrNone(current, isVideo);
    if (const fs::path legacy = legacyRecoveryURL(); fileExists(legacy)) return readOrNone(legacy, isVideo);
    return std::nullopt;
}

ProjectDocument read(const fs::path& file, const IsVideo& isVideo) {
    return decode(ProjectFile::readAll(file), isVideo);
}

void writeAtomic(const ProjectDocument& document, const fs::path& target) {
    DocumentWriter::waitFor(DocumentWriter::submit(document, {target}));
}

namespace {

// Held across both the ticket check and the settings write, so that no clear can fall between
// them.
std::mutex lastProjectMutex;
std::uint64_t lastProjectClears = 0;  // under lastProjectMutex

// The caller holds lastProjectMutex. Locking it here as well would deadlock, since std::mutex is
// not recursive.
void writeLastProject(const fs::path& file) {
    desktop::Settings::setText(lastProjectPathKey, file.string());
    desktop::RecentDocuments::note(file);
}

}  // namespace

void rememberLastProject(const fs::path& file) {
    const std::lock_guard lock(lastProjectMutex);
    writeLastProject(file);
}

std::uint64_t lastProjectTicket() {
    const std::lock_guard lock(lastProjectMutex);
    return lastProjectClears;
}

// With a ticket of 3, a clear in between raises the count to 4 and the write is dropped; without
// one, 3 still matches and the file is remembered.
void rememberLastProjectUnlessCleared(const fs::path& file, std::uint64_t ticket) {
    const std::lock_guard lock(lastProjectMutex);
    if (ticket == lastProjectClears) writeLastProject(file);
}

std::optional<fs::path> lastProjectURL() {
    // A current path whose file no longer exists also falls through to the legacy key.
    if (auto path = existingPathUnder(lastProjectPathKey)) return path;
    return existingPathUnder(legacyLastProjectPathKey);
}

void clearLastProject() {
    const std::lock_guard lock(lastProjectMutex);
    ++lastProjectClears;
    desktop::Settings::remove(lastProjectPathKey);
    desktop::Settings::remove(lastProjectBookmarkKey);
}

void clearRecovery() { DocumentWriter::submitRemoval({recoveryURL(), legacyRecoveryURL()}); }

}  // namespace corvinelle::document::ProjectStore
