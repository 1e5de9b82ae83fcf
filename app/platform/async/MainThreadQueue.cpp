#include "app/platform/async/MainThreadQueue.h"

#include <QThread>

#include <utility>

namespace corvinelle::async {

std::atomic<MainThreadQueue*> MainThreadQueue::current_{nullptr};

MainThreadQueue& MainThreadQueue::open(QCoreApplication& app) {
    // Never destroyed: a pool thread may still post while the process exits. Made on the main
    // thread as the application is created, before any thread can post: Qt reads the queue's
    // object data there out of the checker's sight.
    static auto* queue = new MainThreadQueue(app);
    if (queue->thread() != app.thread()) queue->moveToThread(app.thread());
    {
        std::lock_guard lock(queue->mutex_);
        queue->open_ = true;
    }
    queue->mainThread_.store(QThread::currentThreadId(), std::memory_order_release);
    current_.store(queue, std::memory_order_release);
    return *queue;
}

MainThreadQueue::MainThreadQueue(QCoreApplication& app) {
    if (thread() != app.thread()) moveToThread(app.thread());
}

bool MainThreadQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    pending_.push_back(std::move(work));
    // Under the lock, so the queue cannot close, and the application go, before the call is queued.
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
    return true;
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

bool MainThreadQueue::isMainThread() const {
    const Qt::HANDLE main = mainThread_.load(std::memory_order_acquire);
    return main && main == QThread::currentThreadId();
}

void MainThreadQueue::jobStarted() {
    std::lock_guard lock(mutex_);
    ++jobs_;
}

void MainThreadQueue::jobEnded() {
    {
        std::lock_guard lock(mutex_);
        --jobs_;
    }
    jobsEnded_.notify_all();
}

bool MainThreadQueue::settleAndClose(std::chrono::steady_clock::time_point deadline) {
    bool settled = true;
    for (bool last = false; !last;) {
        std::deque<std::function<void()>> batch;
        {
            std::unique_lock lock(mutex_);
            settled = jobsEnded_.wait_until(lock, deadline, [this] { return jobs_ == 0; });
            if (!settled || pending_.empty()) {
                open_ = false;  // what is queued now is the last that runs
                last = true;
            }
            batch.swap(pending_);
        }
        for (auto& work : batch) work();
    }
    mainThread_.store(nullptr, std::memory_order_release);
    return settled;
}

}  // namespace corvinelle::async
