#pragma once

// The rules of the two selections the model keeps, clips of the timeline and items of the
// playlist: a set, a primary member (chosen last) and an anchor (the fixed end of a range). Pure
// functions over that state and the items' order; the model applies them to its fields.
//
// Where a rule takes "any member" as the new primary, it takes the set's first.
//
// Threads: values only; the model uses them on the main thread.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/bridge/TimelineDTO.h"
#include "app/playback/SelectionClickMode.h"

namespace corvinelle::model {

using SelectionClickMode = playback::SelectionClickMode;

template <class Id>
struct SelectionState {
    std::set<Id> ids;
    std::optional<Id> primary;
    std::optional<Id> anchor;

    bool operator==(const SelectionState&) const = default;
};

namespace Selection {

// The id alone, as primary and anchor; none empties everything.
template <class Id>
void replace(SelectionState<Id>& s, const std::optional<Id>& id) {
    s.ids.clear();
    if (id) s.ids.insert(*id);
    s.primary = id;
    s.anchor = id;
}

// In or out; a primary taken out passes to the first member left. An empty anchor becomes the id.
template <class Id>
void toggle(SelectionState<Id>& s, const Id& id) {
    if (s.ids.erase(id)) {
        if (s.primary == id) s.primary = s.ids.empty() ? std::nullopt : std::optional<Id>(*s.ids.begin());
    } else {
        s.ids.insert(id);
        s.primary = id;
    }
    if (!s.anchor) s.anchor = id;
}

// The run between the anchor (the stored one, else the primary, else the id, whichever is in
// `ordered`) and the id; false, changing nothing, when either end is not in `ordered`.
template <class Id>
bool extend(SelectionState<Id>& s, const Id& id, const std::vector<Id>& ordered) {
    const auto contains = [&](const std::optional<Id>& v) {
        return v && std::find(ordered.begin(), ordered.end(), *v) != ordered.end();
    };
    const Id anchor = contains(s.anchor) ? *s.anchor : contains(s.primary) ? *s.primary : id;
    const auto from = std::find(ordered.begin(), ordered.end(), anchor);
    const auto to = std::find(ordered.begin(), ordered.end(), id);
    if (from == ordered.end() || to == ordered.end()) return false;
    const auto [first, last] = std::minmax(from, to);
    s.ids = std::set<Id>(first, last + 1);
    s.primary = id;
    if (!s.anchor) s.anchor = anchor;  // a stored anchor outside the order stays as it was
    return true;
}

// After a list wrote the set: a primary and an anchor that lie in it (none for an empty set).
template <class Id>
void adoptListSelection(SelectionState<Id>& s) {
    if (s.ids.empty()) {
        s.primary.reset();
        s.anchor.reset();
        return;
    }
    if (!s.primary || !s.ids.contains(*s.primary)) s.primary = *s.ids.begin();
    if (!s.anchor || !s.ids.contains(*s.anchor)) s.anchor = s.primary;
}

// The clips' ids in timeline order, title clips left out.
std::vector<std::string> orderedClipIds(const std::optional<bridge::TimelineDTO>& timeline);

// Whether `id` names the title clip: the first clip with that id is it, or the id is its own.
bool isTitleClipId(const std::optional<bridge::TimelineDTO>& timeline, const std::string& id);

// The selection limited to the clips of an adopted timeline; an emptied one moves to the first
// non-title clip, else the first clip, else nothing.
void prune(SelectionState<std::string>& s, const std::vector<bridge::ClipDTO>& clips);

// The chosen clips' media in timeline order, one entry per clip, title clips left out. The
// primary alone counts when the set is empty.
std::vector<std::string> orderedMediaPaths(const SelectionState<std::string>& s,
                                           const std::optional<bridge::TimelineDTO>& timeline);

// Dragging reorders only with at most one clip and at most one music item selected.
inline bool allowsDragReorder(std::size_t clipCount, std::size_t itemCount) { return clipCount <= 1 && itemCount <= 1; }

}  // namespace Selection
}  // namespace corvinelle::model
