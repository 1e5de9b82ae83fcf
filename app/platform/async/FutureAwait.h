#pragma once

// `co_await future` inside a Task: the chain suspends until the QFuture finishes, and no thread
// sits waiting for it. The future's result comes back, or its failure is rethrown with its own
// type: a plain exception that QtConcurrent wrapped in QUnhandledException is unwrapped first. A
// future that ends with neither (cancelled) throws std::runtime_error. Cancelling the chain, or
// the application's end, wakes the wait; the future runs on unobserved.
//
// The finish is observed by a synchronous continuation on the thread that finishes the future,
// which posts the wake-up through the main thread's queue (MainThread.h): what that thread wrote
// before finishing is then ordered before the chain reads it, also for ThreadSanitizer, which
// cannot see Qt's own hand-over of a future's result. (A future that had finished before the
// await is observed on the main thread at once; that hand-over was Qt's alone.)
//
// Threads: main thread only; the future may be fulfilled on any thread.

#include <QFuture>
#include <QUnhandledException>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "app/platform/async/CancelToken.h"
#include "app/platform/async/MainThread.h"

namespace corvinelle::async {

template <class T>
class FutureAwaiter {
public:
    FutureAwaiter(QFuture<T> future, CancelToken token) : future_(std::move(future)), token_(std::move(token)) {}
    FutureAwaiter(FutureAwaiter&&) noexcept = default;  // only before it suspends
    FutureAwaiter& operator=(FutureAwaiter&&) = delete;
    ~FutureAwaiter() { removeWaiters(); }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        wake_ = std::make_shared<Wake>();
        wake_->handle = handle;
        waiterId_ = token_.addWaiter([wake = wake_] { wake->fire(true); });
        // The future may finish long after the application: its end wakes the chain instead.
        closing_ = applicationLifetime();
        closingWaiterId_ = closing_.addWaiter([wake = wake_] { wake->fire(true); });
        // Runs where the future finishes (here at once if it has), and only posts.
        future_.then(QtFuture::Launch::Sync, [wake = wake_](const QFuture<T>&) {
            postToMain([wake] { wake->fire(false); });
        });
    }

    T await_resume() {
        removeWaiters();
        if (wake_ && wake_->byCancel) throw Cancelled{};
        try {
            future_.waitForFinished();  // finished already; rethrows a stored failure
        } catch (const QUnhandledException& wrapped) {
            if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
            throw;
        }
        if constexpr (!std::is_void_v<T>) {
            if (future_.resultCount() < 1) throw std::runtime_error("The background operation ended without a result");
            if constexpr (std::is_copy_constructible_v<T>) {
                return future_.result();
            } else {
                return future_.takeResult();
            }
        }
    }

private:
    void removeWaiters() {
        token_.removeWaiter(std::exchange(waiterId_, 0));
        closing_.removeWaiter(std::exchange(closingWaiterId_, 0));
    }

    // Shared with the continuation and the cancel waiter, which may outlive the await. Touched on
    // the main thread only; the first of the finish and a cancel resumes, on a later turn.
    struct Wake {
        std::coroutine_handle<> handle;
        bool fired = false;
        bool byCancel = false;

        void fire(bool cancel) {
            if (fired) return;
            fired = true;
            byCancel = cancel;
            if (cancel) {
                resumeOnMain(handle);  // never inside cancel()
            } else {
                handle.resume();  // already on a turn of its own
            }
        }
    };

    QFuture<T> future_;
    CancelToken token_;
    std::shared_ptr<Wake> wake_;
    std::uint64_t waiterId_ = 0;
    CancelToken closing_ = CancelToken::none();
    std::uint64_t closingWaiterId_ = 0;
};

}  // namespace corvinelle::async
