#pragma once

// The main thread's work queue behind postToMain (MainThread.h); not for other callers.
// Kept apart from MainThread.h, whose coroutine header moc cannot read.
//
// Work passes through this queue under its own mutex, which ThreadSanitizer sees, and not through
// a functor that Qt copies and frees out of its sight. Each post queues one call of drain() by
// name, so Qt allocates and frees that call event itself; each call runs the oldest work.
//
// The queue is open from an application's start to its end (MainThread.h); a post while it is
// closed drops the work. It also counts the pool jobs whose end posts here, so that the end can
// wait for them.
//
// Threads: post(), jobStarted(), jobEnded() and isMainThread() from any thread; the rest on the
// main thread. pending_, jobs_ and open_ are guarded by mutex_.

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace corvinelle::async {

class MainThreadQueue : public QObject {
    Q_OBJECT

public:
    // The queue, once the first application has started; null before.
    static MainThreadQueue* current() noexcept { return current_.load(std::memory_order_acquire); }
    // As `app` starts, on its thread: opens the queue (made on first use).
    static MainThreadQueue& open(QCoreApplication& app);

    // False, with the work dropped, while the queue is closed.
    bool post(std::function<void()> work);
    Q_INVOKABLE void drain();

    bool isMainThread() const;

    void jobStarted();
    void jobEnded();

    // Runs the queued work, and what it queues, waiting for running jobs whose end posts, until
    // nothing is queued and no job runs; then closes. Gives up and closes at `deadline`: the work
    // of a job that ends later is dropped. Returns whether everything settled.
    bool settleAndClose(std::chrono::steady_clock::time_point deadline);

private:
    explicit MainThreadQueue(QCoreApplication& app);

    static std::atomic<MainThreadQueue*> current_;

    std::atomic<Qt::HANDLE> mainThread_{nullptr};  // the open application's thread
    std::mutex mutex_;
    std::condition_variable jobsEnded_;
    // -- guarded by mutex_
    std::deque<std::function<void()>> pending_;
    int jobs_ = 0;
    bool open_ = false;
};

}  // namespace corvinelle::async
