/*
 * Applies the clip selection's rules to a timeline: which ids can be ordered, which clip is the
 * title, what survives a new set of clips, and which media the selection stands for. Title clips
 * stay selectable but are left out of the ordered ids and paths.
 */
#include "app/model/Selection.h"

#include "app/looks/TitleSlide.h"

namespace corvinelle::model {

namespace Selection {

std::vector<std::string> orderedClipIds(const std::optional<bridge::TimelineDTO>& timeline) {
    std::vector<std::string> ids;
    if (!timeline) return ids;
    ids.reserve(timeline->clips.size());
    for (const auto& clip : timeline->clips) {
        if (!looks::TitleSlide::isTitleClip(clip)) ids.push_back(clip.id);
    }
    return ids;
}

bool isTitleClipId(const std::optional<bridge::TimelineDTO>& timeline, const std::string& id) {
    // The title's own id is recognised even when there is no timeline to search.
    if (id == looks::TitleSlide::clipId) return true;
    if (!timeline) return false;
    const auto it = std::ranges::find(timeline->clips, id, &bridge::ClipDTO::id);
    return it != timeline->clips.end() && looks::TitleSlide::isTitleClip(*it);
}

void prune(SelectionState<std::string>& s, const std::vector<bridge::ClipDTO>& clips) {
    std::set<std::string> valid;
    for (const auto& clip : clips) valid.insert(clip.id);
    std::erase_if(s.ids, [&](const std::string& id) { return !valid.contains(id); });
    if (s.primary && valid.contains(*s.primary)) {
        // The primary must be a member of the set: ids {b} with primary a become {a, b} when both
        // clips exist.
        s.ids.insert(*s.primary);
    } else if (!s.ids.empty()) {
        s.primary = *s.ids.begin();
    } else {
        // Reached with no surviving id and no valid primary, so a selection that was already empty
        // also gains a clip here.
        const auto firstMedia = std::ranges::find_if(clips, [](const auto& c) { return !looks::TitleSlide::isTitleClip(c); });
        std::optional<std::string> next;
        if (firstMedia != clips.end()) {
            next = firstMedia->id;
        } else if (!clips.empty()) {
            next = clips.front().id;
        }
        // Sets the anchor as well, so the anchor check below is not needed on this path.
        replace(s, next);
        return;
    }
    // An unset anchor stays unset; only one whose clip is gone moves to the primary.
    if (s.anchor && !valid.contains(*s.anchor)) s.anchor = s.primary;
}

std::vector<std::string> orderedMediaPaths(const SelectionState<std::string>& s,
                                           const std::optional<bridge::TimelineDTO>& timeline) {
    std::set<std::string> chosen = s.ids;
    if (chosen.empty() && s.primary) chosen.insert(*s.primary);
    std::vector<std::string> paths;
    if (chosen.empty() || !timeline) return paths;
    for (const auto& clip : timeline->clips) {
        if (chosen.contains(clip.id) && !looks::TitleSlide::isTitleClip(clip)) paths.push_back(clip.asset_path);
    }
    return paths;
}

}  // namespace Selection
}  // namespace corvinelle::model
