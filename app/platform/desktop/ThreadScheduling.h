#pragma once

#include <chrono>

// How the scheduler treats a thread that must answer at once.
//
// Linux's fair scheduler (6.6 on) lets a running thread use up the slice it was granted before a
// thread that wakes beside it runs, unless the waking one asked for a shorter slice (6.12 on).
// The main thread, woken for a finished frame or for a heap lock a background decode had just
// let go, otherwise waited for the next tick (4 ms at 250 Hz) and more behind a lowered photo
// decode, and the preview stuttered while pictures loaded.
//
// Threads: changes the calling thread alone.

namespace corvinelle::platform::desktop::ThreadScheduling {

// Shorter than the base slice (about 3 ms on a machine of 8 cores), longer than most pieces of
// the main thread's work between waits.
inline constexpr std::chrono::microseconds kPromptSlice{500};

// Asks for kPromptSlice for the calling thread, keeping its policy and nice; the threads it
// starts afterwards take the ordinary slice again. Kernels without slice requests accept the
// request and ignore it. False when the system refuses, or when the thread runs under another
// policy than the normal one (batch, idle, real time), which is left as it is.
bool requestPromptWakeups();

}  // namespace corvinelle::platform::desktop::ThreadScheduling
