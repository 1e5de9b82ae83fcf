#pragma once

// Placed clips and tracks for the timeline's geometry tests, built directly at the times a
// test needs.

#include <cstdint>
#include <string>
#include <vector>

#include "app/bridge/PlaylistItem.h"
#include "app/motion/ClipRange.h"
#include "tests/app/motion/TimelineFixtures.h"

namespace corvinelle::views::testing {

inline motion::ClipRange range(std::string id, double start, double end) {
    return {motion::testing::clip(id, "/p/" + id + ".jpg", end - start), start, end};
}

// Card `index` of a deck group of `count` cards.
inline motion::ClipRange deckCard(std::string id, double start, double end, std::int64_t index,
                                  std::int64_t count = 4) {
    motion::ClipRange r = range(std::move(id), start, end);
    r.clip.transition = "deck_of_cards";
    r.clip.deckStackCount = count;
    r.clip.deckStackIndex = index;
    return r;
}

// Ranges ending at each of `ends`, each starting one second before the previous end.
inline std::vector<motion::ClipRange> rangesEndingAt(const std::vector<double>& ends) {
    std::vector<motion::ClipRange> out;
    double previous = 0.0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        out.push_back(range("c" + std::to_string(i), i == 0 ? 0.0 : previous - 1.0, ends[i]));
        previous = ends[i];
    }
    return out;
}

// `count` photos of equal length, no transitions, ids c0, c1, ...
inline bridge::TimelineDTO photoTimeline(int count, double total) {
    bridge::TimelineDTO timeline;
    for (int i = 0; i < count; ++i) {
        timeline.clips.push_back(bridge::ClipDTO{.id = "c" + std::to_string(i),
                                                 .asset_path = "/photos/p" + std::to_string(i) + ".jpg",
                                                 .duration_secs = total / count});
    }
    timeline.total_duration_secs = total;
    return timeline;
}

inline bridge::PlaylistItem song(double durationSecs) {
    return bridge::PlaylistItem(std::filesystem::path("/music/song.m4a"), durationSecs, 0.0, 0.0, {},
                                QStringLiteral("song"));
}

inline bridge::AudioTrackRange track(double start, double end) { return {song(end - start), start, end}; }

}  // namespace corvinelle::views::testing
