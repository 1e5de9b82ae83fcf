#pragma once

// A cancel flag shared by every copy of a token, plus the pending waits it wakes.
//
// A chain of coroutines (Task.h) holds one token; every await of the chain checks it, so a
// cancelled chain stops at its next await by throwing Cancelled. A pending sleepFor or QFuture
// await is woken at once: it resumes on the next turn of the event loop, never inside cancel().
// A job on the thread pool cannot be interrupted; its await throws Cancelled once the job ends.
//
// Threads: isCancelled() and cancel() from any thread. Waiters register and are woken on the
// main thread (QCoreApplication's); cancel() on another thread posts the waking there. The waiter
// list is guarded by the state's mutex; the flag is atomic.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace corvinelle::async {

// Thrown at an await of a cancelled chain. Not a std::exception on purpose: a handler for
// std::exception (which reports into the model) does not catch it; only catch (...) does, and
// such a handler must rethrow it.
struct Cancelled {};

class CancelToken {
public:
    // A live token, not cancelled.
    CancelToken();
    // A token that is never cancelled and holds no state: "no token".
    static CancelToken none() noexcept { return CancelToken(nullptr); }

    bool isNone() const noexcept { return !state_; }
    bool isCancelled() const noexcept { return state_ && state_->cancelled.load(std::memory_order_acquire); }
    void throwIfCancelled() const {
        if (isCancelled()) throw Cancelled{};
    }

    // Sets the flag and wakes every registered waiter. Idempotent; does nothing for none().
    void cancel() const;

    // Main thread. Registers `wake`, run once on the main thread when the token is cancelled.
    // Check isCancelled() first: a token cancelled on the main thread wakes no later waiter.
    // Returns an id for removeWaiter; 0 for none().
    std::uint64_t addWaiter(std::function<void()> wake) const;
    void removeWaiter(std::uint64_t id) const;

    friend bool operator==(const CancelToken& a, const CancelToken& b) noexcept { return a.state_ == b.state_; }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        // -- guarded by mutex
        std::uint64_t nextId = 1;
        std::vector<std::pair<std::uint64_t, std::function<void()>>> waiters;

        void wakeAll();
    };

    explicit CancelToken(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace corvinelle::async
