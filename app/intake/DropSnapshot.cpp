/*
 * Turns a drag's MIME data into plain values in two stages. The URI lists are parsed into local
 * paths, with one set of seen paths shared by both lists. Media bytes are requested only if that
 * yields no path.
 */
#include "app/intake/DropSnapshot.h"

#include "app/intake/MediaTypes.h"

#include <QMimeData>
#include <QSysInfo>

#include <optional>
#include <unordered_set>

namespace corvinelle::intake::DropImport {

namespace {

namespace fs = std::filesystem;

// The local path of one URI line, or none. RFC 8089 spellings: "file:///p", "file://host/p",
// "file:/p"; a query or fragment is not part of the path.
std::optional<fs::path> localPath(QByteArray line, const QByteArray& hostName) {
    line = line.trimmed();
    if (line.size() < 6 || line.left(5).toLower() != "file:") return std::nullopt;
    QByteArray rest = line.mid(5);
    if (const auto end = rest.indexOf('#'); end >= 0) rest.truncate(end);
    if (const auto end = rest.indexOf('?'); end >= 0) rest.truncate(end);
    if (rest.startsWith("//")) {
        // The search starts after the two slashes: "///p" has its slash at 2, hence an empty host,
        // and "//localhost/a" leaves "/a".
        const auto slash = rest.indexOf('/', 2);
        if (slash < 0) return std::nullopt;
        const QByteArray host = QByteArray::fromPercentEncoding(rest.mid(2, slash - 2)).toLower();
        if (!host.isEmpty() && host != "localhost" && host != hostName) return std::nullopt;
        rest = rest.mid(slash);
    }
    if (!rest.startsWith('/')) return std::nullopt;
    const QByteArray path = QByteArray::fromPercentEncoding(rest);
    if (path.contains('\0')) return std::nullopt;  // no file can be named so
    return fs::path(path.toStdString());
}

// Lines end in CRLF (a bare LF is taken too); "#" starts a comment line.
void addLocalFiles(const QByteArray& list, const QByteArray& hostName, std::vector<fs::path>& files,
                   std::unordered_set<std::string>& seen) {
    for (const QByteArray& line : list.split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
        // Duplicates are judged on decoded bytes, so "/%41" and "/A" count as one file.
        if (auto path = localPath(line, hostName); path && seen.insert(path->native()).second) files.push_back(std::move(*path));
    }
}

}  // namespace

DropSnapshot DropSnapshot::capture(const QMimeData& data) {
    DropSnapshot snapshot;
    // Lower-cased because localPath lower-cases the URL's host before comparing the two.
    const QByteArray hostName = QSysInfo::machineHostName().toUtf8().toLower();
    std::unordered_set<std::string> seen;
    for (const char* format : {ContentType::fileURL, ContentType::kdeFileURLs})
        if (data.hasFormat(QString::fromLatin1(format)))
            addLocalFiles(data.data(QString::fromLatin1(format)), hostName, snapshot.fileURLs, seen);
    if (!snapshot.fileURLs.empty()) return snapshot;

    DropItemProvider item;
    bool any = false;
    bool taken[3] = {false, false, false};
    const QString families[3] = {QStringLiteral("image/"), QStringLiteral("video/"), QStringLiteral("audio/")};
    const QStringList formats = data.formats();
    for (const QString& format : formats) {
        for (int f = 0; f < 3; ++f) {
            // The first listed format of a family wins: image/png, image/jpeg, video/mp4 keeps the
            // png and the mp4. A family counts as taken even when its data comes back empty.
            if (taken[f] || !format.startsWith(families[f], Qt::CaseInsensitive)) continue;
            item.add(format, data.data(format));
            taken[f] = any = true;
        }
    }
    // An item without representations is not added, so isEmpty() stays true for a drop with
    // nothing usable.
    if (any) snapshot.providers.push_back(std::move(item));
    return snapshot;
}

}  // namespace corvinelle::intake::DropImport
