/*
 * Checks the arithmetic behind dragging clips in the photo lane, without a window: how wide the
 * drop slot is, where cells sit while it is open, which slot a pointer is over and where the clip
 * lands. Widths run parallel to the clip ranges, one per clip, and cells stand 2 apart. An insert
 * index counts positions in the row with the dragged clip still in it, so two indexes mean its own
 * place. A deck shares one cell, with its followers at width zero.
 */
#include <gtest/gtest.h>

#include "app/looks/TitleSlide.h"
#include "app/views/timeline/ClipReorder.h"
#include "app/views/timeline/PhotoLaneLayout.h"
#include "tests/app/views/LaneFixtures.h"

namespace corvinelle::views {
namespace {

using testing::deckCard;
using testing::range;
namespace L = PhotoLaneLayout;

std::vector<motion::ClipRange> clips(std::size_t n) {
    std::vector<motion::ClipRange> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(range("c" + std::to_string(i), double(i), double(i + 1)));
    return out;
}

TEST(PhotoLaneLayout, SlotWidthIsTheSourceElseTheUpperMedianElseTheDefault) {
    const auto three = clips(3);
    // Sorted, the widths are 60, 80, 100, and index 3 / 2 = 1 gives 80. With two widths index 1 is
    // the larger one, 100.
    EXPECT_DOUBLE_EQ(L::slotWidth(std::nullopt, three, {100, 60, 80}), 80);
    EXPECT_DOUBLE_EQ(L::slotWidth(std::nullopt, clips(2), {100, 60}), 100);
    EXPECT_DOUBLE_EQ(L::slotWidth(1, three, {100, 60, 80}), 60);
    EXPECT_DOUBLE_EQ(L::slotWidth(std::nullopt, {}, {}), 72);

    // A deck's followers count with their zero widths; the title does not count at all.
    std::vector<motion::ClipRange> deck{deckCard("d0", 0, 1, 0), deckCard("d1", 1, 2, 1), deckCard("d2", 2, 3, 2),
                                        deckCard("d3", 3, 4, 3), range("a", 4, 5), range("b", 5, 6), range("c", 6, 7)};
    // Sorted: 0, 0, 0, 60, 80, 90, 100, so the middle one is 60. Without the zeros the upper
    // median would be 90.
    EXPECT_DOUBLE_EQ(L::slotWidth(std::nullopt, deck, {100, 0, 0, 0, 60, 80, 90}), 60);
    auto titled = clips(3);
    titled[0].clip.asset_path = std::string(looks::TitleSlide::assetPath);
    // Leaving out the title's 10 leaves 60 and 80, whose upper median is 80; counting it would
    // give 60.
    EXPECT_DOUBLE_EQ(L::slotWidth(std::nullopt, titled, {10, 60, 80}), 80);
}

TEST(PhotoLaneLayout, FrameOpensTheSlotAndShiftsOnlyTheCellsAfterIt) {
    const auto ranges = clips(5);
    // With the gap of 2 the cells rest at 0, 102, 204, 266 and 368, and the row ends at 468.
    const std::vector<double> widths{100, 100, 60, 100, 100};
    const auto frame = [&](std::optional<std::size_t> dragged, std::optional<std::size_t> insert) {
        return L::frame({.ranges = &ranges,
                         .widths = widths,
                         .draggedIndex = dragged,
                         .source = dragged,
                         .dropInsertIndex = insert,
                         .slotWidth = L::slotWidth(dragged, ranges, widths),
                         .dragTranslation = -30});
    };
    const auto xs = [](const L::Frame& f) {
        std::vector<std::pair<std::size_t, double>> out;
        for (const auto& c : f.cells) out.emplace_back(c.index, c.x);
        return out;
    };
    using Xs = std::vector<std::pair<std::size_t, double>>;
    // The slot in the dragged cell's own place (2 or 3): nothing moves.
    for (std::size_t insert : {2u, 3u}) {
        // The dragged cell is missing from the row, and a slot of its own width, 60, fills the
        // hole at 204. The floating copy is placed from the cell's resting x plus the drag
        // distance, here 174.
        const auto f = frame(2, insert);
        EXPECT_EQ(xs(f), (Xs{{0, 0}, {1, 102}, {3, 266}, {4, 368}}));
        EXPECT_EQ(f.slot, QRectF(204, 0, 60, 1));
        ASSERT_TRUE(f.floating);
        EXPECT_DOUBLE_EQ(f.floating->x, 204 - 30);
        EXPECT_EQ(f.floating->z, 60);
    }
    // Slot 0: the first two cells shift by slot + gap, the later ones stay.
    const auto first = frame(2, 0);
    // Taking out cell 2 pulls the later cells back by 62 and the slot pushes them on by 62, so
    // only cells 0 and 1 end up moved.
    EXPECT_EQ(xs(first), (Xs{{0, 62}, {1, 164}, {3, 266}, {4, 368}}));
    EXPECT_EQ(first.slot, QRectF(0, 0, 60, 1));
    // A drop at the count (no source): after the last cell, nothing moves.
    const auto end = L::frame({.ranges = &ranges, .widths = widths, .dropInsertIndex = 5, .slotWidth = 72});
    EXPECT_EQ(xs(end), (Xs{{0, 0}, {1, 102}, {2, 204}, {3, 266}, {4, 368}}));
    // The slot begins one gap after the row's end: 468 + 2 = 470.
    EXPECT_EQ(end.slot, QRectF(470, 0, 72, 1));
    EXPECT_FALSE(end.floating);
    // The trimmed cell is drawn last, over its neighbours.
    const auto trimmed = L::frame({.ranges = &ranges, .widths = widths, .trimClipId = "c1"});
    EXPECT_EQ(trimmed.cells.back(), (L::CellPlacement{1, 102, 100, 10}));
}

// Each drawn cell sits where the per-index leading functions put it, to the last bit, with
// fractional widths, cells too narrow to draw, a collapsed deck and an open slot.
TEST(PhotoLaneLayout, FrameCellsSitAtTheirLeadingX) {
    std::vector<motion::ClipRange> ranges{range("a", 0, 1),        deckCard("d0", 1, 2, 0), deckCard("d1", 2, 3, 1),
                                          deckCard("d2", 3, 4, 2), range("b", 4, 5),        range("c", 5, 6),
                                          range("d", 6, 7),        range("e", 7, 8)};
    // Indexes 2 and 3 are deck followers and index 4, at 0.6, is too narrow to draw, which leaves
    // cells 0, 1, 5, 6 and 7.
    const std::vector<double> widths{13.37, 40.1, 0, 0, 0.6, 11.898, 7.25, 19.03};
    // The cases cover no slot, a slot without a source, a source moved to either end, and a source
    // dropped on both indexes of its own place (5 to 6, 6 to 6).
    const struct { std::optional<std::size_t> source, insert; } cases[] = {
        {std::nullopt, std::nullopt}, {std::nullopt, 3}, {5, 0}, {5, 6}, {6, 6}, {1, 8}, {std::nullopt, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.source.value_or(99) << " " << c.insert.value_or(99));
        const auto f = L::frame({.ranges = &ranges, .widths = widths, .source = c.source, .dropInsertIndex = c.insert,
                                 .slotWidth = 33.3});
        const auto visual = L::visualInsertIndex(c.insert, c.source);
        std::vector<std::size_t> shown;
        for (const auto& cell : f.cells) {
            shown.push_back(cell.index);
            const double x = visual ? L::layoutLeadingX(cell.index, widths, 2, c.source, visual, 33.3)
                                    : L::clipLeadingX(cell.index, widths, 2);
            // The comparison is exact, so a change in the order in which widths and gaps are added
            // can fail here through rounding alone.
            EXPECT_EQ(cell.x, x) << cell.index;
        }
        std::vector<std::size_t> expected;
        for (std::size_t k : {0u, 1u, 5u, 6u, 7u}) {
            // The source leaves the row only while a slot is open. An empty source equals no
            // index, so nothing is dropped then.
            if (!(visual && c.source == k)) expected.push_back(k);
        }
        EXPECT_EQ(shown, expected);
    }
}

TEST(ClipReorder, InsertSlotUnderThePointer) {
    const std::vector<double> three{100, 100, 100};
    // The centres are at 50, 152 and 254, and reaching a centre is enough to pass it: 151 gives
    // slot 1, 152 gives slot 2. Positions outside the row go to the first or last slot.
    const struct { double x; std::size_t slot; } cases[] = {{49, 0}, {50, 1}, {151, 1}, {152, 2}, {400, 3}, {-20, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(ClipReorder::insertIndexAtX(c.x, three, 2, 0), c.slot);
    }
    // 130 is past the first cell and the sliver after it but short of the last cell's centre, so
    // the slot comes after the sliver.
    EXPECT_EQ(ClipReorder::insertIndexAtX(130, {100, 0.5, 100}, 2, 0), 2u);
    // The last argument is the lowest slot allowed. It comes back as it is for an empty row, but 5
    // is cut to 3 when there are three cells, and 1 lifts what would be slot 0.
    EXPECT_EQ(ClipReorder::insertIndexAtX(0, {}, 2, 1), 1u);
    EXPECT_EQ(ClipReorder::insertIndexAtX(0, three, 2, 5), 3u);
    EXPECT_EQ(ClipReorder::insertIndexAtX(0, three, 2, 1), 1u);
    // The dragged cell's centre moved 110 pt right passes the next centre.
    EXPECT_EQ(ClipReorder::insertIndex(0, 110, three, 2, 0), 2u);
    // The centre at 254 moves to 49, just short of the first centre at 50, so the clip goes to the
    // front.
    EXPECT_EQ(ClipReorder::insertIndex(2, -205, three, 2, 0), 0u);
}

TEST(ClipReorder, DestinationOfASlot) {
    // Slots count the clip in its old place, so a move to the right lands one lower once it is
    // taken out: 2 to slot 5 ends at 4. A move to the left keeps the slot's number. Slots 2 and 3
    // both leave clip 2 where it is, which gives no destination.
    const struct { std::size_t from, slot; std::optional<std::size_t> to; } cases[] = {
        {2, 2, std::nullopt}, {2, 3, std::nullopt}, {2, 5, 4}, {4, 1, 1}, {0, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.from) + "→" + ::testing::PrintToString(c.slot));
        EXPECT_EQ(ClipReorder::reorderDestination(c.from, c.slot), c.to);
    }
}

TEST(PhotoLaneLayout, DeckPathsInStackOrderFromAnyMember) {
    std::vector<motion::ClipRange> ranges{range("a", 0, 1)};
    // Stack indexes out of order on the timeline.
    for (std::int64_t i : {0, 2, 1, 3}) ranges.push_back(deckCard("d" + std::to_string(i), 1, 2, i));
    ranges.push_back(range("z", 5, 6));
    const std::vector<std::string> four{"/p/d0.jpg", "/p/d1.jpg", "/p/d2.jpg", "/p/d3.jpg"};
    for (std::size_t k = 1; k <= 4; ++k) EXPECT_EQ(L::deckThumbPaths(k, ranges), four) << k;
    // A plain clip and an index past the end both give an empty list.
    EXPECT_TRUE(L::deckThumbPaths(0, ranges).empty());
    EXPECT_TRUE(L::deckThumbPaths(9, ranges).empty());

    std::vector<motion::ClipRange> eight;
    for (std::int64_t i = 0; i < 8; ++i) eight.push_back(deckCard("e" + std::to_string(i), 0, 1, i, 8));
    // The list stops at five paths, however the eight members are ordered.
    EXPECT_EQ(L::deckThumbPaths(0, eight).size(), 5u);
}

TEST(PhotoLaneLayout, LibrarySourceComparesNormalForms) {
    const auto ranges = clips(3);
    const auto lower = [](const std::string& p) {
        std::string out = p;
        // The cast matters because std::tolower is undefined for negative values, which a plain
        // char can hold.
        for (auto& ch : out) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return out;
    };
    // The path differs from that of clip 1 only in case, so it matches through the function passed
    // in. Without a path there is no source at all.
    EXPECT_EQ(L::librarySourceIndex(ranges, std::string("/P/C1.JPG"), lower), 1u);
    EXPECT_EQ(L::librarySourceIndex(ranges, std::string("/p/other.jpg"), lower), std::nullopt);
    EXPECT_EQ(L::librarySourceIndex(ranges, std::nullopt, lower), std::nullopt);
}

}  // namespace
}  // namespace corvinelle::views
