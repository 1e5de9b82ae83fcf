#pragma once

// How the process's heap is kept. glibc gives each thread that meets a busy heap a heap of its
// own, up to eight per core; an export runs a dozen encoder threads beside the composing
// workers, and each of their heaps keeps the frame-sized blocks it once held. Fewer heaps let
// those blocks be reused across threads: a whole 1080p export peaked about 150 MiB lower, at
// the same speed.
//
// The heaps are left in small pages. With transparent huge pages asked of glibc, the thread that
// carves fresh memory from a heap faults in a whole 2 MiB page while it holds that heap's lock;
// on virtual machines zeroing one took 4-7 ms, and a picture loading in the background then
// kept the main thread's next allocation waiting as long, mid-frame.
//
// Threads: call first thing in main, before any thread starts.

namespace corvinelle::platform::desktop::ProcessMemory {

inline constexpr int kMaxHeaps = 2;

// Limits the heaps to kMaxHeaps, unless MALLOC_ARENA_MAX in the environment already chose.
void limitHeaps();

// Hands the heaps' free pages back to the system. Blocks of many sizes come and go in the
// heaps over a long run (an export's stills, plates and canvases), and the pages between the
// blocks in use stay resident until handed back: without this a whole 1080p movie crept about
// 150 MiB higher the longer it ran. Pages handed back are faulted in again when reused, and
// each heap stays locked while its free pages are walked (3-30 ms for the preview's heaps), so
// every other thread's allocation waits meanwhile (a frame being shown too): call it seldom,
// after a batch rather than after each piece of work. Any thread.
void returnFreeMemory();

}  // namespace corvinelle::platform::desktop::ProcessMemory
