/*
 * Checks how a click position becomes a tap on a photo clip, on a music track or on a bare time.
 * Lane bands are tried by y and cells by x; a click that hits neither falls back to the time at
 * that x, limited to the timeline. Expected taps for that fallback are built with the same time
 * mapping, which the last test checks on its own.
 */
#include "app/views/timeline/TimelineTap.h"

#include <gtest/gtest.h>

#include <ostream>

#include "app/views/timeline/TimelineAxis.h"
#include "tests/app/views/LaneFixtures.h"

namespace corvinelle::views {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's own namespace
// and outside the unnamed one.
void PrintTo(const TimelineTap& tap, std::ostream* os) {
    // Indexed by the enum's value, so the order must match that of Target.
    static const char* const names[] = {"photoClip", "musicTrack", "time"};
    *os << names[static_cast<int>(tap.target)] << ' ' << tap.index << " @" << tap.seekSecs;
}

namespace {

using testing::rangesEndingAt;
using testing::track;
using Target = TimelineTap::Target;

constexpr double kGutter = 11;
constexpr double kTrackW = 500;
constexpr double kTotal = 12;

// x counts from the canvas edge, gutter included.
TimelineTap atTime(double x) { return {Target::time, 0, timeAt(x, kTrackW, kGutter, kTotal)}; }

TEST(TimelineTap, LanesTakeClicksOverTheirDrawnBands) {
    // Photo cells 206.67, 206.67 and 82.67 pt; tracks at 0-7 s (0...291.7 pt) and 5-12 s (208.3...500 pt).
    const auto ranges = rangesEndingAt({5, 10, 12});
    const std::vector<bridge::AudioTrackRange> tracks = {track(0, 7), track(5, 12)};
    // Pairs of rows straddle each band edge: the top row belongs to the lane and the bottom limit
    // does not, giving 42 to 114 for photos and 120 to 168 for music. A hit seeks to the start of
    // the clip or track, as in 5 s for the second clip.
    const struct {
        const char* name;
        double x, y;
        TimelineTap expected;
    } cases[] = {
        {"above the photo lane", 21, 41.9, atTime(21)},
        {"photo lane's top row", 21, 42, {Target::photoClip, 0, 0}},
        {"photo lane's bottom row", 11 + 310, 113.9, {Target::photoClip, 1, 5}},
        {"below the photo lane", 21, 114, atTime(21)},
        {"above the music lane", 21, 119.9, atTime(21)},
        {"music lane's top row", 21, 120, {Target::musicTrack, 0, 0}},
        {"overlap: the later track", 11 + 250, 167.9, {Target::musicTrack, 1, 5}},
        {"below the music lane", 21, 168, atTime(21)},
        {"in the gutter", 5, 60, {Target::time, 0, 0}},
        {"right of the last track", 11 + 501, 150, atTime(11 + 501)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifyTap({c.x, c.y}, kGutter, ranges, kTotal, kTrackW, tracks), c.expected);
    }
}

TEST(TimelineTap, PhotoCellsAreMeasuredWithTheMinimumWidth) {
    // Proportionally the first cell is 12.5 pt; raised it is 40, so 30 pt in is still the first clip.
    const auto ranges = rangesEndingAt({0.5, 10});
    // At 12.5 pt the first cell would end well before x 30, and the click would land on the second
    // clip.
    EXPECT_EQ(classifyTap({kGutter + 30, 60}, kGutter, ranges, 20, 502, {}), (TimelineTap{Target::photoClip, 0, 0}));
}

TEST(TimelineTap, LanesWithNothingUnderTheClickSeek) {
    // Six clips on a 1-pt track draw no cell; no music at all.
    const auto ranges = rangesEndingAt({1, 2, 3, 4, 5, 6});
    // Five 2 pt gaps alone exceed the 1 pt track. The click is halfway along it, hence 3 of 6 s.
    EXPECT_EQ(classifyTap({kGutter + 0.5, 60}, kGutter, ranges, 6, 1, {}), (TimelineTap{Target::time, 0, 3}));
    EXPECT_EQ(classifyTap({kGutter + 250, 150}, kGutter, rangesEndingAt({5, 10, 12}), kTotal, kTrackW, {}),
              atTime(kGutter + 250));
}

TEST(TimelineTap, PositionsMapToTimesWithinTheTrack) {
    const struct {
        double x, time;
    } cases[] = {{0, 0}, {kGutter, 0}, {kGutter + 250, 6}, {kGutter + 500, 12}, {2000, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(timeAt(c.x, kTrackW, kGutter, kTotal), c.time);
        // The overload without a gutter takes x from the track's start, so the same position must
        // give the same time.
        EXPECT_DOUBLE_EQ(timeAt(c.x - kGutter, kTrackW, kTotal), c.time);
    }
    EXPECT_DOUBLE_EQ(timeAt(kGutter + 5, 0.2, kGutter, kTotal), kTotal);  // a track below 1 pt counts as 1
}

}  // namespace
}  // namespace corvinelle::views
