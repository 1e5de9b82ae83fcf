/*
 * Holds the fixed table of built-in tracks and finds their files on disk. A track's id is built
 * from its title and artist and doubles as its file name, so editing either text in the table
 * changes the file that is looked for. Lookups go to the file system on each call and nothing
 * about a file's presence is cached.
 */
#include "app/views/RoyaltyFreeLibrary.h"

#include <QCoreApplication>
#include <QHashFunctions>

#include "app/bridge/DurationFormatting.h"

namespace corvinelle::views::RoyaltyFreeLibrary {

namespace {

QString& appFolderOverride() {
    static QString folder;
    return folder;
}

std::filesystem::path appFolder() {
    const QString& o = appFolderOverride();
    return (o.isEmpty() ? QCoreApplication::applicationDirPath() : o).toStdString();
}

bool isRegularFile(const std::filesystem::path& p) {
    // With the error code this overload reports a missing or unreadable path as false instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);  // follows links; a folder or a pipe is not a track
}

Track track(const char* title, const char* artist) {
    const QString t = QString::fromUtf8(title), a = QString::fromUtf8(artist);
    return Track{makeId(t, a), t, a};
}

}  // namespace

std::optional<std::filesystem::path> Track::bundleURL() const {
    const auto app = appFolder();
    const auto name = fileName().toStdString();
    // The installed place is tried first, so it wins when both hold the file.
    for (const auto& candidate : {app / ".." / "share" / "corvinelle" / subdirectory.toStdString() / name,
                                  app / subdirectory.toStdString() / name})
        if (isRegularFile(candidate)) return candidate;
    return std::nullopt;
}

// Each hash seeds the next, over the same three fields the defaulted comparison uses, so equal
// tracks hash alike.
std::size_t qHash(const Track& t, std::size_t seed) {
    seed = ::qHash(t.id, seed);
    seed = ::qHash(t.title, seed);
    return ::qHash(t.artist, seed);
}

QString makeId(const QString& title, const QString& artist) {
    QString a = artist;
    // A slash would split the file name into folders: "Dustmeter / Inkwell Kollektiv" becomes
    // "Dustmeter _ Inkwell Kollektiv" in the id, while the artist shown keeps its slash. The title
    // is not treated, so a new title must not contain one.
    a.replace(QLatin1Char('/'), QLatin1Char('_'));
    return title + QStringLiteral(" - ") + a + QStringLiteral(".mp3");
}

// Built on the first call and constant afterwards, so the reference stays valid. The picker sheet
// pairs its rows with this table by index and relies on the order.
const std::vector<Track>& tracks() {
    // The artists are invented for the library; the rows keep their structure: 4 and 8 share an
    // artist, 5 names two, 7 features a choir.
    static const std::vector<Track> table = {
        track("Goes Like This", "Brassmoth"),
        track("Gone Away", "Lowlantern"),
        track("I Don't Know Why", "Quillmoor"),
        track("Paradise", "Coralwire"),
        track("Say It Like It Is", "Dustmeter / Inkwell Kollektiv"),
        track("The Bombs", "Gravelkite"),
        track("Tonight Again", "Nightlamp (feat. Glasswing Choir)"),
        track("Two Things", "Coralwire"),
        track("Wildfire", "Emberloop"),
        track("Would It Matter", "Stillkeys"),
    };
    return table;
}

std::vector<std::filesystem::path> urls(const QSet<QString>& selectedIds) {
    std::vector<std::filesystem::path> out;
    // Walking the table rather than the set gives a stable order, as a QSet has none.
    for (const auto& t : tracks()) {
        if (!selectedIds.contains(t.id)) continue;
        if (auto url = t.bundleURL()) out.push_back(std::move(*url));
    }
    return out;
}

QString formatDuration(double secs) { return QString::fromStdString(bridge::formatDuration(secs)); }

void setAppFolderForTesting(const QString& folder) { appFolderOverride() = folder; }

}  // namespace corvinelle::views::RoyaltyFreeLibrary
