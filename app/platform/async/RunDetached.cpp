#include "app/platform/async/RunDetached.h"

namespace corvinelle::async {

QThreadPool& jobPool() {
    // Destroyed at exit like the global pool, after waiting for what still runs.
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(QThreadPool::globalInstance()->maxThreadCount());
        return true;
    }();
    (void)sized;
    return pool;
}

}  // namespace corvinelle::async
