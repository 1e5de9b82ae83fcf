/*
 * Holds the cells both lanes last handed over and turns a right press into one reading, which
 * outlives disarming so that it can still be asked for a time.
 */
#include "app/views/timeline/ContextMenuAnchor.h"

#include <utility>

namespace corvinelle::views {

void ContextMenuAnchor::arm(PlayheadReader readPlayhead) { readPlayhead_ = std::move(readPlayhead); }

void ContextMenuAnchor::disarm() {
    readPlayhead_ = nullptr;
    photoCells_.clear();
    musicCells_.clear();
}

void ContextMenuAnchor::setCells(Lane lane, std::vector<CellFrame> cells) {
    if (!isArmed()) return;  // the lanes hand their cells again at the layout after arming
    (lane == Lane::photo ? photoCells_ : musicCells_) = std::move(cells);
}

std::vector<CellFrame> ContextMenuAnchor::cells() const {
    std::vector<CellFrame> all = photoCells_;
    all.insert(all.end(), musicCells_.begin(), musicCells_.end());
    return all;
}

void ContextMenuAnchor::stamp(QPointF point) {
    if (!readPlayhead_) return;
    // Both halves are replaced together, so a press off every cell also clears the earlier stamped
    // time.
    reading_.playhead = readPlayhead_();
    reading_.stampedTime = stampTime(cells(), point);
}

}  // namespace corvinelle::views
