#pragma once

#include <cstddef>

namespace corvinelle::platform::media {

// Below this a buffer may come from one of glibc's heaps (it maps blocks of 32 MiB and more on
// their own). Huge pages there would outlive the buffer: whoever later carves fresh memory from
// that part of the heap would fault in 2 MiB at a time while holding the heap's lock, which the
// heaps are kept in small pages to avoid.
inline constexpr std::size_t kHugePagesFromBytes = std::size_t{32} << 20;

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with transparent huge
// pages, before they are first touched, when the buffer is at least kHugePagesFromBytes long.
// Filling tens of megabytes of fresh memory (a song, a show's music) costs one page fault per
// 4 KiB otherwise, and a fault is far dearer than the write it makes room for, most of all on
// virtual machines. Only a hint: where huge pages are off nothing changes. Any thread.
void adviseHugePages(void* data, std::size_t bytes);

}  // namespace corvinelle::platform::media
