#include "app/motion/DeckTiming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace corvinelle::motion {
namespace {

TEST(DeckTiming, WindowIsTheNaturalLengthBetweenTheShortestCycleAndTheCap) {
    constexpr std::int64_t hugeStack = std::numeric_limits<std::int64_t>::max();
    const struct { std::int64_t stack; double still, window; } cases[] = {
        {4, 8, 16.28},
        {4, 20, 37.28},
        {4, 30, 37.28},   // still durations above 20 s count as 20
        {3, 1.5, 4.275},  // the cap (95 % of 3 × 1.5 s) wins over the shortest cycle (6.3 s)
        {3, 1, 4.275},    // still durations below 1.5 s count as 1.5
        {3, 2.5, 6.3},    // natural 5.56 s is raised to the shortest cycle
        // Stack counts outside 3...5 count as the nearest end.
        {0, 8, 12.78},
        {-2, 8, 12.78},
        {9, 8, 19.78},
        {hugeStack, 8, 19.78},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stack << " cards of " << c.still << " s");
        EXPECT_NEAR(deck::windowDuration(c.stack, c.still), c.window, 1e-9);
    }
    EXPECT_NEAR(deck::windowDuration(4), 16.28, 1e-9);  // default still duration 8 s
}

}  // namespace
}  // namespace corvinelle::motion
