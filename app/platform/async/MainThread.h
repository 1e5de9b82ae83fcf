#pragma once

// Hand-overs to the main thread (QCoreApplication's), on which every Task runs and resumes, and
// the runtime's part in the application's end.
//
// Threads: any thread may call, except where noted. Posted work runs in the main thread's event
// loop, in the order it was posted; work posted once the application's end has run never runs.
// Everything the poster wrote before posting is visible to the work.
//
// The application's end runs as the application object is destroyed, while it is still whole:
// from then on every await of a Task ends with Cancelled; pending QFuture awaits and sleeps are
// woken; the detached jobs still running are waited for (up to closingWaitLimit); and the work
// they and the woken awaits post runs there. So every chain unwinds and frees its frame, and no
// job posts to an application that is gone. A new application starts the runtime afresh.

#include <chrono>
#include <coroutine>
#include <functional>

#include "app/platform/async/CancelToken.h"

namespace corvinelle::async {

// How long the application's end waits for detached jobs to finish; a job still running then
// is left to end on its own, and its chain is never resumed.
inline constexpr std::chrono::seconds closingWaitLimit{30};

bool isMainThread();

// Runs `work` on a later turn of the main thread's event loop (a queued invokeMethod on qApp).
void postToMain(std::function<void()> work);

// Resumes `handle` on a later turn of the main thread's event loop.
void resumeOnMain(std::coroutine_handle<> handle);

// Whether the application's end has begun (and no new application has started since).
bool isClosing();

// Main thread. Cancelled as the application's end begins: waits register on it to be woken
// then. none() while no application runs.
CancelToken applicationLifetime();

// Around a job on a pool whose end posts to the main thread (runDetached's): started before the
// job is queued, ended after its last post. The application's end waits for the started ones.
void detachedJobStarted();
void detachedJobEnded();

// ThreadSanitizer annotations of a hand-over through a queue of the uninstrumented Qt (the thread
// pool's): handOver on the giving thread after its last write, takeOver on the taking thread
// before its first read of what was handed over. No-ops in other builds. Work posted to the main
// thread needs none: it passes through a queue of ours, under a mutex the checker sees.
void handOver(const void* address);
void takeOver(const void* address);

}  // namespace corvinelle::async
