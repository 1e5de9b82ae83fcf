#pragma once

// How a project's stored playlist entries are laid onto the tracks the music intake made from
// their files: the entry finds its track by normalised path, then brings back its points and its
// name. The length stays the decoded one.
//
// Threads: values in, values out, but matching normalises paths, which reads the file system:
// callers on the main thread run it in background work.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/document/ProjectDocument.h"
#include "app/model/ModelValues.h"

namespace corvinelle::model::PlaylistRestore {

// The first track whose file has the entry's normalised path; none when no track has it.
std::optional<std::size_t> matchItem(const Playlist& playlist, const std::string& entryPath);

// The stored in point; the stored out point when it lies after the in point, else 0 (the end);
// the stored name trimmed when anything is left of it, else the track's own.
void applyEntry(bridge::PlaylistItem& item, const document::PlaylistEntry& entry);

// Every entry, in stored order, laid onto its track; an entry without a track is passed over,
// and of two entries naming one file the later wins.
Playlist restored(Playlist playlist, const std::vector<document::PlaylistEntry>& entries);

}  // namespace corvinelle::model::PlaylistRestore
