#include "app/platform/async/RunDetached.h"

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

}  // namespace corvinelle::async
