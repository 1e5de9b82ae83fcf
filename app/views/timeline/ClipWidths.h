#pragma once

// How wide each photo cell is drawn, which cell lies under a position of the photo lane, and
// where a clicked clip sends the playhead. Positions are points from the lane's leading edge
// (the first cell's leading edge); times are seconds.
//
// Threads: pure functions of values; any thread may call.

#include <cstddef>
#include <optional>
#include <vector>

#include "app/bridge/TimelineDTO.h"
#include "app/motion/ClipRange.h"

namespace corvinelle::views {

// One width per range, in order. Each clip gets the lane's share of its own span, measured from
// the end of the range before (at least 0.001 s, so an overlapped clip still gets a sliver); a
// collapsed deck follower gets 0. With `enforceMinWidth` every drawn cell is raised to 40 pt when
// all of them fit that way, else none is. The last cell at least 1 pt wide then takes up what is
// left (or gives back what is over), so the drawn cells and the gaps between them fill the lane.
// A width below 1 pt is a cell that is not drawn and takes no gap.
std::vector<double> clipWidths(const std::vector<motion::ClipRange>& ranges, double total, double width,
                               double gap, bool enforceMinWidth);

// A card of a deck group other than its first: shown inside the first card's cell.
bool isCollapsedDeckFollower(const bridge::ClipDTO& clip);

// The drawn cell under x: each owns its own width and the gap after it; right of the last drawn
// cell is that cell. None left of the lane, for no widths, and when no cell is drawn at all.
std::optional<std::size_t> clipIndex(double x, const std::vector<double>& widths, double gap);

// Where a click on clip `index` puts the playhead: the end of the clip before it (its incoming
// transition done), the start of the first clip, 0 outside the list; within 0...max(total, 0.001).
double exclusiveSeekTime(std::size_t index, const std::vector<motion::ClipRange>& ranges, double total);

}  // namespace corvinelle::views
