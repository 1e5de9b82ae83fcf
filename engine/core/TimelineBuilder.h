#pragma once

// Turns the session's assets into the timeline of clips: one clip per asset left after
// near-duplicate removal, with its display length, incoming transition and focus.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Records.h"

namespace tessaline::TimelineBuilder {

// The dynamics value used when none can be read (a NaN), as for a new session.
inline constexpr double kDefaultDynamics = 0.6;

// Clips for `assets` in the given order. Dynamics (0..1, limited; NaN as the default) sets
// the pace: 0 is slowest, 1 fastest. Draws a new random id for every clip.
Timeline build(const std::vector<Asset>& assets, double dynamics);

// Everything a timeline build does with the session's state: near-duplicates removed from a
// copy, ranked, put in the custom order (when given) or in capture-time order, then built.
// The assets themselves are not changed.
Timeline build_for_session(const std::vector<Asset>& assets,
                           const std::optional<std::vector<std::string>>& custom_order, double dynamics);

// Sets the focus of the first clip with `clip_id` to the given point (each coordinate limited
// to 0..1; NaN as the middle) and its focus centre to the same. False, and nothing changed,
// when no clip has that id.
bool set_manual_focus(Timeline& timeline, const Uuid& clip_id, float x, float y);

}  // namespace tessaline::TimelineBuilder
