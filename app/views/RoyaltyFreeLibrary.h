#pragma once

#include <QString>
#include <QSet>

#include <filesystem>
#include <optional>
#include <vector>

// The built-in music library: ten songs this project composes and renders at build time
// (scripts/trackgen), installed as MP3 files in a "RoyaltyFree" folder.
//
// Threads: tracks(), urls() and formatDuration() from any thread; bundleURL() reads the file
// system (a stat per track). setAppFolderForTesting() on the main thread before any other call.
namespace corvinelle::views::RoyaltyFreeLibrary {

// The resource folder that holds the files.
inline const QString subdirectory = QStringLiteral("RoyaltyFree");

struct Track {
    QString id;  // the file name: title, " - ", the artist with each "/" as "_", ".mp3"
    QString title;
    QString artist;

    const QString& fileName() const { return id; }
    // Where the file is: installed (<app folder>/../share/corvinelle/RoyaltyFree), else in a
    // build tree (<app folder>/RoyaltyFree); a regular file only, else none.
    std::optional<std::filesystem::path> bundleURL() const;

    bool operator==(const Track&) const = default;
};

// Hashes id, title and artist, in that order.
std::size_t qHash(const Track& track, std::size_t seed = 0);

// The id a title and artist text give.
QString makeId(const QString& title, const QString& artist);

// The table, in display order.
const std::vector<Track>& tracks();

// The files of the tracks whose id is in the set, in table order; missing files and unknown ids
// are left out.
std::vector<std::filesystem::path> urls(const QSet<QString>& selectedIds);

// "m:ss" (or "h:mm:ss"), as every length in the application reads.
QString formatDuration(double secs);

// The folder that stands for the program's own (QCoreApplication::applicationDirPath());
// empty restores it.
void setAppFolderForTesting(const QString& folder);

}  // namespace corvinelle::views::RoyaltyFreeLibrary
