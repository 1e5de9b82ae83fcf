#pragma once

// The main thread's work queue behind postToMain (MainThread.h); not for other callers.
// Kept apart from MainThread.h, whose coroutine header moc cannot read.
//
// Work passes through this queue under its own mutex, which ThreadSanitizer sees, and not through
// a functor that Qt copies and frees out of its sight. Each post queues one call of drain() by
// name, so Qt allocates and frees that call event itself; each call runs the oldest work.
//
// Threads: post() from any thread; drain() runs on the main thread; pending_ is guarded by mutex_.

#include <QCoreApplication>
#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace corvinelle::async {

class MainThreadQueue : public QObject {
    Q_OBJECT

public:
    static MainThreadQueue& instance(QCoreApplication& app);

    void post(std::function<void()> work);
    Q_INVOKABLE void drain();

private:
    explicit MainThreadQueue(QCoreApplication& app);

    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;  // guarded by mutex_
};

}  // namespace corvinelle::async
