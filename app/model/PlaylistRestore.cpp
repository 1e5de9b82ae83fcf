/*
 * Puts stored trims and names back on a freshly made playlist. For each entry, restored finds a
 * track through matchItem and lets applyEntry overwrite its fields, so tracks are never added,
 * dropped or moved.
 */
#include "app/model/PlaylistRestore.h"

#include "app/document/MediaInventory.h"

namespace corvinelle::model::PlaylistRestore {

std::optional<std::size_t> matchItem(const Playlist& playlist, const std::string& entryPath) {
    // Both sides are normalised, so two spellings with one normal form still match.
    const std::filesystem::path wanted = document::normalizedMediaPath(entryPath);
    for (std::size_t i = 0; i < playlist.size(); ++i) {
        if (document::normalizedMediaPath(playlist[i].url()) == wanted) return i;
    }
    return std::nullopt;
}

void applyEntry(bridge::PlaylistItem& item, const document::PlaylistEntry& entry) {
    item.musicInSecs = entry.musicInSecs;
    // A stored end of 0 fails this test too and stays 0, whatever the in point.
    item.musicOutSecs = entry.musicOutSecs > entry.musicInSecs ? entry.musicOutSecs : 0.0;
    if (entry.displayName) {
        const QString name = QString::fromStdString(*entry.displayName).trimmed();
        if (!name.isEmpty()) item.displayName = name;
    }
}

Playlist restored(Playlist playlist, const std::vector<document::PlaylistEntry>& entries) {
    for (const auto& entry : entries) {
        if (const auto at = matchItem(playlist, entry.path)) applyEntry(playlist[*at], entry);
    }
    return playlist;
}

}  // namespace corvinelle::model::PlaylistRestore
