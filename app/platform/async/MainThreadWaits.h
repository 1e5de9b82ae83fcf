#pragma once

// Waits of a Task on the main thread's event loop: let queued work run, or sleep.
//
// Threads: main thread only.

#include <QTimer>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <memory>

#include "app/platform/async/CancelToken.h"

namespace corvinelle::async {

// Resumes on a later turn of the event loop, after the events queued before it.
struct YieldToMain {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const;
    void await_resume() const noexcept {}
};
inline YieldToMain yieldToMain() { return {}; }

// Resumes no earlier than `duration` after the await began, by a precise single-shot QTimer.
// Cancelling `token` or the awaiting chain's token, or the application's end, resumes it on the
// next turn of the event loop with Cancelled.
class SleepFor {
public:
    SleepFor(std::chrono::milliseconds duration, CancelToken token);
    SleepFor(SleepFor&&) noexcept = default;  // only before it suspends
    SleepFor& operator=(SleepFor&&) = delete;
    ~SleepFor();

    void bindChainToken(const CancelToken& token) { chainToken_ = token; }

    bool await_ready() const { return token_.isCancelled() || chainToken_.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume();

private:
    void armFor(std::chrono::steady_clock::duration remaining);
    void onTimeout();
    void wake(bool byCancel);
    void stop();

    std::chrono::milliseconds duration_;
    CancelToken token_;
    CancelToken chainToken_ = CancelToken::none();
    std::chrono::steady_clock::time_point deadline_{};
    std::coroutine_handle<> handle_;
    std::unique_ptr<QTimer> timer_;
    CancelToken closing_ = CancelToken::none();
    std::uint64_t waiterIds_[3] = {0, 0, 0};
    bool woken_ = false;
    bool cancelled_ = false;
};

inline SleepFor sleepFor(std::chrono::milliseconds duration, CancelToken token = CancelToken::none()) {
    return {duration, std::move(token)};
}

}  // namespace corvinelle::async
