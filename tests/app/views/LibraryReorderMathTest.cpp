#include "app/views/LibraryReorderMath.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/app/support/QtPrinters.h"

namespace corvinelle::views {
namespace {

using namespace LibraryReorderMath;

// 80-wide cells 6 apart in three columns, the first at (8, 8).
FrameMap grid(int count) {
    FrameMap frames;
    for (int i = 0; i < count; ++i) frames[i] = QRectF(8 + 86 * (i % 3), 8 + 86 * (i / 3), 80, 80);
    return frames;
}

TEST(LibraryReorderMath, InsertIndexHitsGrownFramesThenNearestCentreAndClamps) {
    const FrameMap seven = grid(7);
    const struct {
        QPointF point;
        int count, minIndex, expected;
    } cases[] = {
        {{130, 50}, 7, 0, 1},   // inside item 1, left of its centre
        {{140, 50}, 7, 0, 2},   // right of its centre
        {{134, 50}, 7, 0, 2},   // on the centre line: after
        {{91, 50}, 7, 0, 1},    // in the gap, equally far from 0 and 1: item 0 wins, after it
        {{90, 50}, 7, 0, 1},    // 2 outside item 0's max edge: outside its grown frame too
        {{89.9, 50}, 7, 0, 1},  // inside item 0's grown frame, right of its centre
        {{30, 50}, 7, 1, 1},    // never before minIndex
        {{30, 50}, 7, 9, 7},    // minIndex clamped to the count
        {{60, 900}, 7, 0, 7},   // far below: nearest is item 6, after it
        {{30, 900}, 7, 0, 6},   // before it
        {{30, 50}, 0, -3, -3},  // no items: minIndex as it is
        {{30, 50}, 0, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x() << "," << c.point.y() << " min " << c.minIndex);
        EXPECT_EQ(insertIndex(c.point, seven, c.count, c.minIndex), c.expected);
    }
    // Items but no frame: minIndex clamped into 0 … count.
    EXPECT_EQ(insertIndex({30, 50}, {}, 4, -2), 0);
    EXPECT_EQ(insertIndex({30, 50}, {}, 4, 7), 4);
    // Frames of removed items are not looked at.
    EXPECT_EQ(insertIndex({180 + 40, 8 + 20}, grid(3), 2, 0), 2);
}

TEST(LibraryReorderMath, DisplaySequenceLeavesTheDraggedItemOutAndPlacesTheSlot) {
    using S = Seq;
    EXPECT_EQ(displaySequence(6, 1, 4),
              (std::vector<Seq>{S::item(0), S::item(2), S::item(3), S::slot(), S::item(4), S::item(5)}));
    EXPECT_EQ(displaySequence(6, 4, 1),
              (std::vector<Seq>{S::item(0), S::slot(), S::item(1), S::item(2), S::item(3), S::item(5)}));
    EXPECT_EQ(displaySequence(3, 0, 3), (std::vector<Seq>{S::item(1), S::item(2), S::slot()}));
    EXPECT_EQ(displaySequence(3, 0, -1), (std::vector<Seq>{S::item(1), S::item(2)}));
    // Just before and just after the dragged item are the same place.
    EXPECT_EQ(displaySequence(4, 1, 1), displaySequence(4, 1, 2));
}

TEST(LibraryReorderMath, OriginsCloseUpAroundTheSlot) {
    const FrameMap six = grid(6);
    // Item 1 dragged before item 4.
    EXPECT_EQ(layoutOrigin(2, six, 6, 1, 4), QPointF(94, 8));
    EXPECT_EQ(layoutOrigin(3, six, 6, 1, 4), QPointF(180, 8));
    EXPECT_EQ(slotOrigin(4, six, 6, 1), QPointF(8, 94));
    EXPECT_EQ(layoutOrigin(4, six, 6, 1, 4), QPointF(94, 94));
    EXPECT_EQ(layoutOrigin(5, six, 6, 1, 4), QPointF(180, 94));
    EXPECT_EQ(layoutOrigin(1, six, 6, 1, 4), QPointF(94, 8));  // its own
    // Item 4 dragged before item 1.
    EXPECT_EQ(slotOrigin(1, six, 6, 4), QPointF(94, 8));
    EXPECT_EQ(layoutOrigin(1, six, 6, 4, 1), QPointF(180, 8));
    EXPECT_EQ(layoutOrigin(2, six, 6, 4, 1), QPointF(8, 94));
    EXPECT_EQ(layoutOrigin(3, six, 6, 4, 1), QPointF(94, 94));
    EXPECT_EQ(layoutOrigin(5, six, 6, 4, 1), QPointF(180, 94));
    // After the last item.
    EXPECT_EQ(slotOrigin(6, six, 6, 1), QPointF(180, 94));
}

TEST(LibraryReorderMath, FallbacksWithoutMeasurements) {
    // No frames: one row from (0, 0), pitch 6 for the empty prototype.
    EXPECT_EQ(slotOrigin(3, {}, 5, 0), QPointF(12, 0));
    // No slot: the dragged item's own origin, or (0, 0).
    EXPECT_EQ(slotOrigin(-1, grid(6), 6, 4), QPointF(94, 94));
    EXPECT_EQ(slotOrigin(-1, {}, 6, 4), QPointF(0, 0));
    // An unmeasured item keeps (0, 0); the dragged one its own origin.
    FrameMap gap = grid(6);
    gap.erase(5);
    EXPECT_EQ(layoutOrigin(5, gap, 6, 1, 4), QPointF(0, 0));
    EXPECT_EQ(layoutOrigin(1, gap, 6, 1, 4), QPointF(94, 8));
    // A single item: position 0 is its own origin.
    EXPECT_EQ(slotOrigin(0, grid(1), 1, 0), QPointF(8, 8));
}

TEST(LibraryReorderMath, RowsMergeBelowOnePointAndOneColumnFallsBackToThePrototype) {
    // Tops 0.5 apart share a row: three columns, a second row at 94.
    FrameMap ragged = grid(6);
    ragged[1].moveTop(8.5);
    EXPECT_EQ(originForSlot(4, QRectF(0, 0, 80, 80), ragged, 6), QPointF(94, 94));
    // Tops 1 apart make a row of their own: two columns, rows 1 apart, and items 0 and 1 on
    // different rows give no column pitch.
    FrameMap split = grid(3);
    split[1].moveTop(9);
    EXPECT_EQ(originForSlot(1, QRectF(0, 0, 70, 70), split, 3), QPointF(84, 8));
    EXPECT_EQ(originForSlot(2, QRectF(0, 0, 70, 70), split, 3), QPointF(8, 9));
    // One column: item 1 on the next row, the column pitch from the prototype plays no part.
    FrameMap column;
    for (int i = 0; i < 3; ++i) column[i] = QRectF(8, 8 + 86 * i, 80, 80);
    EXPECT_EQ(originForSlot(2, QRectF(0, 0, 50, 50), column, 3), QPointF(8, 180));
    // One measured row: the row pitch is the prototype's height + 6.
    EXPECT_EQ(originForSlot(3, QRectF(0, 0, 80, 40), grid(3), 3), QPointF(8, 54));
}

TEST(LibraryReorderMath, ArrangementEqualsThePerCallFunctions) {
    std::mt19937 random(7);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int run = 0; run < 500; ++run) {
        const int count = pick(0, 14);
        const int columns = pick(1, 4);
        FrameMap frames;
        for (int i = 0; i < count + pick(0, 2); ++i) {
            if (pick(0, 5) == 0) continue;  // unmeasured
            const double side = pick(0, 3) == 0 ? 60 : 80;
            frames[i] = QRectF(10 + 86 * (i % columns), 86 * (i / columns) + pick(0, 1) * 0.4, side, side);
        }
        const int source = pick(-1, count);
        const int insert = pick(-1, count + 1);
        SCOPED_TRACE(::testing::Message() << "run " << run << " count " << count << " source " << source
                                          << " insert " << insert);
        const Arrangement all = arrangement(frames, count, source, insert);
        ASSERT_EQ(all.origins.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) EXPECT_EQ(all.origins[i], layoutOrigin(i, frames, count, source, insert));
        EXPECT_EQ(all.slot, slotOrigin(insert, frames, count, source));
    }
}

}  // namespace
}  // namespace corvinelle::views
