#pragma once

// Holds the process to the CPU it runs on, before any thread starts, so that every thread it
// starts later inherits that. "One core" then means one core: Qt's raster engine hands parts of
// large transformed drawings to its own threads, whose work the calling thread's clock leaves out
// and which several cores would hide.

#include <sched.h>

#include <algorithm>
#include <cstdio>

namespace benchsupport {

inline void holdToOneCpu() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(0, sched_getcpu()), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) std::perror("sched_setaffinity");
}

}  // namespace benchsupport
