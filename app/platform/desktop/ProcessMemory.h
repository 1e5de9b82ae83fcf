#pragma once

// How the process's heap is kept. glibc gives each thread that meets a busy heap a heap of its
// own, up to eight per core; an export runs a dozen encoder threads beside the composing
// workers, and each of their heaps keeps the frame-sized blocks it once held. Fewer heaps let
// those blocks be reused across threads: a whole 1080p export peaked about 150 MiB lower, at
// the same speed.
//
// Threads: call first thing in main, before any thread starts.

namespace corvinelle::platform::desktop::ProcessMemory {

inline constexpr int kMaxHeaps = 2;

// Limits the heaps to kMaxHeaps, unless MALLOC_ARENA_MAX in the environment already chose.
void limitHeaps();

}  // namespace corvinelle::platform::desktop::ProcessMemory
