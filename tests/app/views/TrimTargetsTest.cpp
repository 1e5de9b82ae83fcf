/*
 * Checks where the grab columns for trimming lie along the timeline lanes. For clips, trimTargets
 * walks the cell widths from left to right with a gap between them and lists two columns per cell,
 * trailing first; musicTrimTargets takes ready frames and serves the one selected track, leading
 * first. The order counts because TrimTracker gives a tie to the first in the list. Frames are in
 * points along x and run from 0 to 1 in y.
 */
#include "app/views/timeline/TrimTargets.h"

#include "app/views/timeline/TrimTracker.h"

#include <gtest/gtest.h>

#include "tests/app/support/QtPrinters.h"
#include "tests/app/views/LaneFixtures.h"

namespace corvinelle::views {
namespace {

using testing::range;

std::vector<motion::ClipRange> threeClips() {
    auto ranges = std::vector{range("a", 0, 3), range("b", 3, 6), range("c", 6, 9)};
    ranges[1].clip.trim_in_secs = 1.5;
    return ranges;
}

// The [leading x, width] of each target of one clip, trailing first.
std::vector<std::pair<double, double>> columnsOf(const std::vector<TrimTarget>& targets, const std::string& id) {
    std::vector<std::pair<double, double>> out;
    // The order of the targets is kept, so back() is the leading column, whose x is the left side
    // of the cell.
    for (const auto& t : targets)
        if (t.clipId == id) out.emplace_back(t.frame.x(), t.frame.width());
    return out;
}

// With a gap of 2, b starts at 12 + 2 = 14 and c at 14 + 12.5 + 2 = 28.5. A trailing column ends
// at the right side of its cell: 14 + 12.5 - 6 = 20.5 and 28.5 + 50 - 10 = 68.5. The 12-pt cell
// gets no columns but still takes its room.
TEST(TrimTargets, EdgeColumnsGrowWithTheCellAndListTheTrailingEdgeFirst) {
    const auto ranges = threeClips();
    const auto targets = trimTargets(ranges, {12, 12.5, 50}, 2, 10, std::nullopt, std::nullopt, 0);
    ASSERT_EQ(targets.size(), 4u);  // the 12-pt cell has none
    EXPECT_EQ(columnsOf(targets, "b"), (std::vector<std::pair<double, double>>{{20.5, 6}, {14, 6}}));
    EXPECT_EQ(columnsOf(targets, "c"), (std::vector<std::pair<double, double>>{{68.5, 10}, {28.5, 10}}));

    const TrimTarget& trailing = targets[0];
    EXPECT_EQ(trailing.edge, TrimEdge::trailing);
    EXPECT_EQ(targets[1].edge, TrimEdge::leading);
    EXPECT_EQ(trailing.path, ranges[1].clip.asset_path);
    EXPECT_EQ(trailing.durationSecs, ranges[1].clip.duration_secs);
    EXPECT_EQ(trailing.inSecs, 1.5);
    EXPECT_EQ(trailing.outSecs, 0);
    EXPECT_EQ(trailing.sourceDurationSecs, 0);
    EXPECT_FALSE(trailing.isMusic);
    EXPECT_EQ(trailing.frame.y(), 0);
    EXPECT_EQ(trailing.frame.height(), 1);
}

TEST(TrimTargets, NarrowCellsTakeTheirRoomOrNone) {
    const auto ranges = threeClips();
    // Below 1 pt: no room at all. From 1 to 12 pt: its width and the gap, no targets.
    EXPECT_EQ(columnsOf(trimTargets(ranges, {0.5, 5, 30}, 2, 10, std::nullopt, std::nullopt, 0), "c").back().first, 7);
    // The cell of 0.5 adds neither width nor gap, so c starts at 5 + 2 = 7 above and at 1 + 2 = 3
    // here.
    EXPECT_EQ(columnsOf(trimTargets(ranges, {0.5, 1, 30}, 2, 10, std::nullopt, std::nullopt, 0), "c").back().first, 3);
    // Widths shorter than the ranges: the rest are no cells.
    EXPECT_EQ(trimTargets(ranges, {30}, 2, 10, std::nullopt, std::nullopt, 0).size(), 2u);
}

TEST(TrimTargets, TheOpenSlotShiftsAndTheMovedCellLeavesItsPlace) {
    const auto ranges = threeClips();
    const std::vector<double> widths{30, 30, 30};
    const double plain = columnsOf(trimTargets(ranges, widths, 2, 10, std::nullopt, std::nullopt, 0), "c").back().first;
    EXPECT_EQ(plain, 64);
    // The slot of 72 opens before index 2 and brings a gap of its own: 72 + 2 = 74.
    EXPECT_EQ(columnsOf(trimTargets(ranges, widths, 2, 10, std::nullopt, 2, 72), "c").back().first, plain + 74);

    // The moved cell, index 1, gives up its width and its gap, so c starts at 30 + 2 = 32.
    const auto withoutSource = trimTargets(ranges, widths, 2, 10, 1, std::nullopt, 0);
    EXPECT_TRUE(columnsOf(withoutSource, "b").empty());
    EXPECT_EQ(columnsOf(withoutSource, "c").back().first, 32);
}

}  // namespace
}  // namespace corvinelle::views

namespace corvinelle::views {
namespace {

// The 14-pt cell gets 8-pt columns that overlap. Their centres are 4 and 10, so x 7 is a tie and
// goes to the leading edge, while 7.5 is nearer to 10. In the 100-pt cell the columns are 14 wide
// and the trailing one starts at 70 + 100 - 14 = 156.
TEST(MusicTrimTargets, OnlyTheOneSelectedTrackOffersEdgesLeadingFirst) {
    std::vector<bridge::AudioTrackRange> tracks{testing::track(0, 10), testing::track(7, 17), testing::track(14, 20)};
    const std::vector<QRectF> frames{{0, 0, 14, 1}, {70, 0, 100, 1}, {140, 0, 12, 1}};
    const QUuid narrow = tracks[0].id();
    const auto targets = musicTrimTargets(tracks, frames, 14, std::nullopt, narrow);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].edge, TrimEdge::leading);
    EXPECT_EQ(targets[0].frame, QRectF(0, 0, 8, 1));
    EXPECT_EQ(targets[1].frame, QRectF(6, 0, 8, 1));  // overlapping the leading column by 2
    EXPECT_EQ(TrimTracker::targetAtX(targets, 7)->edge, TrimEdge::leading);  // the midpoint
    EXPECT_EQ(TrimTracker::targetAtX(targets, 7.5)->edge, TrimEdge::trailing);
    // A music target carries the track's id as text, not its index, so it can be matched to the
    // track again through trackIdFromText.
    EXPECT_EQ(targets[0].clipId, trackIdText(narrow));
    EXPECT_TRUE(targets[0].isMusic);
    EXPECT_EQ(targets[0].sourceDurationSecs, tracks[0].item().duration);
    EXPECT_EQ(targets[0].outSecs, tracks[0].item().effectiveOutSecs());

    const auto wide = musicTrimTargets(tracks, frames, 14, std::nullopt, tracks[1].id());
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[1].frame, QRectF(156, 0, 14, 1));

    // No selected id (none or two selected), the track being moved, a 12-pt cell, or no frame.
    EXPECT_TRUE(musicTrimTargets(tracks, frames, 14, std::nullopt, std::nullopt).empty());
    EXPECT_TRUE(musicTrimTargets(tracks, frames, 14, 1, tracks[1].id()).empty());
    EXPECT_TRUE(musicTrimTargets(tracks, frames, 14, std::nullopt, tracks[2].id()).empty());
    // One frame for three tracks leaves index 1 without a frame, which must give no targets and
    // not a read past the end.
    EXPECT_TRUE(musicTrimTargets(tracks, {frames[0]}, 14, std::nullopt, tracks[1].id()).empty());
}

}  // namespace
}  // namespace corvinelle::views
