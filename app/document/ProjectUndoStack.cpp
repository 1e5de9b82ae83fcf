/*
 * Moves document snapshots between two lists whose last entries are next in turn. Registering
 * pushes onto the undo list, and each pop hands out the stored document while filing the caller's
 * current one on the opposite list. The open coalesce key is set only by registering and dropped
 * by clearing or popping, so while a key is open the redo list is empty.
 */
#include "app/document/ProjectUndoStack.h"

#include <algorithm>
#include <utility>

namespace corvinelle::document {

// Clamped before the cast, because a negative depth would turn into a huge unsigned one.
ProjectUndoStack::ProjectUndoStack(int maxDepth) : maxDepth_(static_cast<std::size_t>(std::max(maxDepth, 1))) {}

std::optional<std::string> ProjectUndoStack::undoActionName() const {
    if (undoEntries_.empty()) return std::nullopt;
    return undoEntries_.back().actionName;
}

std::optional<std::string> ProjectUndoStack::redoActionName() const {
    if (redoEntries_.empty()) return std::nullopt;
    return redoEntries_.back().actionName;
}

void ProjectUndoStack::registerStep(ProjectDocument before, std::string actionName,
                                    std::optional<std::string> coalesceKey) {
    // The first test matters: two empty optionals compare equal, so without it successive steps
    // without a key would merge.
    if (coalesceKey && coalesceKey == openCoalesceKey_) return;
    openCoalesceKey_ = std::move(coalesceKey);
    undoEntries_.push_back({std::move(actionName), std::move(before)});
    trimUndo();
    redoEntries_.clear();
}

void ProjectUndoStack::clear() {
    undoEntries_.clear();
    redoEntries_.clear();
    openCoalesceKey_.reset();
}

std::optional<ProjectUndoEntry> ProjectUndoStack::popUndo(ProjectDocument current) {
    openCoalesceKey_.reset();
    if (undoEntries_.empty()) return std::nullopt;
    ProjectUndoEntry entry = std::move(undoEntries_.back());
    undoEntries_.pop_back();
    // Undo and redo together never exceed the depth, so the redo list needs no trim.
    redoEntries_.push_back({entry.actionName, std::move(current)});
    return entry;
}

std::optional<ProjectUndoEntry> ProjectUndoStack::popRedo(ProjectDocument current) {
    openCoalesceKey_.reset();
    if (redoEntries_.empty()) return std::nullopt;
    ProjectUndoEntry entry = std::move(redoEntries_.back());
    redoEntries_.pop_back();
    undoEntries_.push_back({entry.actionName, std::move(current)});
    trimUndo();
    return entry;
}

void ProjectUndoStack::trimUndo() {
    if (undoEntries_.size() <= maxDepth_) return;
    // With a depth of 50 and 51 entries the surplus is 1, and the entry at the front, the oldest,
    // goes.
    const auto surplus = static_cast<std::ptrdiff_t>(undoEntries_.size() - maxDepth_);
    undoEntries_.erase(undoEntries_.begin(), undoEntries_.begin() + surplus);
}

}  // namespace corvinelle::document
