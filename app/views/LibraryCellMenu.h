#pragma once

// The entries of a library cell's context menu, decided from plain facts about the item so the
// rule can be read without opening a menu (QMenu::exec blocks).
//
// Threads: pure, any thread.

#include <QString>

#include <vector>

#include "app/views/LibraryItem.h"

namespace corvinelle::views {

struct LibraryCellMenuState {
    bool dragging = false;  // a library drag runs
    bool isVideo = false;
    bool hasTrim = false;  // the video's clip is shorter than its source
    bool muted = false;
};

struct LibraryCellMenuEntry {
    enum class Action { ResetLength, ToggleMute, Remove };
    Action action;
    QString title;
    bool enabled = true;
    bool destructive = false;
    bool operator==(const LibraryCellMenuEntry&) const = default;
};

// None for an item without a clip, the title card, or while a drag runs. A video gets "Reset
// Length" (enabled only when trimmed) and "Mute Video Sound" / "Unmute Video Sound"; every clip
// then "Remove from Project".
std::vector<LibraryCellMenuEntry> libraryCellMenu(const LibraryItem& item, const LibraryCellMenuState& state);

}  // namespace corvinelle::views
