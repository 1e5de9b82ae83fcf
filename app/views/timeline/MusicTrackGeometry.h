#pragma once

// Where the music lane draws its tracks, which track lies under a position and where an insert
// slot goes. Positions are points from the lane's leading edge, where time 0 lies. Frames keep
// only a horizontal extent: y 0, height 1.
//
// Threads: pure functions of values; any thread may call.

#include <QRectF>

#include <cstddef>
#include <optional>
#include <vector>

#include "app/bridge/PlaylistItem.h"

namespace corvinelle::views {

// One frame per track, in order: from start to start + duration on a lane `width` wide spanning
// max(total, 0.001) s, at least 28 pt wide so that a short track stays visible, but never past
// the lane's right end (a track starting there or beyond is 0 wide).
std::vector<QRectF> musicTrackFrames(const std::vector<bridge::AudioTrackRange>& tracks, double total,
                                     double width);

// The track under x. Frames overlap by the crossfade; the later track wins. A 0-wide frame holds
// nothing.
std::optional<std::size_t> musicTrackIndex(double x, const std::vector<QRectF>& frames);

// The x of the insert boundary before track `insertBefore`: that track's leading edge, or after
// the last track its trailing edge, kept within the lane.
double musicInsertX(std::size_t insertBefore, const std::vector<QRectF>& frames, double width);

// The slot a pointer at fingerX opens: before the first track whose centre lies right of it.
// `width` takes no part; it is kept so the call reads like musicInsertX.
std::size_t musicInsertIndex(double fingerX, const std::vector<QRectF>& frames, double width);

}  // namespace corvinelle::views
