#include "app/views/LibraryGridGeometry.h"

#include <gtest/gtest.h>

#include "tests/app/support/QtPrinters.h"

namespace corvinelle::views {
namespace {

using namespace LibraryGridGeometry;

FrameMap twoCells() { return {{0, QRectF(0, 0, 80, 80)}, {1, QRectF(86, 0, 80, 80)}}; }

TEST(LibraryGridGeometry, CellIndexTakesMinEdgesAndOtherwiseTheNearestCentre) {
    const FrameMap frames = twoCells();
    EXPECT_EQ(cellIndex({0, 0}, frames), 0);     // min edges inside
    EXPECT_EQ(cellIndex({86, 40}, frames), 1);   // item 1's min edge
    EXPECT_EQ(cellIndex({80, 40}, frames), 0);   // item 0's max edge: outside, but nearest
    EXPECT_EQ(cellIndex({84, 40}, frames), 1);   // gap, nearer item 1's centre
    EXPECT_EQ(cellIndex({82, 40}, frames), 0);
    EXPECT_EQ(cellIndex({500, 500}, frames), 1);
    EXPECT_EQ(cellIndex({10, 10}, {}), std::nullopt);
}

TEST(LibraryGridGeometry, GridContainsSixteenOutsideTheUnionOfLiveItems) {
    const FrameMap frames = twoCells();
    const struct {
        QPointF p;
        bool inside;
    } cases[] = {
        {{-15, 40}, true}, {{-17, 40}, false}, {{-16, 40}, true},    // the left edge is a min edge
        {{166 + 15, 40}, true}, {{166 + 16, 40}, false},             // the right edge is a max edge
        {{40, 80 + 15.9}, true}, {{40, 80 + 16}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p.x() << "," << c.p.y());
        EXPECT_EQ(gridContains(c.p, frames, 2), c.inside);
    }
    EXPECT_FALSE(gridContains({40, 40}, frames, 0));
    EXPECT_FALSE(gridContains({40, 40}, {}, 3));
    // Only items below the count make the union.
    EXPECT_FALSE(gridContains({166 + 10, 40}, frames, 1));
}

TEST(LibraryGridGeometry, ContentSizeSnapshotAndMerge) {
    EXPECT_EQ(gridContentSize(twoCells(), 2), QSizeF(166, 80));
    EXPECT_EQ(gridContentSize(twoCells(), 1), QSizeF(80, 80));
    EXPECT_EQ(gridContentSize({}, 2), QSizeF(0, 0));
    // A union away from the origin counts from 0 (its far corner) unless it is larger.
    EXPECT_EQ(gridContentSize({{0, QRectF(-50, -50, 20, 20)}}, 1), QSizeF(20, 20));

    FrameMap live = twoCells();
    live[5] = QRectF(0, 300, 80, 80);
    EXPECT_EQ(framesSnapshot(live, 2), twoCells());
    EXPECT_EQ(framesSnapshot(live, 0), live);  // nothing in range: live itself
    const FrameMap only5{{5, live[5]}};
    EXPECT_EQ(framesSnapshot(only5, 2), only5);

    const FrameMap later{{1, QRectF(1, 1, 1, 1)}, {2, QRectF(2, 2, 2, 2)}};
    const FrameMap merged = mergedFrames({&live, &later});
    EXPECT_EQ(merged.at(0), live.at(0));
    EXPECT_EQ(merged.at(1), QRectF(1, 1, 1, 1));
    EXPECT_EQ(merged.size(), 4u);
}

TEST(LibraryGridGeometry, AdaptiveColumnsFitSeventyTwoToNinetySixAndCentreWhenCapped) {
    const struct {
        double viewport;
        int columns;
        double side, x0;
    } cases[] = {
        {180, 2, 77, 0},   // W 160
        {260, 3, 76, 0},   // W 240
        {80, 1, 60, 0},    // too narrow for 72: one column of what there is
        {240, 2, 96, 11},  // W 220: 2 × 96 + 6 = 198, centred
        {140, 1, 96, 12},  // W 120
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewport);
        const Layout l = layout(c.viewport);
        EXPECT_EQ(l.columns, c.columns);
        EXPECT_DOUBLE_EQ(l.side, c.side);
        EXPECT_DOUBLE_EQ(l.x0, c.x0);
    }
    const Layout l = layout(260);
    EXPECT_EQ(l.cellFrame(4), QRectF(82, 82, 76, 76));
    EXPECT_DOUBLE_EQ(l.contentHeight(4), 76 * 2 + 6 + bottomMargin);
    EXPECT_DOUBLE_EQ(l.contentHeight(0), 0);
    EXPECT_EQ(cellFrames(l, 4).size(), 4u);
}

TEST(LibraryGridGeometry, SourceIndexMatchesTheFirstItemWithTheKey) {
    const std::vector<LibraryItem> items = {{"/a.jpg", "c0", "/a.jpg"}, {"/./b.jpg", "c1", "/b.jpg"}};
    EXPECT_EQ(sourceIndex(items, std::string("/b.jpg")), 1);
    EXPECT_EQ(sourceIndex(items, std::string("/c.jpg")), std::nullopt);
    EXPECT_EQ(sourceIndex(items, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace corvinelle::views
