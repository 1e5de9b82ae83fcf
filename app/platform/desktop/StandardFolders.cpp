#include "app/platform/desktop/StandardFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace corvinelle::platform::desktop::StandardFolders {

namespace {

std::filesystem::path location(QStandardPaths::StandardLocation kind, const char* underHome) {
    QString folder = QStandardPaths::writableLocation(kind);
    // Empty only when no home folder can be worked out either; the literal fallback still gives
    // a usable absolute path when $HOME is set.
    if (folder.isEmpty()) folder = QDir::homePath() + QLatin1String(underHome);
    return std::filesystem::path(QFile::encodeName(folder).toStdString());
}

}  // namespace

std::filesystem::path dataHome() { return location(QStandardPaths::GenericDataLocation, "/.local/share"); }

std::filesystem::path cacheHome() { return location(QStandardPaths::GenericCacheLocation, "/.cache"); }

}  // namespace corvinelle::platform::desktop::StandardFolders
