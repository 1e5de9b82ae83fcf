#pragma once

// Undo and redo over whole-document snapshots. Before each undoable change the model registers
// the document as it still is; undoing swaps the newest snapshot for the current document, and
// redoing swaps it back. Changes registered under the coalesce key of the newest step (a slider
// drag, typing a title, dragging a trim handle) merge into that step, which keeps the state from
// before the run began.
//
// Threads: a plain value owned by the application model on the main thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/ProjectDocument.h"

namespace corvinelle::document {

struct ProjectUndoEntry {
    std::string actionName;    // shown in the menu: "Undo Trim Clip"
    ProjectDocument document;  // the state this step returns to

    bool operator==(const ProjectUndoEntry&) const = default;
};

class ProjectUndoStack {
public:
    static constexpr int defaultMaxDepth = 50;

    // A depth below 1 keeps one step.
    explicit ProjectUndoStack(int maxDepth = defaultMaxDepth);

    bool canUndo() const { return !undoEntries_.empty(); }
    bool canRedo() const { return !redoEntries_.empty(); }
    std::optional<std::string> undoActionName() const;
    std::optional<std::string> redoActionName() const;

    // Oldest first; the last is undone (redone) next.
    const std::vector<ProjectUndoEntry>& undoEntries() const { return undoEntries_; }
    const std::vector<ProjectUndoEntry>& redoEntries() const { return redoEntries_; }

    // Records `before` as a new step and empties the redo list, unless `coalesceKey` is the key
    // of the step still open, in which case nothing at all changes. A step without a key closes
    // the open one. The oldest steps beyond the depth are dropped.
    void registerStep(ProjectDocument before, std::string actionName,
                      std::optional<std::string> coalesceKey = std::nullopt);

    // Whether registerStep with this key would change nothing (the key is the open one), so a
    // caller can skip building the snapshot.
    bool wouldMerge(const std::optional<std::string>& coalesceKey) const {
        return coalesceKey && coalesceKey == openCoalesceKey_;
    }
    bool wouldMerge(std::string_view coalesceKey) const { return openCoalesceKey_ && *openCoalesceKey_ == coalesceKey; }

    // The next registration starts a new step whatever its key.
    void endCoalescing() { openCoalesceKey_.reset(); }

    void clear();

    // The step to restore, or none when there is nothing to undo (redo). `current` goes onto the
    // other list under the step's name, so the name travels with the step. Both close the open key.
    std::optional<ProjectUndoEntry> popUndo(ProjectDocument current);
    std::optional<ProjectUndoEntry> popRedo(ProjectDocument current);

private:
    void trimUndo();

    std::vector<ProjectUndoEntry> undoEntries_;
    std::vector<ProjectUndoEntry> redoEntries_;
    std::optional<std::string> openCoalesceKey_;
    std::size_t maxDepth_;
};

}  // namespace corvinelle::document
