#pragma once

// The timeline strip's fixed layout, in points (one point is one pixel here). The lane tops are
// y positions in the strip's content, whose origin lies 2 pt above the lane stack: the stack
// starts under the band that holds the playhead handle.
namespace corvinelle::views::TimelineConstants {

inline constexpr double rulerHeight = 18;
inline constexpr double photoHeight = 72;  // also the least height of the empty row
inline constexpr double audioHeight = 48;
inline constexpr double laneGap = 6;  // between ruler, photo lane and music lane
inline constexpr double clipGap = 2;  // between neighbouring photo cells
inline constexpr double defaultDropSlotWidth = 72;
inline constexpr double playheadHandleHeight = 16;
inline constexpr double playheadHitWidth = 22;
inline constexpr double trimEdgeWidth = 10;

// Margin left and right of the time track: time 0 lies at x = gutter.
inline constexpr double gutter = playheadHitWidth * 0.5;
inline constexpr double stackH = rulerHeight + laneGap + photoHeight + laneGap + audioHeight;
inline constexpr double contentHeight = playheadHandleHeight + stackH;

inline constexpr double contentInset = 2;  // above and below the lane stack's layer
inline constexpr double rulerTop = contentInset + playheadHandleHeight;
inline constexpr double photoTop = rulerTop + rulerHeight + laneGap;
inline constexpr double musicTop = photoTop + photoHeight + laneGap;

static_assert(gutter == 11 && stackH == 150 && contentHeight == 166);
static_assert(rulerTop == 18 && photoTop == 42 && musicTop == 120);

}  // namespace corvinelle::views::TimelineConstants
