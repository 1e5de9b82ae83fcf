/*
 * Works out where a dragged thumbnail would land and where the other cells sit meanwhile. A
 * pointer position becomes an insert index, the index becomes a display order with one slot in it,
 * and each place in that order becomes a point on a grid rebuilt from the measured frames. The
 * functions keep no state, so one drag needs the same frames and item count passed throughout.
 */
#include "app/views/LibraryReorderMath.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::views::LibraryReorderMath {

namespace {

const QRectF* frameOf(const FrameMap& frames, int index) {
    const auto it = frames.find(index);
    return it == frames.end() ? nullptr : &it->second;
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// The grid rebuilt from measured frames: what does not depend on the prototype.
struct GridShape {
    int columns = 1;
    std::optional<double> columnPitch;
    std::optional<double> rowPitch;
    std::optional<QPointF> origin;

    // Tops closer than sameRowTolerance count as one row, so small rounding differences don't
    // split a row. Indices without a frame are skipped.
    GridShape(const FrameMap& frames, int itemCount) {
        std::vector<double> rowTops;
        for (int i = 0; i < itemCount; ++i) {
            const QRectF* f = frameOf(frames, i);
            if (!f) continue;
            const double top = f->top();
            const bool known = std::any_of(rowTops.begin(), rowTops.end(),
                                           [&](double t) { return std::abs(t - top) < sameRowTolerance; });
            if (!known) rowTops.push_back(top);
        }
        std::sort(rowTops.begin(), rowTops.end());
        if (rowTops.empty()) {
            // With nothing measured, all items are taken to lie in a single row.
            columns = std::max(1, itemCount);
        } else {
            int inFirstRow = 0;
            for (int i = 0; i < itemCount; ++i) {
                const QRectF* f = frameOf(frames, i);
                if (f && std::abs(f->top() - rowTops.front()) < sameRowTolerance) ++inFirstRow;
            }
            columns = std::max(1, inFirstRow);
        }
        const QRectF* first = frameOf(frames, 0);
        const QRectF* second = frameOf(frames, 1);
        // In a single column the second cell lies below the first, so the pitch stays unset and
        // at() falls back on the prototype's width plus spacing.
        if (first && second && std::abs(first->top() - second->top()) < sameRowTolerance) {
            columnPitch = second->left() - first->left();
        }
        if (rowTops.size() >= 2) rowPitch = rowTops[1] - rowTops[0];
        if (first) origin = first->topLeft();
    }

    // Positions count row by row from zero. With 3 columns, pitches of 110 and 90 and origin (0,
    // 0), position 4 is row 1, column 1, giving (110, 90).
    QPointF at(int position, const QRectF& prototype) const {
        const int row = position / columns;
        const int column = position % columns;
        const double dx = columnPitch.value_or(prototype.width() + cellSpacing);
        const double dy = rowPitch.value_or(prototype.height() + cellSpacing);
        const QPointF o = origin.value_or(prototype.topLeft());
        return {o.x() + column * dx, o.y() + row * dy};
    }
};

QPointF ownOrigin(const FrameMap& frames, int index) {
    const QRectF* f = frameOf(frames, index);
    return f ? f->topLeft() : QPointF(0, 0);
}

// The slot takes the dragged cell's size, or that of the lowest measured index when that cell has
// no frame.
QRectF slotPrototype(const FrameMap& frames, int sourceIndex) {
    if (const QRectF* f = frameOf(frames, sourceIndex)) return *f;
    if (!frames.empty()) return frames.begin()->second;
    return QRectF(0, 0, 0, 0);
}

}  // namespace

// Right and bottom edges are excluded, so a point on the border of two touching rectangles belongs
// to just one.
bool cgContains(const QRectF& rect, QPointF p) {
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
}

// A point inside a frame widened by hitMargin decides at once, and the lowest index wins where
// widened frames overlap. Otherwise the frame with the nearest centre decides. Left of that
// frame's centre means insert before it, else after it.
int insertIndex(QPointF point, const FrameMap& frames, int itemCount, int minIndex) {
    if (itemCount <= 0) return minIndex;
    // Keeping lower within 0 and itemCount gives std::clamp a valid range even when minIndex
    // exceeds the count.
    const int lower = std::min(std::max(0, minIndex), itemCount);
    const auto clampToRange = [&](int n) { return std::clamp(n, lower, itemCount); };
    const auto beforeOrAfter = [&](int i, const QRectF& f) { return point.x() < f.center().x() ? i : i + 1; };

    std::optional<int> nearest;
    double nearestDistance = 0;
    bool measured = false;
    // Frames beyond the item count are left overs of removed items.
    for (auto it = frames.lower_bound(0); it != frames.end() && it->first < itemCount; ++it) {
        const QRectF& f = it->second;
        measured = true;
        if (cgContains(f.adjusted(-hitMargin, -hitMargin, hitMargin, hitMargin), point)) {
            return clampToRange(beforeOrAfter(it->first, f));
        }
        const double d = distance(point, f.center());
        if (!nearest || d < nearestDistance) {
            nearest = it->first;
            nearestDistance = d;
        }
    }
    if (!measured) return lower;
    return clampToRange(beforeOrAfter(*nearest, frames.at(*nearest)));
}

// The source is left out and the slot stands before item visualInsert. For 4 items, source 1 and
// insert 3 the order is 0, 2, slot, 3. Inserts 1 and 2 both give 0, slot, 2, 3, which leaves the
// source in its place.
std::vector<Seq> displaySequence(int itemCount, int sourceIndex, int visualInsert) {
    std::vector<Seq> sequence;
    sequence.reserve(static_cast<std::size_t>(std::max(0, itemCount)) + 1);
    for (int i = 0; i < itemCount; ++i) {
        if (i == visualInsert) sequence.push_back(Seq::slot());
        if (i != sourceIndex) sequence.push_back(Seq::item(i));
    }
    // An insert at or past the end matches no item in the loop, so the slot is appended here.
    if (visualInsert >= itemCount) sequence.push_back(Seq::slot());
    return sequence;
}

QPointF originForSlot(int position, const QRectF& prototype, const FrameMap& frames, int itemCount) {
    return GridShape(frames, itemCount).at(position, prototype);
}

// The dragged item is not in the sequence, so it keeps its measured origin; an item without a
// frame gets (0, 0).
QPointF layoutOrigin(int index, const FrameMap& frames, int itemCount, int sourceIndex, int visualInsert) {
    const QRectF* own = frameOf(frames, index);
    if (own) {
        const auto sequence = displaySequence(itemCount, sourceIndex, visualInsert);
        const auto it = std::find(sequence.begin(), sequence.end(), Seq::item(index));
        if (it != sequence.end()) {
            return originForSlot(static_cast<int>(it - sequence.begin()), *own, frames, itemCount);
        }
    }
    return ownOrigin(frames, index);
}

QPointF slotOrigin(int insertBefore, const FrameMap& frames, int itemCount, int sourceIndex) {
    const auto sequence = displaySequence(itemCount, sourceIndex, insertBefore);
    const auto it = std::find(sequence.begin(), sequence.end(), Seq::slot());
    // A negative insert yields no slot, and the source's own place stands in.
    if (it == sequence.end()) return ownOrigin(frames, sourceIndex);
    return originForSlot(static_cast<int>(it - sequence.begin()), slotPrototype(frames, sourceIndex), frames,
                         itemCount);
}

// Gives the same points as layoutOrigin for each item and slotOrigin for the slot, but builds the
// grid shape and the sequence only once for the whole set.
Arrangement arrangement(const FrameMap& frames, int itemCount, int sourceIndex, int insert) {
    const GridShape shape(frames, itemCount);
    Arrangement result;
    result.origins.resize(static_cast<std::size_t>(std::max(0, itemCount)));
    // Starting from the measured origins covers the items the loop below doesn't move, such as the
    // source.
    for (int i = 0; i < itemCount; ++i) result.origins[static_cast<std::size_t>(i)] = ownOrigin(frames, i);

    const auto sequence = displaySequence(itemCount, sourceIndex, insert);
    bool hasSlot = false;
    for (std::size_t position = 0; position < sequence.size(); ++position) {
        const Seq& element = sequence[position];
        if (element.isSlot()) {
            hasSlot = true;
            result.slot = shape.at(static_cast<int>(position), slotPrototype(frames, sourceIndex));
        } else if (const QRectF* own = frameOf(frames, element.index)) {
            result.origins[static_cast<std::size_t>(element.index)] = shape.at(static_cast<int>(position), *own);
        }
    }
    if (!hasSlot) result.slot = ownOrigin(frames, sourceIndex);
    return result;
}

}  // namespace corvinelle::views::LibraryReorderMath
