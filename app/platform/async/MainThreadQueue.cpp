#include "app/platform/async/MainThreadQueue.h"

#include <utility>

namespace corvinelle::async {

MainThreadQueue& MainThreadQueue::instance(QCoreApplication& app) {
    // Never destroyed: a pool thread may still post while the process exits.
    static auto* queue = new MainThreadQueue(app);
    return *queue;
}

namespace {
// Made on the main thread as the application object is created, before any thread can post:
// Qt reads the queue's object data there out of the checker's sight.
void makeQueue() { MainThreadQueue::instance(*QCoreApplication::instance()); }
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(makeQueue)

MainThreadQueue::MainThreadQueue(QCoreApplication& app) {
    if (thread() != app.thread()) moveToThread(app.thread());
}

void MainThreadQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void MainThreadQueue::drain() {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return;
        work = std::move(pending_.front());
        pending_.pop_front();
    }
    work();
}

}  // namespace corvinelle::async
