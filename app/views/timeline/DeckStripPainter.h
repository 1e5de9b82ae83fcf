#pragma once

// The members of a collapsed deck side by side across its cell, split by 1-pt lines; each video
// member with its own play badge and, from 28 pt, its own mute circle.
//
// Threads: main thread.

#include <QPainter>
#include <QRectF>

#include <span>
#include <string>
#include <vector>

#include "app/views/timeline/ClipCellPainter.h"

namespace corvinelle::views::DeckStripPainter {

inline constexpr double separatorWidth = 1;
inline constexpr double muteMinWidth = 28;
inline constexpr double largeBadgeMinWidth = 40;

// Each member's width: the cell's after the separators, shared equally, at least 1 pt.
double deckMemberWidth(std::size_t count, double width);
// The member rectangles, left to right (members past the cell's end included).
std::vector<QRectF> memberRects(const QRectF& cell, std::size_t count);
double badgeDiameter(double memberWidth);

void paint(QPainter& painter, const QRectF& cell, std::span<const std::string> paths,
           const ClipCellPainter::Pictures& pictures);

}  // namespace corvinelle::views::DeckStripPainter
