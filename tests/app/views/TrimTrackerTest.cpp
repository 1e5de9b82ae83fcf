/*
 * Checks how a pointer position picks a trim target and how that target becomes the session a drag
 * works from. targetAtX considers the columns that hold x and takes the one with the nearest
 * centre; session copies the start values and keeps the rate above zero, since drag distances are
 * divided by it.
 */
#include "app/views/timeline/TrimTracker.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/app/support/QtPrinters.h"

namespace corvinelle::views {
namespace {

TEST(TrimTracker, NearestColumnCentreWinsAndTheFirstOnATie) {
    // Two 8-pt columns overlapping by 2 pt, as on a narrow music cell: 0…8 and 6…14.
    const std::vector<TrimTarget> targets{
        {.clipId = "lead", .path = "p", .edge = TrimEdge::leading, .frame = QRectF(0, 0, 8, 1)},
        {.clipId = "trail", .path = "p", .edge = TrimEdge::trailing, .frame = QRectF(6, 0, 8, 1)}};
    // The centres are 4 and 10, so 7 is 3 away from both. The right end, 14, is already outside.
    const struct {
        double x;
        const char* id;
    } cases[] = {{1, "lead"}, {6.5, "lead"}, {7, "lead"}, {7.5, "trail"}, {13.9, "trail"}, {14, nullptr}, {-0.1, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const auto hit = TrimTracker::targetAtX(targets, c.x);
        ASSERT_EQ(hit.has_value(), c.id != nullptr);
        if (hit) EXPECT_EQ(hit->clipId, c.id);
    }
}

TEST(TrimTracker, SessionsTakeTheTargetsStartValuesAndAPositiveRate) {
    const TrimTarget target{.clipId = "id", .path = "/m/song.m4a", .edge = TrimEdge::trailing, .durationSecs = 4,
                            .inSecs = 1, .outSecs = 5, .sourceDurationSecs = 9, .isMusic = true, .frame = QRectF(3, 0, 8, 1)};
    EXPECT_EQ(TrimTracker::session(target, 25),
              (TrimSession{"id", "/m/song.m4a", TrimEdge::trailing, 4, 1, 5, 9, true, 25}));
    // NaN compares false with every number, so it could slip past a plain lower bound.
    for (double pps : {0.0, -3.0, std::nan("")}) EXPECT_EQ(TrimTracker::session(target, pps).pixelsPerSecond, 0.001);
}

}  // namespace
}  // namespace corvinelle::views
