#pragma once

#include <cstddef>

namespace corvinelle::platform::media {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with transparent huge
// pages, before they are first touched. Filling tens of megabytes of fresh memory (a song, a
// show's music) costs one page fault per 4 KiB otherwise, and a fault is far dearer than the
// write it makes room for, most of all on virtual machines. Only a hint: where huge pages are
// off, or the span holds no whole one, nothing changes. Any thread.
void adviseHugePages(void* data, std::size_t bytes);

}  // namespace corvinelle::platform::media
