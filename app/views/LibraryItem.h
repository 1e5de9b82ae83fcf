#pragma once

// One entry of the library grid: a media file, or the title slide's pseudo path, and the timeline
// clip that shows it. Its identity is its path.
//
// Threads: a value.

#include <optional>
#include <string>

namespace corvinelle::views {

struct LibraryItem {
    std::string path;                   // as the timeline or the model spells it
    std::optional<std::string> clipId;  // none for a media file no clip shows
    std::string key;                    // libraryPathKey(path), kept so drags and paints touch no file

    bool operator==(const LibraryItem&) const = default;
};

}  // namespace corvinelle::views
