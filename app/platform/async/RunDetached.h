#pragma once

// `co_await runDetached(job)` inside a Task: runs job() on a thread pool and resumes the chain on
// the main thread, by a queued call on qApp, with job's result, or rethrows job's exception with
// its own type. The main thread goes on with other work meanwhile.
//
//     auto scan = [bridge, folder] { return bridge->addFolder(folder); };
//     const auto count = co_await runDetached(scan);
//
// The job is a named callable, held by reference: GCC 12 destroys a lambda with captures that is
// made inside a co_await expression twice (see Task.h), so runDetached refuses a temporary. The
// job lives in the awaiting coroutine's frame; it must not touch main-thread state, and what it
// captures is destroyed there, on the main thread.
//
// The job cannot be interrupted: a chain cancelled while its job runs resumes when the job has
// ended, and throws Cancelled there (Task.h). The application's end waits for running jobs and
// resumes their chains with Cancelled (MainThread.h).
//
// Threads: awaited on the main thread; fn runs on a pool thread. The job goes to the pool with a
// ThreadSanitizer annotation, as the pool's queue is not instrumented; its result comes back
// through the main thread's queue (MainThread.h), which the checker sees.

#include <QRunnable>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/platform/async/MainThread.h"

namespace corvinelle::async {

// The pool detached jobs run on, as many threads as QThreadPool::globalInstance(). Not that one:
// Qt's raster engine splits large fills and blends over the global pool and waits for them, so a
// paint would wait behind a photo decode there.
QThreadPool& jobPool();

// A pool for work ahead of need (the preview loading the pictures of clips near the playhead),
// whose threads run at a nice of kBackgroundNice from their first job on: such work then yields
// the cores to the main thread and to the workers that split a frame's kernels, whom it would
// otherwise preempt mid-frame. A lower priority, not an idle one: under a full machine it still
// makes progress. Nothing changes where the system refuses.
QThreadPool& backgroundPool();
inline constexpr int kBackgroundNice = 10;
// Called on the pool's thread as each job starts there.
void startingOn(QThreadPool& pool);
// Starts every thread of Qt's global pool now, from the calling thread, and keeps them for
// good. A thread takes the priority of the thread that starts it, and the pool starts its
// threads as work first needs them: started by a lowered background job (an image conversion
// there fans out to the pool), they would serve every later paint at the lowered priority.
// Call it on a thread of normal priority before background jobs run; once per process.
void startGlobalPoolThreads();

// Pool priority: queued user-initiated jobs start before queued utility ones.
enum class Priority { Utility = 0, UserInitiated = 1 };

template <class Fn>
class DetachedJob {
public:
    using Result = std::invoke_result_t<Fn&>;

    DetachedJob(QThreadPool& pool, int priority, Fn& fn) : pool_(&pool), priority_(priority), fn_(&fn) {}
    DetachedJob(DetachedJob&&) = default;  // only before it suspends
    DetachedJob& operator=(DetachedJob&&) = delete;

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        auto* runnable = new Runnable(this, handle);  // the pool deletes it after run()
        detachedJobStarted();
        handOver(runnable);
        pool_->start(runnable, priority_);
    }

    Result await_resume() {
        if (error_) std::rethrow_exception(error_);
        if constexpr (!std::is_void_v<Result>) return std::move(result_->value);
    }

private:
    // A runnable of ours rather than a functor Qt copies: its fields are read only after the
    // hand-over is taken.
    struct Runnable final : QRunnable {
        Runnable(DetachedJob* job, std::coroutine_handle<> handle) : job(job), handle(handle) {}
        void run() override {
            takeOver(this);
            startingOn(*job->pool_);
            job->execute();
            resumeOnMain(handle);  // the last touch of the job off the main thread
            detachedJobEnded();    // after the post: the application's end runs it
        }
        DetachedJob* job;
        std::coroutine_handle<> handle;
    };

    void execute() noexcept {
        try {
            if constexpr (std::is_void_v<Result>) {
                std::invoke(*fn_);
                result_.emplace();
            } else {
                result_.emplace(std::invoke(*fn_));
            }
        } catch (...) {
            error_ = std::current_exception();
        }
    }

    struct Empty {};
    struct Stored {
        Result value;
    };
    using Slot = std::conditional_t<std::is_void_v<Result>, Empty, Stored>;

    QThreadPool* pool_;
    int priority_;
    Fn* fn_;
    std::optional<Slot> result_;
    std::exception_ptr error_;
};

// On jobPool().
template <class Fn>
DetachedJob<Fn> runDetached(Fn& job, Priority priority = Priority::UserInitiated) {
    return {jobPool(), static_cast<int>(priority), job};
}
template <class Fn>
void runDetached(Fn&& job, Priority = Priority::UserInitiated) = delete;  // name the job first

// On a pool of the caller's; a pool of one thread runs its jobs one at a time in submission order.
template <class Fn>
DetachedJob<Fn> runDetached(QThreadPool& pool, Fn& job) {
    return {pool, 0, job};
}
template <class Fn>
void runDetached(QThreadPool& pool, Fn&& job) = delete;  // name the job first

}  // namespace corvinelle::async
