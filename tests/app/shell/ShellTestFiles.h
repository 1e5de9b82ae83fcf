#pragma once

// Helpers the shell's problem-report tests share: reading zips with unzip, planting files.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ctime>
#include <filesystem>
#include <string>

namespace corvinelle::testsupport {

// The entry names of a zip, in stored order (unzip -Z1).
QStringList zipEntries(const std::filesystem::path& zip);
// One entry's bytes (unzip -p).
QByteArray zipEntry(const std::filesystem::path& zip, const QString& name);

// Writes `bytes` to `path` (folders made) and sets its modification time.
void plantFile(const std::filesystem::path& path, const QByteArray& bytes, std::time_t modified);

QByteArray readBytes(const std::filesystem::path& path);

}  // namespace corvinelle::testsupport
