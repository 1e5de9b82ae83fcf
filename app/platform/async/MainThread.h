#pragma once

// Hand-overs to the main thread (QCoreApplication's), on which every Task runs and resumes.
//
// Threads: any thread may call. Posted work runs in the main thread's event loop, in the order it
// was posted; work posted once the application object is gone never runs. Everything the poster
// wrote before posting is visible to the work.

#include <coroutine>
#include <functional>

namespace corvinelle::async {

bool isMainThread();

// Runs `work` on a later turn of the main thread's event loop (a queued invokeMethod on qApp).
void postToMain(std::function<void()> work);

// Resumes `handle` on a later turn of the main thread's event loop.
void resumeOnMain(std::coroutine_handle<> handle);

// ThreadSanitizer annotations of a hand-over through a queue of the uninstrumented Qt (the thread
// pool's): handOver on the giving thread after its last write, takeOver on the taking thread
// before its first read of what was handed over. No-ops in other builds. Work posted to the main
// thread needs none: it passes through a queue of ours, under a mutex the checker sees.
void handOver(const void* address);
void takeOver(const void* address);

}  // namespace corvinelle::async
