/*
 * Checks that a gate admits one holder at a time, in order of arrival, and what becomes of the
 * waiters on cancellation or when the gate is destroyed. The holder coroutines write to a shared
 * log, and the order of its entries is the evidence.
 */
#include "app/platform/async/Gate.h"

#include "app/platform/async/MainThreadWaits.h"
#include "app/platform/async/Task.h"
#include "tests/app/support/RunTask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvinelle::async {
namespace {

using namespace std::chrono_literals;
using testsupport::turnEventLoopUntil;
using Log = std::vector<std::string>;

// Enters, notes it, holds the gate over `turns` turns of the event loop, notes the end.
Task<void> holder(Gate& gate, Log& log, std::string name, int turns) {
    // The pass lives in the coroutine's frame, so the gate stays taken across the yields below and
    // is released after "out" is logged.
    const Gate::Pass pass = co_await gate.enter();
    log.push_back(name + " in");
    for (int i = 0; i < turns; ++i) co_await yieldToMain();
    log.push_back(name + " out");
}

TEST(Gate, AFreeGateLetsThroughAtOnceAndWaitersFollowInOrder) {
    Gate gate;
    Log log;
    spawn(holder(gate, log, "a", 3));
    EXPECT_EQ(log, Log{"a in"});  // no suspension on a free gate
    EXPECT_FALSE(gate.isFree());
    spawn(holder(gate, log, "b", 1));
    spawn(holder(gate, log, "c", 0));
    ASSERT_TRUE(turnEventLoopUntil([&] { return log.size() == 6; }));
    EXPECT_EQ(log, (Log{"a in", "a out", "b in", "b out", "c in", "c out"}));
    EXPECT_TRUE(gate.isFree());
}

TEST(Gate, ACancelledWaiterPassesItsTurnOn) {
    Gate gate;
    Log log;
    CancelToken cancelled;
    spawn(holder(gate, log, "a", 2));
    spawn(holder(gate, log, "b", 0), cancelled);
    spawn(holder(gate, log, "c", 0));
    // At this point a holds the gate and b waits ahead of c; b must drop out without logging and
    // without blocking c.
    cancelled.cancel();
    ASSERT_TRUE(turnEventLoopUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (Log{"a in", "a out", "c in", "c out"}));
    EXPECT_TRUE(gate.isFree());
}

TEST(Gate, WaitersOfAGateThatGoesAwayGoOn) {
    Log log;
    {
        Gate gate;
        spawn(holder(gate, log, "a", 2));
        spawn(holder(gate, log, "b", 0));
    }
    // The gate is gone while a still holds its pass, so b gets in before a is out, and a's pass
    // ends later without a gate.
    ASSERT_TRUE(turnEventLoopUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (Log{"a in", "b in", "b out", "a out"}));
}

}  // namespace
}  // namespace corvinelle::async
