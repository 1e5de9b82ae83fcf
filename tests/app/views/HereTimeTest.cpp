/*
 * Fixes the numeric rules for choosing a time inside a span, using tables of inputs and expected
 * results. hereTime tries the stamp, then the playhead, then a fixed point of the span;
 * isStartable, isEndable and nudge cover the room an edit needs; stampTime turns a pointer
 * position over cells into an optional time, the form hereTime takes as its stamp.
 */
#include "app/views/timeline/HereTime.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvinelle::views {
namespace {

constexpr double kEps = 1e-9;
constexpr auto none = std::nullopt;

// The fixed point lies 0.35 of the length into the span: 10 + 0.35 × 4 = 11.4, and for a span
// widened to 0.001 s, 10.00035. A playhead 0.05 s inside the end is used, one 0.04 s inside is
// not. A stamp 0.00005 s outside still counts and is clamped, one 0.001 s outside is dropped.
TEST(HereTime, StampThenPlayheadThenAFixedPoint) {
    const struct {
        const char* name;
        // m is the upper limit of the margin; a short span lowers it to 0.45 of its length, but
        // not below 0.2.
        double lower, upper, m;
        std::optional<double> stamp;
        double playhead, here;
    } cases[] = {
        // Margin min(2, 1.8): 1.2 s in leaves 2.8 s after, so a start edit applies there.
        {"stamp well inside", 10, 14, 2, 11.2, 0, 11.2},
        {"stamp just outside counts, clamped then nudged", 10, 14, 2, 9.99995, 0, 10.02},
        {"stamp further out: the playhead", 10, 14, 2, 9.999, 12, 12},
        {"playhead 0.05 s inside the end", 10, 14, 2, none, 13.95, 13.95},
        {"playhead too close to an end", 10, 14, 2, 14.001, 13.96, 11.4},
        {"playhead outside", 10, 14, 2, none, 20, 11.4},
        // Margin min(2, 0.45): both ends are nudged to the nearer applicable offset.
        {"span 1: near the start", 10, 11, 2, 10.01, 0, 10.02},
        {"span 1: near the end", 10, 11, 2, 10.99, 0, 10.98},
        // Margin 0.2; 0.3 > 0.24 still nudges, 0.2 <= 0.24 only clamps.
        {"span 0.3 nudges", 10, 10.3, 2, 10.01, 0, 10.02},
        {"span 0.2 only clamps", 10, 10.2, 2, 10.01, 0, 10.01},
        {"inverted span widens to 0.001 s", 10, 9, 2, none, 20, 10.00035},
        {"empty span widens to 0.001 s", 10, 10, 2, none, 20, 10.00035},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(hereTime(c.lower, c.upper, c.m, c.stamp, c.playhead), c.here, kEps);
    }
}

TEST(HereTime, EditsNeedRoomOnBothSides) {
    const struct {
        double off, len, m;
        bool startable, endable;
    } cases[] = {
        {0.02, 2.02, 2, true, false},
        {0.0199, 2.02, 2, false, false},
        {2.0, 2.02, 2, false, true},
        {2.0, 2.0199, 2, false, false},
        {1.9999995, 2.02, 2, false, true},  // the minimum side has a 0.000001-s slack
        {1, 4, 2, true, false},
        {2, 4, 2, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.off << " of " << c.len);
        EXPECT_EQ(isStartable(c.off, c.len, c.m), c.startable);
        EXPECT_EQ(isEndable(c.off, c.len, c.m), c.endable);
    }
    // In the middle of a 0.375-s span (margin 0.2) neither edit applies; the start side at 0.175
    // and the end side at 0.2 are equally near, and the start side wins.
    EXPECT_DOUBLE_EQ(nudge(0.1875, 0, 0.375, 2), 0.175);
}

// Time runs linearly across a cell: 112 is 12 of 40 points into the narrow one, so 10 + 0.3 × 4 =
// 11.2.
TEST(HereTime, StampFromTheNarrowestCellUnderThePointer) {
    const CellFrame wide{{0, 0, 200, 10}, 0, 20};
    const CellFrame narrow{{100, 0, 40, 10}, 10, 14};
    // As the narrowest cell under the pointer it is the one chosen, and being too thin it gives no
    // time; the wide cell beneath is not used in its place.
    const CellFrame sliver{{110, 0, 1, 10}, 50, 60};
    const CellFrame inverted{{300, 0, 40, 10}, 5, 4};
    const struct {
        const char* name;
        std::vector<CellFrame> cells;
        QPointF point;
        std::optional<double> time;
    } cases[] = {
        {"30 % across", {narrow}, {112, 5}, 11.2},
        {"left edge included", {narrow}, {100, 0}, 10},
        {"right edge excluded", {narrow}, {140, 5}, none},
        {"bottom edge excluded", {narrow}, {112, 10}, none},
        {"narrower wins, listed after", {wide, narrow}, {112, 5}, 11.2},
        {"narrower wins, listed before", {narrow, wide}, {112, 5}, 11.2},
        {"equal widths: the later", {narrow, CellFrame{{100, 0, 40, 10}, 30, 34}}, {112, 5}, 31.2},
        {"a 1-pt cell on top stamps nothing", {wide, sliver}, {110.5, 5}, none},
        {"inverted span counts 0.001 s", {inverted}, {320, 5}, 5.0005},
        {"no cell", {}, {0, 0}, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = stampTime(c.cells, c.point);
        // Must stop the test on a mismatch, because *c.time is read below whenever t is set.
        ASSERT_EQ(t.has_value(), c.time.has_value());
        if (t) {
            EXPECT_NEAR(*t, *c.time, kEps);
        }
    }
}

}  // namespace
}  // namespace corvinelle::views
