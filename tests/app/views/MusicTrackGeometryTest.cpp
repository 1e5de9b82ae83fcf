/*
 * Checks the music lane's arithmetic in both directions: track times become rectangles scaled to
 * the lane width, and a position is turned back into the track under it or the slot for a new
 * track. The slot then gives the x of the insert mark. All frames have y 0 and height 1.
 */
#include "app/views/timeline/MusicTrackGeometry.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/motion/TimelineMath.h"
#include "tests/app/views/LaneFixtures.h"

namespace corvinelle::views {
namespace {

using testing::song;
using testing::track;

TEST(MusicTrackGeometry, CrossfadedTracksOverlapAndTheLaterOneWins) {
    // 60 s and 40 s with the 3-s crossfade: 0-60 s and 57-97 s.
    const auto tracks = motion::TimelineMath::audioRanges({song(60), song(40)});
    const auto frames = musicTrackFrames(tracks, 100, 1000);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0], QRectF(0, 0, 600, 1));
    EXPECT_EQ(frames[1], QRectF(570, 0, 400, 1));

    // A frame holds its left edge but not its right: 570 + 400 = 970 already hits nothing. 580 and
    // 599.9 lie in both frames and give the later track.
    const struct {
        double x;
        std::optional<std::size_t> index;
    } cases[] = {{-0.1, std::nullopt}, {0, 0}, {569.9, 0}, {580, 1}, {599.9, 1}, {969.9, 1}, {970, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(musicTrackIndex(c.x, frames), c.index);
    }
}

TEST(MusicTrackGeometry, FramesStayVisibleButInsideTheLane) {
    // The minimum width applies before the cut at the lane's end: 990 to 1200 would be 210 wide
    // but keeps 10. The x is not clamped, so 1200 stays 1200 with no width.
    const struct {
        const char* name;
        double start, end, total;
        double x, width;
    } cases[] = {
        {"short track drawn 28 wide", 0, 1, 1000, 0, 28},
        {"10 pt before the end", 990, 1200, 1000, 990, 10},
        {"at the lane's end", 1000, 1010, 1000, 1000, 0},
        {"past the lane's end", 1200, 1300, 1000, 1200, 0},
        {"total 0 counts as 0.001 s", 0.0005, 0.0006, 0, 500, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = musicTrackFrames({track(c.start, c.end)}, c.total, 1000);
        ASSERT_EQ(frames.size(), 1U);
        EXPECT_NEAR(frames[0].x(), c.x, 1e-6);
        EXPECT_NEAR(frames[0].width(), c.width, 1e-6);
        // An empty frame must not be hit even at its own left edge.
        if (c.width == 0) {
            EXPECT_EQ(musicTrackIndex(frames[0].x(), frames), std::nullopt);
        }
    }
}

TEST(MusicTrackGeometry, InsertSlots) {
    const std::vector<QRectF> frames = {{0, 0, 100, 1}, {100, 0, 100, 1}, {200, 0, 100, 1}};  // centres 50, 150, 250
    // The slot is the number of centres at or left of the finger, so 49.9 gives 0 and 50 gives 1.
    const struct {
        double finger;
        std::size_t index;
    } cases[] = {{-10, 0}, {49.9, 0}, {50, 1}, {150, 2}, {249.9, 2}, {250, 3}, {1000, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finger);
        EXPECT_EQ(musicInsertIndex(c.finger, frames, 300), c.index);
    }
    EXPECT_EQ(musicInsertIndex(10, {}, 300), 0U);

    EXPECT_EQ(musicInsertX(1, frames, 400), 100);
    EXPECT_EQ(musicInsertX(3, frames, 400), 300);  // after the last track: its right end
    EXPECT_EQ(musicInsertX(3, frames, 250), 250);  // kept within the lane
    EXPECT_EQ(musicInsertX(0, {}, 400), 0);
}

}  // namespace
}  // namespace corvinelle::views
