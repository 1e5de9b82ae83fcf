#include "engine/core/MemoryBudget.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace tessaline {
namespace {

// Waits (bounded) for a condition another thread makes true.
template <typename F>
bool eventually(F&& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

TEST(MemoryBudget, ARequestWaitsUntilItFitsAndAnOversizedOneRunsAlone) {
    MemoryBudget budget(100);
    std::atomic<int> stage{0};
    auto first = std::make_unique<MemoryBudget::Reservation>(budget.reserve(60));

    std::thread fitting([&] {
        auto r = budget.reserve(50);  // 60 + 50 > 100: waits for the first
        stage = 1;
        while (stage != 2) std::this_thread::yield();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stage, 0);
    first.reset();
    ASSERT_TRUE(eventually([&] { return stage == 1; }));
    EXPECT_EQ(budget.heldBytes(), 50u);

    std::thread oversized([&] {
        auto r = budget.reserve(500);  // more than the cap: waits until nothing is held
        stage = 3;
        while (stage != 4) std::this_thread::yield();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stage, 1);
    stage = 2;
    fitting.join();
    ASSERT_TRUE(eventually([&] { return stage == 3; }));
    EXPECT_EQ(budget.heldBytes(), 500u);

    // Behind the oversized one, even a small request waits: served in order of arrival.
    std::atomic<bool> small{false};
    std::thread later([&] {
        auto r = budget.reserve(1);
        small = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(small);
    stage = 4;
    oversized.join();
    later.join();
    EXPECT_TRUE(small);
    EXPECT_EQ(budget.heldBytes(), 0u);
}

}  // namespace
}  // namespace tessaline
