#pragma once

// The trimmable edges a lane offers: one column at each end of every cell wide enough to grab.
// Columns are in the lane's coordinates (x from the lane's leading edge; y 0, height 1: the
// tracker gives them the lane's full height).
//
// Threads: pure functions of values; any thread may call.

#include <cstddef>
#include <optional>
#include <vector>

#include <QRectF>
#include <QUuid>

#include "app/bridge/PlaylistItem.h"
#include "app/motion/ClipRange.h"
#include "app/views/timeline/TrimRecords.h"

namespace corvinelle::views {

// The photo lane's targets, walked as the lane places its cells: the slot open before
// `dropInsertIndex` takes its width and a gap, the cell at `sourceIndex` takes no room, a cell
// below 1 pt takes none either, and one up to 12 pt takes its width and a gap but is too narrow
// to grab. A wider cell gets columns min(edgeWidth, max(6, 0.22 × width)) wide, the trailing one
// listed first; they never overlap, since each is at most half its cell.
std::vector<TrimTarget> trimTargets(const std::vector<motion::ClipRange>& ranges, const std::vector<double>& widths,
                                    double gap, double edgeWidth, std::optional<std::size_t> sourceIndex,
                                    std::optional<std::size_t> dropInsertIndex, double dropSlotWidth);

// The music lane's targets: only the track `selectedId` names (none without it), when it is not
// the one being moved, has a frame and is wider than 12 pt. Its columns are min(edgeWidth,
// max(8, 0.4 × width)) wide, the leading one listed first; in a cell under 16 pt they overlap,
// and the tracker gives a pointer in the overlap to the nearer centre (the leading one at the
// midpoint).
std::vector<TrimTarget> musicTrimTargets(const std::vector<bridge::AudioTrackRange>& tracks,
                                         const std::vector<QRectF>& frames, double edgeWidth,
                                         std::optional<std::size_t> sourceIndex, std::optional<QUuid> selectedId);

}  // namespace corvinelle::views
