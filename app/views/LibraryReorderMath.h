#pragma once

// Where a thumbnail dragged through the library grid would land, and where the other cells and
// the insert marker are drawn meanwhile, from nothing but the cells' frames (in the grid's
// y-down space), the item count and the indices involved.
//
// An insert index n means "before item n", counted with the dragged item still in place; the
// item count means after the last one; a negative one means no insert position.
//
// Threads: pure functions, any thread.

#include <QPointF>
#include <QRectF>

#include <map>
#include <optional>
#include <vector>

namespace corvinelle::views {

using FrameMap = std::map<int, QRectF>;

namespace LibraryReorderMath {

inline constexpr double hitMargin = 2.0;         // grown on every side of a frame for the hit test
inline constexpr double cellSpacing = 6.0;       // the grid's gap, for pitches no frame gives
inline constexpr double sameRowTolerance = 1.0;  // tops closer than this share a row

// Containment with the max edges outside (a point on a min edge is inside); QRectF::contains
// counts the max edges as inside.
bool cgContains(const QRectF& rect, QPointF point);

// The insert index under `point`, clamped into max(0, minIndex) … itemCount; `minIndex` itself
// when itemCount ≤ 0.
int insertIndex(QPointF point, const FrameMap& frames, int itemCount, int minIndex);

struct Seq {
    enum class Kind { Item, Slot } kind = Kind::Item;
    int index = -1;  // the item's index; -1 for the slot
    static Seq item(int i) { return {Kind::Item, i}; }
    static Seq slot() { return {Kind::Slot, -1}; }
    bool isSlot() const { return kind == Kind::Slot; }
    bool operator==(const Seq&) const = default;
};

// The order in which grid positions are filled during a drag: the dragged item left out, the
// slot before item `visualInsert` (at the end for itemCount or more, nowhere when negative).
std::vector<Seq> displaySequence(int itemCount, int sourceIndex, int visualInsert);

// The origin of grid position `position`, with the grid's rows, columns and pitches rebuilt from
// the measured frames; `prototype` stands in for a cell's size (and the origin) where no frame
// tells.
QPointF originForSlot(int position, const QRectF& prototype, const FrameMap& frames, int itemCount);

// Where item `index` is drawn during the drag; its own origin (or 0, 0) for the dragged item and
// for an unmeasured one.
QPointF layoutOrigin(int index, const FrameMap& frames, int itemCount, int sourceIndex, int visualInsert);

// Where the insert marker is drawn; the dragged item's own origin (or 0, 0) without a slot.
QPointF slotOrigin(int insertBefore, const FrameMap& frames, int itemCount, int sourceIndex);

// Every item's layoutOrigin and the slotOrigin of one drag state in one pass: the sequence, the
// row tops and the pitches are built once (per-item calls cost O(n²) on every pointer move).
struct Arrangement {
    std::vector<QPointF> origins;  // by item index
    QPointF slot;
};
Arrangement arrangement(const FrameMap& frames, int itemCount, int sourceIndex, int insert);

}  // namespace LibraryReorderMath

}  // namespace corvinelle::views
