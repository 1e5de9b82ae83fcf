#pragma once

// glibc returns freed memory at the top of its heap to the system once more than twice the
// largest recent block is free there. A look or frame that allocates several plate-sized
// buffers then faults every page of them in again on the next frame, and on a virtual machine a
// page fault costs about 12 microseconds: 6 MB of fresh pages took 17 ms here, against 0.1 ms
// once reused. A long-running renderer keeps that memory; benchmarks that measure compute say so
// first, the way the application's frame loops should.
#include <malloc.h>

#include <cstring>

namespace benchsupport {

inline void keepFreedMemory() {
    constexpr int kMmapThresholdBytes = 64 << 20;  // plate-sized blocks come from the heap
    constexpr int kTrimThresholdBytes = 512 << 20;
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}

// Keeps freed memory unless the command line holds --fault-pages (taken out of argv), which
// measures with glibc's default trimming instead: every run then faults its buffers in.
inline void keepFreedMemoryUnlessAsked(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fault-pages") != 0) continue;
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return;
    }
    keepFreedMemory();
}

}  // namespace benchsupport
