/*
 * Narrows a buffer to the whole 2 MiB pages inside it and advises the kernel on those alone.
 */
#include "app/platform/media/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace corvinelle::platform::media {

void adviseHugePages(void* data, std::size_t bytes) {
    if (bytes < kHugePagesFromBytes) return;
    constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // The start rounds up and the end down: 33 MiB beginning 1 MiB past a boundary leaves 16
    // pages.
    const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePageBytes - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace corvinelle::platform::media
