#include "app/platform/async/RunDetached.h"

#include <cerrno>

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

}  // namespace corvinelle::async
