#pragma once

// How the process's heap is kept. glibc gives each thread that meets a busy heap a heap of its
// own, up to eight per core; an export runs a dozen encoder threads beside the composing
// workers, and each of their heaps keeps the frame-sized blocks it once held. Fewer heaps let
// those blocks be reused across threads: a whole 1080p export peaked about 150 MiB lower, at
// the same speed.
//
// The heaps are also backed by huge pages where the kernel gives them on request. The preview
// and the export fill fresh megabytes every frame while their caches grow; on virtual machines
// a first touch of a 4 KiB page can cost over 10 us, so a 1.5 MB plate took 4-6 ms in page
// faults alone, against well under a millisecond in 2 MiB pages.
//
// Threads: call first thing in main, before any thread starts.

#include <optional>
#include <string>

namespace corvinelle::platform::desktop::ProcessMemory {

inline constexpr int kMaxHeaps = 2;
// The glibc tunable that has malloc ask for transparent huge pages on its heaps.
inline constexpr const char* kHugePagesTunable = "glibc.malloc.hugetlb=1";

// Limits the heaps to kMaxHeaps, unless MALLOC_ARENA_MAX in the environment already chose.
void limitHeaps();

// glibc reads its tunables only as a program starts, so this starts the program again, with
// the same arguments, with kHugePagesTunable added to GLIBC_TUNABLES. It returns when there is
// nothing to do: the kernel gives huge pages only on request and not always (where it gives
// them always, the heaps have them already), GLIBC_TUNABLES already chooses
// glibc.malloc.hugetlb (the second start, or the user's choice), or the restart failed. In the
// second start it takes its own addition back out of the environment, so programs started
// from here run with the environment the user gave.
void useHugePages(char* argv[]);

// Hands the heaps' free pages back to the system. Blocks of many sizes come and go in the
// heaps over a long run (an export's stills, plates and canvases), and the pages between the
// blocks in use stay resident until handed back: without this a whole 1080p movie crept about
// 150 MiB higher the longer it ran. Pages handed back are faulted in again when reused, and
// each heap stays locked while its free pages are walked (3-30 ms for the preview's heaps), so
// every other thread's allocation waits meanwhile (a frame being shown too): call it seldom,
// after a batch rather than after each piece of work. Any thread.
void returnFreeMemory();

// GLIBC_TUNABLES with the huge-page tunable added: empty when `current` already chooses
// glibc.malloc.hugetlb. And the value to restore from one that carries the addition: nullopt
// when there is none to take out, "" when nothing else remains.
std::string withHugePages(const char* current);
std::optional<std::string> withoutHugePages(const char* current);

}  // namespace corvinelle::platform::desktop::ProcessMemory
