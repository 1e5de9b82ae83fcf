/*
 * Lists and extracts zip entries through the unzip tool, and writes or reads plain files through
 * QFile. Both zip readers go through runUnzip, which records a failed run as a test failure yet
 * still returns the output it collected.
 */
#include "tests/app/shell/ShellTestFiles.h"

#include <QFile>
#include <QProcess>

#include <sys/time.h>

#include <gtest/gtest.h>

namespace corvinelle::testsupport {

namespace fs = std::filesystem;

namespace {

QByteArray runUnzip(const QStringList& args) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), args);
    // EXPECT rather than ASSERT, because an ASSERT can only stand in a function that returns void.
    EXPECT_TRUE(unzip.waitForFinished(30000)) << unzip.errorString().toStdString();
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    return unzip.readAllStandardOutput();
}

}  // namespace

QStringList zipEntries(const fs::path& zip) {
    const QString text = QString::fromUtf8(runUnzip({QStringLiteral("-Z1"), QString::fromStdString(zip.string())}));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray zipEntry(const fs::path& zip, const QString& name) {
    return runUnzip({QStringLiteral("-p"), QString::fromStdString(zip.string()), name});
}

void plantFile(const fs::path& path, const QByteArray& bytes, std::time_t modified) {
    fs::create_directories(path.parent_path());
    QFile file(QString::fromStdString(path.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    // Closing flushes the bytes first; a write after utimes() would move the modification time
    // again.
    file.close();
    const struct timeval times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

QByteArray readBytes(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    // A file that cannot be opened gives the same empty result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace corvinelle::testsupport
