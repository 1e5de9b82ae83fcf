/*
 * Decides a cell's menu by first ruling out the items that get none and then appending the entries
 * in the order they are shown, removal last.
 */
#include "app/views/LibraryCellMenu.h"

#include "app/looks/TitleSlide.h"

namespace corvinelle::views {

std::vector<LibraryCellMenuEntry> libraryCellMenu(const LibraryItem& item, const LibraryCellMenuState& state) {
    using Action = LibraryCellMenuEntry::Action;
    std::vector<LibraryCellMenuEntry> entries;
    if (!item.clipId || state.dragging || looks::TitleSlide::isTitlePath(item.path)) return entries;
    if (state.isVideo) {
        // Without a trim the entry is disabled rather than left out.
        entries.push_back({Action::ResetLength, QStringLiteral("Reset Length"), state.hasTrim, false});
        // The title names what the click will do, so a muted video offers to unmute.
        entries.push_back({Action::ToggleMute,
                           state.muted ? QStringLiteral("Unmute Video Sound") : QStringLiteral("Mute Video Sound"), true,
                           false});
    }
    entries.push_back({Action::Remove, QStringLiteral("Remove from Project"), true, true});
    return entries;
}

}  // namespace corvinelle::views
