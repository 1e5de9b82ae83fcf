/*
 * Changes which timeline clips and playlist items are selected, in answer to clicks, list changes
 * and new timelines. The ids, the primary id and the range anchor travel together in a
 * SelectionState: a Selection function edits that copy, and the setters here write it back. A
 * click on one kind clears the other kind first. Clicks and list changes schedule an autosave,
 * while replacing or pruning the clip selection leaves that to the caller.
 */
#include "app/model/AppModel.h"

namespace corvinelle::model {

SelectionState<std::string> AppModel::clipSelection() const {
    return {selectedClipIds_, selectedClipId_, clipSelectionAnchorId_};
}

void AppModel::setClipSelection(const SelectionState<std::string>& s) {
    setSelectedClipIds(s.ids);
    setSelectedClipId(s.primary);
    // Stored directly, after the two published values, so code that runs on their signals still
    // reads the previous anchor.
    clipSelectionAnchorId_ = s.anchor;
}

SelectionState<QUuid> AppModel::playlistSelection() const {
    return {selectedPlaylistItemIds_, selectedPlaylistItemId_, playlistSelectionAnchorId_};
}

void AppModel::setPlaylistSelection(const SelectionState<QUuid>& s) {
    setSelectedPlaylistItemIds(s.ids);
    setSelectedPlaylistItemId(s.primary);
    playlistSelectionAnchorId_ = s.anchor;
}

void AppModel::selectClip(const std::string& id, SelectionClickMode mode) {
    clearPlaylistSelection();
    SelectionState<std::string> s = clipSelection();
    // The title clip takes no part in toggles or ranges: a toggle click on it goes to replace,
    // just as a plain click does.
    if (Selection::isTitleClipId(timeline_, id) || mode == SelectionClickMode::replace) {
        Selection::replace(s, std::optional(id));
    } else if (mode == SelectionClickMode::toggle) {
        Selection::toggle(s, id);
    } else if (!Selection::extend(s, id, Selection::orderedClipIds(timeline_))) {
        // No range could be made to this clip, so the click counts as a plain one.
        Selection::replace(s, std::optional(id));
    }
    setClipSelection(s);
    scheduleAutosave();
}

void AppModel::selectPlaylistItem(const QUuid& id, SelectionClickMode mode) {
    clearClipSelection();
    SelectionState<QUuid> s = playlistSelection();
    if (mode == SelectionClickMode::replace) {
        Selection::replace(s, std::optional(id));
    } else if (mode == SelectionClickMode::toggle) {
        Selection::toggle(s, id);
    } else {
        // Ranges follow the playlist's own order, which is collected only for this mode.
        std::vector<QUuid> ordered;
        ordered.reserve(playlist_.size());
        for (const auto& item : playlist_) ordered.push_back(item.id());
        if (!Selection::extend(s, id, ordered)) Selection::replace(s, std::optional(id));
    }
    setPlaylistSelection(s);
    scheduleAutosave();
}

void AppModel::notePlaylistListSelectionChanged() {
    SelectionState<QUuid> s = playlistSelection();
    // An emptied list leaves the clips alone.
    if (!s.ids.empty()) clearClipSelection();
    Selection::adoptListSelection(s);
    setPlaylistSelection(s);
    scheduleAutosave();
}

// Starts from an empty state, so no earlier id or anchor reaches the new selection.
void AppModel::replaceClipSelection(const std::optional<std::string>& id) {
    if (!id) {
        clearClipSelection();
        return;
    }
    SelectionState<std::string> s;
    Selection::replace(s, id);
    setClipSelection(s);
}

void AppModel::pruneClipSelection(const std::vector<bridge::ClipDTO>& clips) {
    SelectionState<std::string> s = clipSelection();
    Selection::prune(s, clips);
    // A primary id left without any ids still counts as a selection; only when both are gone is
    // the anchor dropped as well.
    if (s.ids.empty() && !s.primary) {
        clearClipSelection();
        return;
    }
    setClipSelection(s);
}

bool AppModel::allowsDragReorder() const {
    return Selection::allowsDragReorder(selectedClipIds_.size(), selectedPlaylistItemIds_.size());
}

bool AppModel::canDeleteSelection() const {
    return !selectedPlaylistItemIds_.empty() || selectedPlaylistItemId_ || !orderedSelectedMediaPaths().empty();
}

std::vector<std::string> AppModel::orderedSelectedMediaPaths() const {
    return Selection::orderedMediaPaths(clipSelection(), timeline_);
}

}  // namespace corvinelle::model
