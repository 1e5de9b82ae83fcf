/*
 * Checks that a thread can ask for prompt wake-ups without changing its nice value, without
 * handing the request to threads it starts, and without touching a policy other than the normal
 * one. The results are read back with the sched_getattr system call.
 */
#include "app/platform/desktop/ThreadScheduling.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace corvinelle::platform::desktop {
namespace {

// Read straight from the kernel, independently of the code under test.
struct Attr {
    // The order and widths must match the kernel's sched_attr structure: these fields fill 48
    // bytes without padding.
    std::uint32_t size, policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime, deadline, period;
};

Attr current() {
    Attr a{};
    EXPECT_EQ(::syscall(SYS_sched_getattr, 0, &a, sizeof a, 0), 0);
    return a;
}

// On Linux the nice value belongs to a thread, so the thread id is passed to change this one
// alone.
void setNice(int nice) { ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice), 0); }

// Each case runs on a thread of its own: the test runner's thread keeps its scheduling.
template <class Fn>
void onThread(Fn fn) {
    std::thread(fn).join();
}

TEST(ThreadScheduling, ShortSliceKeepsNiceAndIsNotPassedOn) {
    onThread([] {
        setNice(7);
        const Attr before = current();
        ASSERT_TRUE(ThreadScheduling::requestPromptWakeups());
        const Attr after = current();
        EXPECT_EQ(after.policy, static_cast<std::uint32_t>(SCHED_OTHER));
        EXPECT_EQ(after.nice, 7);
        if (before.runtime == 0) GTEST_SKIP() << "this kernel takes no slice requests";
        EXPECT_EQ(after.runtime, std::uint64_t(std::chrono::nanoseconds(ThreadScheduling::kPromptSlice).count()));
        onThread([&] {
            const Attr child = current();
            // Started after the request, this thread must have the earlier slice but still inherit
            // the nice value of 7.
            EXPECT_EQ(child.runtime, before.runtime);
            EXPECT_EQ(child.nice, 7);
        });
    });
}

TEST(ThreadScheduling, OtherPoliciesAreLeftAlone) {
    onThread([] {
        const sched_param param{};
        ASSERT_EQ(::sched_setscheduler(0, SCHED_BATCH, &param), 0);
        EXPECT_FALSE(ThreadScheduling::requestPromptWakeups());
        EXPECT_EQ(current().policy, static_cast<std::uint32_t>(SCHED_BATCH));
    });
}

}  // namespace
}  // namespace corvinelle::platform::desktop
