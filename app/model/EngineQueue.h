#pragma once

// The model's one line to the engine: every engine call the model makes is a job here, run on a
// thread of the queue's own, one at a time, in the order the jobs were submitted. The order keeps
// the calls of concurrent chains in the order the chains asked for them, and the main thread
// never waits on the bridge's lock, which a folder scan or a preview mix holds for seconds.
//
//     auto build = [session] { session->buildTimeline(); };
//     co_await engineQueue_.run(build);
//
// A job captures the session of its chain (a shared_ptr), never the model.
//
// Threads: run() is awaited on the main thread; the jobs run on the queue's thread. Destruction
// waits for the running and queued jobs; their chains then resume with Cancelled or end.

#include <QThreadPool>

#include "app/platform/async/RunDetached.h"

namespace corvinelle::model {

class EngineQueue {
public:
    EngineQueue();
    ~EngineQueue();
    EngineQueue(const EngineQueue&) = delete;
    EngineQueue& operator=(const EngineQueue&) = delete;

    template <class Fn>
    auto run(Fn& job) {
        return async::runDetached(pool_, job);
    }
    template <class Fn>
    void run(Fn&& job) = delete;  // name the job first (RunDetached.h)

private:
    QThreadPool pool_;
};

}  // namespace corvinelle::model
