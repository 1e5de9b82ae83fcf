#pragma once

// The library grid's layout and the frame-map questions its drag and clicks ask. Frames are in
// the grid's own y-down space: from the top-left of its content, inside the side margins.
//
// Threads: pure functions, any thread.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

#include "app/views/LibraryItem.h"
#include "app/views/LibraryReorderMath.h"

namespace corvinelle::views::LibraryGridGeometry {

inline constexpr double sideMargin = 10.0;
inline constexpr double bottomMargin = 12.0;
inline constexpr double spacing = 6.0;
inline constexpr double minimumSide = 72.0;
inline constexpr double maximumSide = 96.0;
inline constexpr double containsMargin = 16.0;  // how far outside the cells a drag still counts

// The adaptive columns for a viewport `viewportWidth` wide: as many cells of 72 to 96 as fit,
// 6 apart, centred when the side is capped.
struct Layout {
    int columns = 1;
    double side = minimumSide;
    double x0 = 0.0;  // of the first column, inside the margins

    QRectF cellFrame(int index) const;
    // The content's height for `count` cells, the bottom margin included; 0 without cells.
    double contentHeight(int count) const;
};
Layout layout(double viewportWidth);

// Every cell's frame of `count` items.
FrameMap cellFrames(const Layout& layout, int count);

// The index of the first item with the key of `key`; none for no key or no match.
std::optional<int> sourceIndex(const std::vector<LibraryItem>& items, const std::optional<std::string>& key);

// The frame containing the point (max edges outside), else the one with the nearest centre; none
// for an empty map. Indices are not compared with any count.
std::optional<int> cellIndex(QPointF point, const FrameMap& frames);

// Whether the point lies within 16 of the union of the frames of items 0 … itemCount − 1.
bool gridContains(QPointF point, const FrameMap& frames, int itemCount);

// The union's far corner (or its size, when larger); zero without frames.
QSizeF gridContentSize(const FrameMap& frames, int itemCount);

// The maps merged in order, a later map winning an index.
FrameMap mergedFrames(const std::vector<const FrameMap*>& maps);

// The entries of indices 0 … itemCount − 1; `live` itself when none is there.
FrameMap framesSnapshot(const FrameMap& live, int itemCount);

}  // namespace corvinelle::views::LibraryGridGeometry
