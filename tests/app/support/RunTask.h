#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "app/platform/async/Task.h"

// Runs a Task to its end from a test body, turning the main thread's event loop meanwhile, and
// returns its result or rethrows its failure (Cancelled included).
namespace corvinelle::testsupport {

// Sanitizer builds run unoptimised and instrumented, many times slower than the default build: a
// limit that only guards against a hang grows with them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSlowBuildFactor = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int kSlowBuildFactor = 10;
#else
inline constexpr int kSlowBuildFactor = 1;
#endif
#else
inline constexpr int kSlowBuildFactor = 1;
#endif

namespace detail {
template <class T>
struct TaskOutcome {
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

template <class T>
async::Task<void> capture(async::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace(true);
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}
}  // namespace detail

// Turns the event loop until `done()` holds or `limit` (times kSlowBuildFactor) passes; returns
// done().
template <class Pred>
bool turnEventLoopUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit * kSlowBuildFactor;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Turns the event loop for `span`, which is a span of the behaviour under test (a debounce, a
// settling time), so it does not grow in sanitizer builds as the hang limits do.
inline void turnEventLoopFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        int(std::clamp<long long>(left, 1, 20)));
    }
}

template <class T>
T runToEnd(async::Task<T> task, async::CancelToken token = async::CancelToken::none()) {
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    async::spawn(detail::capture(std::move(task), outcome), token);
    // A chain left pending would resume into the test's dead locals: wait it out, however long.
    if (!turnEventLoopUntil([&] { return outcome->done; })) {
        ADD_FAILURE() << "the task did not end within " << 20 * kSlowBuildFactor << " s";
        turnEventLoopUntil([&] { return outcome->done; }, std::chrono::hours(1));
    }
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

}  // namespace corvinelle::testsupport
