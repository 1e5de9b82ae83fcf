#pragma once

// The ordered entries of the library grid, derived from the model's timeline or, without clips,
// from its media files. No two entries share a key; the first occurrence of a file wins.
//
// Threads: any thread (pure, but keys resolve links on the file system).

#include <string>
#include <vector>

#include "app/model/ModelValues.h"
#include "app/views/LibraryItem.h"

namespace corvinelle::views {

// The title slide's pseudo path itself, else the model's normal form of the file.
std::string libraryPathKey(const std::string& path);

// With a timeline of clips: one entry per clip in timeline order (title included), path as the
// timeline spells it. Otherwise the title first when enabled, then each media file's normal form
// without a clip.
std::vector<LibraryItem> libraryItems(const model::OptionalTimeline& timeline, const model::PathList& mediaFiles,
                                      bool titleSlideEnabled);

}  // namespace corvinelle::views
