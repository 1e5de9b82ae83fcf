#pragma once

// The pure rules of playlist editing: the clamp of a music trim, the two ways of moving tracks,
// and the status texts of music import.
//
// Threads: pure functions of values; any thread may call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvinelle::model::PlaylistEdits {

inline constexpr double minSegmentSecs = 1.5;   // what a music trim may leave of a track
inline constexpr double pointToleranceSecs = 0.000001;

struct MusicTrim {
    double inSecs = 0.0;
    double outSecs = 0.0;  // as stored: 0 for the end of the file when the whole track is kept
    bool operator==(const MusicTrim&) const = default;
};

// The points a request leaves on a track of `durationSecs`: the kept segment at least
// min(1.5 s, duration) long, grown at its end (or at its start when the out point is the end).
// An out point of 0 or less means the end; a non-finite in point is 0, a non-finite out point
// the end.
MusicTrim clampTrim(double durationSecs, double inSecs, double outSecs);

// The item at `from` moved to `to` in the shortened list; none for equal or out-of-range indices.
template <class T>
std::optional<std::vector<T>> moveOne(std::vector<T> items, std::int64_t from, std::int64_t to) {
    const auto count = static_cast<std::int64_t>(items.size());
    if (from == to || from < 0 || from >= count || to < 0 || to >= count) return std::nullopt;
    T moved = std::move(items[static_cast<std::size_t>(from)]);
    items.erase(items.begin() + from);
    items.insert(items.begin() + to, std::move(moved));
    return items;
}

// The items at `offsets`, in their order, put before the item that stood at `to` (at the end for
// `to` equal to the count), as list views move a selection. None for no offsets, an offset
// outside the list or a target outside 0…count.
template <class T>
std::optional<std::vector<T>> moveOffsets(std::vector<T> items, const std::set<std::int64_t>& offsets, std::int64_t to) {
    const auto count = static_cast<std::int64_t>(items.size());
    if (offsets.empty() || *offsets.begin() < 0 || *offsets.rbegin() >= count || to < 0 || to > count) {
        return std::nullopt;
    }
    std::vector<T> moved, rest;
    std::size_t insertAt = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        auto& item = items[static_cast<std::size_t>(i)];
        if (offsets.contains(i)) {
            moved.push_back(std::move(item));
        } else {
            if (i < to) ++insertAt;
            rest.push_back(std::move(item));
        }
    }
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(insertAt), std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));
    return rest;
}

// "Loading music…" for one file, "Loading music 2/5…" for the second of five.
std::string progressText(std::size_t index, std::size_t count);
// "Playlist · 3 tracks (3s crossfade, −14 LUFS)".
std::string playlistText(std::size_t count);
// With nothing added: "Unsupported audio: a.mp3, b.mp3, c.mp3 +2 more"; after additions the
// status followed by "; skipped unsupported: " and the names. `names` is not empty.
std::string unsupportedText(const std::vector<std::string>& names, bool addedAny, const std::string& status);

}  // namespace corvinelle::model::PlaylistEdits
