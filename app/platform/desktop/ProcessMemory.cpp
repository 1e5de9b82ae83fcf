/*
 * Sets a process-wide cap on glibc's arenas, unless the environment variable exists, even empty,
 * and trims free pages on request.
 */
#include "app/platform/desktop/ProcessMemory.h"

#include <malloc.h>

#include <cstdlib>

namespace corvinelle::platform::desktop::ProcessMemory {

void limitHeaps() {
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
    mallopt(M_ARENA_MAX, kMaxHeaps);
}

void returnFreeMemory() { malloc_trim(0); }

}  // namespace corvinelle::platform::desktop::ProcessMemory
