#include "app/platform/async/MainThread.h"

#include "app/platform/async/MainThreadQueue.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <atomic>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define CORVINELLE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVINELLE_TSAN 1
#endif
#endif

#if defined(CORVINELLE_TSAN)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace corvinelle::async {
namespace {

std::atomic<bool> closing{false};
CancelToken lifetime = CancelToken::none();  // main thread only

void endApplication() {
    closing.store(true, std::memory_order_release);
    std::exchange(lifetime, CancelToken::none()).cancel();  // on the main thread: wakes at once
    MainThreadQueue* queue = MainThreadQueue::current();
    if (queue && !queue->settleAndClose(std::chrono::steady_clock::now() + closingWaitLimit))
        qWarning("Background jobs were still running as the application ended");
}

// Runs as each application object is made, on its thread, before any other thread can post.
void startApplication() {
    MainThreadQueue::open(*QCoreApplication::instance());
    closing.store(false, std::memory_order_release);
    lifetime = CancelToken();
    // Post routines run first thing in the application's destructor, while it is still whole.
    qAddPostRoutine(endApplication);
}
Q_COREAPP_STARTUP_FUNCTION(startApplication)

}  // namespace

bool isMainThread() {
    const MainThreadQueue* queue = MainThreadQueue::current();
    return queue && queue->isMainThread();
}

void postToMain(std::function<void()> work) {
    MainThreadQueue* queue = MainThreadQueue::current();
    Q_ASSERT_X(queue, "corvinelle::async", "the runtime needs a QCoreApplication");
    if (queue) queue->post(std::move(work));  // dropped once the application has ended
}

void resumeOnMain(std::coroutine_handle<> handle) {
    postToMain([handle] { handle.resume(); });
}

bool isClosing() { return closing.load(std::memory_order_acquire); }

CancelToken applicationLifetime() { return lifetime; }

void detachedJobStarted() {
    if (MainThreadQueue* queue = MainThreadQueue::current()) queue->jobStarted();
}

void detachedJobEnded() {
    if (MainThreadQueue* queue = MainThreadQueue::current()) queue->jobEnded();
}

#if defined(CORVINELLE_TSAN)
void handOver(const void* address) { __tsan_release(const_cast<void*>(address)); }
void takeOver(const void* address) { __tsan_acquire(const_cast<void*>(address)); }
#else
void handOver(const void*) {}
void takeOver(const void*) {}
#endif

}  // namespace corvinelle::async
