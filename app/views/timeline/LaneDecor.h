#pragma once

// What both lanes draw around their cells during a reorder: the insert slot and the soft shadow
// under the floating copy of the dragged cell.
//
// Threads: main thread (the shadow cache is unguarded).

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace corvinelle::views::LaneDecor {

inline constexpr double slotMinWidth = 24;

// A tinted box with a dashed accent edge, at least `slotMinWidth` wide.
void paintDropSlot(QPainter& painter, QRectF slot, const QColor& accent);
// Black at 0.35, blurred with a 6-pt radius and moved 2 pt down, under a cell at `cell`.
void paintFloatingShadow(QPainter& painter, const QRectF& cell);

}  // namespace corvinelle::views::LaneDecor
