#include "app/platform/desktop/ThreadScheduling.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace corvinelle::platform::desktop::ThreadScheduling {

namespace {

// The kernel's struct sched_attr as first published; glibc has no wrapper for the calls.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;  // ns; for the normal policy, the slice asked for
    std::uint64_t deadline;
    std::uint64_t period;
};
static_assert(sizeof(SchedAttr) == 48);

// Threads started by this one come back to the default slice (and keep the nice they inherit).
constexpr std::uint64_t kResetOnFork = 0x01;

}  // namespace

bool requestPromptWakeups() {
    SchedAttr attr{};
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return false;
    if (attr.policy != SCHED_OTHER) return false;
    attr.size = sizeof attr;
    attr.flags = kResetOnFork;
    attr.runtime = static_cast<std::uint64_t>(std::chrono::nanoseconds(kPromptSlice).count());
    return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

}  // namespace corvinelle::platform::desktop::ThreadScheduling
