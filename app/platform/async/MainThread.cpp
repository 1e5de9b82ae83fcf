#include "app/platform/async/MainThread.h"

#include "app/platform/async/MainThreadQueue.h"

#include <QCoreApplication>
#include <QThread>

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

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void postToMain(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "corvinelle::async", "the runtime needs a QCoreApplication");
    if (!app) return;
    MainThreadQueue::instance(*app).post(std::move(work));
}

void resumeOnMain(std::coroutine_handle<> handle) {
    postToMain([handle] { handle.resume(); });
}

#if defined(CORVINELLE_TSAN)
void handOver(const void* address) { __tsan_release(const_cast<void*>(address)); }
void takeOver(const void* address) { __tsan_acquire(const_cast<void*>(address)); }
#else
void handOver(const void*) {}
void takeOver(const void*) {}
#endif

}  // namespace corvinelle::async

