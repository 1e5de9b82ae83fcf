/*
 * Computes where the cells stand for a viewport width and answers questions about points against a
 * map from cell index to frame. layout() picks the columns and the side, cellFrames() turns them
 * into such a map, and the later functions take a map from the caller, whether live or frozen
 * during a drag. The maps are ordered by index, so the items in use are walked from lower_bound(0)
 * up to the item count.
 */
#include "app/views/LibraryGridGeometry.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::views::LibraryGridGeometry {

namespace {

// Frames at negative indices or from itemCount upwards are left out, so leftovers of a longer list
// do not widen the result. None when no frame is in range.
std::optional<QRectF> unionOf(const FrameMap& frames, int itemCount) {
    std::optional<QRectF> u;
    for (auto it = frames.lower_bound(0); it != frames.end() && it->first < itemCount; ++it) {
        u = u ? u->united(it->second) : it->second;
    }
    return u;
}

}  // namespace

QRectF Layout::cellFrame(int index) const {
    const int row = index / columns;
    const int column = index % columns;
    // With 4 columns and a side of 72, index 5 is row 1, column 1 and starts at x0 + 78, 78.
    return {x0 + column * (side + spacing), row * (side + spacing), side, side};
}

double Layout::contentHeight(int count) const {
    if (count <= 0) return 0.0;
    // Rounds up: 9 cells in 4 columns take (9 + 3) / 4 = 3 rows. With a side of 72 the height is
    // 216 + 12 + 12 = 240.
    const int rows = (count + columns - 1) / columns;
    return rows * side + (rows - 1) * spacing + bottomMargin;
}

Layout layout(double viewportWidth) {
    const double width = std::max(0.0, viewportWidth - 2 * sideMargin);
    Layout result;
    // The last column needs no gap after it, so one gap is added before dividing. A viewport of
    // 260 leaves 240; 246 / 78 floors to 3 columns, and the fitted side is (240 - 12) / 3 = 76.
    result.columns = std::max(1, static_cast<int>(std::floor((width + spacing) / (minimumSide + spacing))));
    const double fitted = (width - spacing * (result.columns - 1)) / result.columns;
    result.side = std::min(maximumSide, fitted);
    if (!(result.side > 0)) result.side = 1.0;  // a window squeezed to nothing still lays out
    if (fitted > maximumSide) {
        const double used = result.columns * result.side + spacing * (result.columns - 1);
        // A width of 140 holds one column; its side is capped at 96, so it starts at 22.
        result.x0 = (width - used) / 2;
    }
    return result;
}

FrameMap cellFrames(const Layout& layout, int count) {
    FrameMap frames;
    for (int i = 0; i < count; ++i) frames.emplace_hint(frames.end(), i, layout.cellFrame(i));
    return frames;
}

std::optional<int> sourceIndex(const std::vector<LibraryItem>& items, const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    const auto it = std::find_if(items.begin(), items.end(), [&](const LibraryItem& item) { return item.key == *key; });
    if (it == items.end()) return std::nullopt;
    return static_cast<int>(it - items.begin());
}

std::optional<int> cellIndex(QPointF point, const FrameMap& frames) {
    for (const auto& [index, frame] : frames) {
        if (LibraryReorderMath::cgContains(frame, point)) return index;
    }
    // Reached for points in the gaps or outside the grid. At equal distances the lower index
    // stays, because a later centre must be strictly nearer.
    std::optional<int> best;
    double bestDistance = 0;
    for (const auto& [index, frame] : frames) {
        const QPointF c = frame.center();
        const double d = std::hypot(point.x() - c.x(), point.y() - c.y());
        if (!best || d < bestDistance) {
            best = index;
            bestDistance = d;
        }
    }
    return best;
}

bool gridContains(QPointF point, const FrameMap& frames, int itemCount) {
    if (itemCount < 1) return false;
    const auto u = unionOf(frames, itemCount);
    if (!u) return false;
    // The union is a single rectangle, so the gaps and the empty end of a short last row count as
    // inside.
    return LibraryReorderMath::cgContains(u->adjusted(-containsMargin, -containsMargin, containsMargin, containsMargin),
                                          point);
}

QSizeF gridContentSize(const FrameMap& frames, int itemCount) {
    const auto u = unionOf(frames, itemCount);
    if (!u) return {0, 0};
    return {std::max(u->right(), u->width()), std::max(u->bottom(), u->height())};
}

FrameMap mergedFrames(const std::vector<const FrameMap*>& maps) {
    FrameMap merged;
    for (const FrameMap* map : maps) {
        // Assignment lets the later map replace a frame, where an insert would keep the earlier
        // one.
        for (const auto& [index, frame] : *map) merged[index] = frame;
    }
    return merged;
}

FrameMap framesSnapshot(const FrameMap& live, int itemCount) {
    FrameMap snapshot;
    for (auto it = live.lower_bound(0); it != live.end() && it->first < std::max(0, itemCount); ++it) {
        snapshot.emplace_hint(snapshot.end(), *it);
    }
    return snapshot.empty() ? live : snapshot;
}

}  // namespace corvinelle::views::LibraryGridGeometry
