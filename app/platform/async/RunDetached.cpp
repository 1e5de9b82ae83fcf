#include "app/platform/async/RunDetached.h"

#include "app/platform/async/MainThread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvinelle::async {

namespace {

struct JobPool final : QThreadPool {
    JobPool() { setMaxThreadCount(QThreadPool::globalInstance()->maxThreadCount()); }
};

}  // namespace

QThreadPool& jobPool() {
    // Destroyed at exit like the global pool, after waiting for what still runs.
    static JobPool pool;
    return pool;
}

QThreadPool& backgroundPool() {
    static JobPool pool;
    return pool;
}

void startingOn(QThreadPool& pool) {
    thread_local bool lowered = false;
    if (lowered || &pool != &backgroundPool()) return;
    lowered = true;
    // On Linux a thread id names one thread here, not the whole process.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && now < kBackgroundNice) ::setpriority(PRIO_PROCESS, tid, kBackgroundNice);
}

namespace {

// Holds its thread of the pool until `count` such jobs have one, or a moment has passed.
struct Gathering final : QRunnable {
    Gathering(std::shared_ptr<std::atomic<int>> arrived, int count) : arrived(std::move(arrived)), count(count) {}
    void run() override {
        takeOver(this);
        ++*arrived;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (arrived->load() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::shared_ptr<std::atomic<int>> arrived;
    int count;
};

}  // namespace

void startGlobalPoolThreads() {
    static std::once_flag once;
    std::call_once(once, [] {
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->setExpiryTimeout(-1);
        const int count = pool->maxThreadCount();
        // While the jobs gather, every start below makes a thread rather than reusing one;
        // this thread does not wait for them.
        auto arrived = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < count; ++i) {
            auto* job = new Gathering(arrived, count);  // the pool deletes it after run()
            handOver(job);
            pool->start(job);
        }
    });
}

}  // namespace corvinelle::async
