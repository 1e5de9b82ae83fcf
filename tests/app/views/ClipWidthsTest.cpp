#include "app/views/timeline/ClipWidths.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>

#include "tests/app/views/LaneFixtures.h"

namespace corvinelle::views {
namespace {

using testing::deckCard;
using testing::range;
using testing::rangesEndingAt;

constexpr double kEps = 0.01;

void expectWidths(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], kEps) << "cell " << i;
}

// The drawn cells plus one gap between each pair of them.
double filled(const std::vector<double>& widths, double gap) {
    double sum = 0.0;
    int drawn = 0;
    for (double w : widths)
        if (w >= 1.0) sum += w, ++drawn;
    return sum + std::max(drawn - 1, 0) * gap;
}

TEST(ClipWidths, FollowEachClipsShareAndFillTheLane) {
    const struct {
        const char* name;
        std::vector<motion::ClipRange> ranges;
        double total, width;
        bool enforce;
        std::vector<double> expected;
        bool fills;
    } cases[] = {
        {"shares telescope to the lane", rangesEndingAt({5, 10, 12}), 12, 500, true, {206.67, 206.67, 82.67}, true},
        // Proportional 124, 124, 49.6: the time after the last clip falls to the last cell.
        {"slack goes to the last cell", rangesEndingAt({5, 10, 12}), 20, 500, true, {124, 124, 248}, true},
        // Raising the 10-pt cell to 40 does not fit, so no cell is raised.
        {"no raise without room", rangesEndingAt({1, 50}), 50, 502, true, {10, 490}, true},
        // Raised 40 + 1940.4 overshoots by 0.4, within the tolerance; the last cell gives it back.
        {"raise within the tolerance", rangesEndingAt({1, 50}), 50, 1982, true, {40, 1940}, true},
        {"no raise when not asked", rangesEndingAt({1, 50}), 50, 1982, false, {39.6, 1940.4}, true},
        // b ends before a: its share is 0.001 s, never negative, and it is not drawn.
        {"overlapped clip gets the share floor", {range("a", 0, 10), range("b", 2, 6)}, 10, 1002, false,
         {999.9, 0.1}, false},
        // Available width 10 - 5 × 2 is below 1 pt: 1/6 pt each, the minimum cannot fit, nothing drawn.
        {"too narrow to draw", rangesEndingAt({1, 2, 3, 4, 5, 6}), 6, 10, true,
         std::vector<double>(6, 1.0 / 6.0), false},
        {"total 0 counts as 0.001 s", {range("a", 0, 0.001)}, 0, 100, false, {100}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widths = clipWidths(c.ranges, c.total, c.width, 2, c.enforce);
        expectWidths(widths, c.expected);
        if (c.fills) {
            EXPECT_NEAR(filled(widths, 2), c.width, 1e-9);
        }
    }
    EXPECT_TRUE(clipWidths({}, 10, 500, 2, true).empty());
}

TEST(ClipWidths, DeckFollowersFoldIntoTheFirstCard) {
    // The last card ends a second later than the others here, to show that f's share runs from
    // the end of the range right before it, follower or not.
    const std::vector<motion::ClipRange> ranges = {
        range("a", 0, 5),           deckCard("d0", 3.92, 10, 0), deckCard("d1", 3.92, 10, 1),
        deckCard("d2", 3.92, 10, 2), deckCard("d3", 3.92, 11, 3), range("f", 10, 14),
        range("g", 13, 16)};
    const auto widths = clipWidths(ranges, 16, 500, 2, true);
    // Four drawn cells, three gaps: 494 pt shared 5 : 5 : 3 : 2 of 16 s; g takes the last 1 s.
    expectWidths(widths, {154.375, 154.375, 0, 0, 0, 92.625, 92.625});
    EXPECT_NEAR(filled(widths, 2), 500, 1e-9);
    // The followers take no gap: just past the deck's cell lies f.
    EXPECT_EQ(clipIndex(154.375 + 2 + 154.375 + 2.1, widths, 2), 5U);
}

TEST(ClipWidths, OnlyLaterCardsOfARealDeckAreFollowers) {
    const struct {
        const char* transition;
        std::int64_t count, index;
        bool follower;
    } cases[] = {{"deck_of_cards", 4, 1, true},  {"deck_of_cards", 4, 0, false},
                 {"deck_of_cards", 2, 1, false}, {"crossfade_depth", 4, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.transition) + " " + std::to_string(c.count) + "/" +
                     std::to_string(c.index));
        auto card = deckCard("x", 0, 1, c.index, c.count);
        card.clip.transition = c.transition;
        EXPECT_EQ(isCollapsedDeckFollower(card.clip), c.follower);
    }
}

TEST(ClipWidths, CellUnderAPosition) {
    const std::vector<double> three = {100, 100, 100};
    const struct {
        const char* name;
        std::vector<double> widths;
        double x;
        std::optional<std::size_t> index;
    } cases[] = {
        {"leading edge", three, 0, 0},
        {"gap after a cell picks it", three, 101, 0},
        {"next cell starts after the gap", three, 102, 1},
        {"right of the last cell", three, 400, 2},
        {"left of the lane", three, -0.1, std::nullopt},
        {"undrawn cells are skipped", {100, 0.5, 100}, 102, 2},
        {"nothing drawn picks nothing", {0.5, 0.5}, 0, std::nullopt},
        {"no cells", {}, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clipIndex(c.x, c.widths, 2), c.index);
    }
}

TEST(ClipWidths, ClickedClipSeeksToTheEndOfTheOneBefore) {
    const auto ranges = rangesEndingAt({5, 10, 12});  // 0-5, 4-10, 9-12
    const struct {
        std::size_t index;
        double total, seek;
    } cases[] = {
        {0, 12, 0}, {1, 12, 5}, {2, 12, 10},
        {2, 8, 8},        // kept within the running time
        {1, 0, 0.001},    // a running time of 0 counts as 0.001 s
        {3, 12, 0},       // outside the list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << " of total " << c.total);
        EXPECT_DOUBLE_EQ(exclusiveSeekTime(c.index, ranges, c.total), c.seek);
    }
    EXPECT_DOUBLE_EQ(exclusiveSeekTime(0, {range("a", 2, 6)}, 10), 2);  // the first clip's own start
}

}  // namespace
}  // namespace corvinelle::views
