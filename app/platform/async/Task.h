#pragma once

// Coroutines of the application: a Task starts on and resumes on the main thread.
//
//     Task<void> AppModel::loadChain(...) {
//         auto doc = co_await runDetached([path] { return readDocument(path); });
//         co_await sleepFor(100ms);
//         ...
//     }
//     spawn(loadChain(...), lifetime_);
//
// A Task is lazy and move-only: nothing runs until it is co_awaited (or spawned); the awaiting
// coroutine is resumed by symmetric transfer when it ends, and its exception is rethrown there.
// Every co_await inside a Task checks the chain's CancelToken, the one given to spawn() and
// inherited by each awaited Task: a cancelled chain throws Cancelled at its next await and never
// runs the line after it. Inside a Task, `co_await future` awaits a QFuture without blocking a
// thread (FutureAwait.h).
//
// A lambda coroutine's captures live in the lambda object, not in the frame: spawn a named
// function or pass values as parameters.
//
// Compiler trap (GCC 12): an aggregate temporary made inside a co_await expression (a lambda with
// captures, a braced record such as Options{a, b}) is destroyed twice, and a braced std::vector
// argument there does not compile. Name such values in a statement before the co_await.
//
// Threads: main thread only (creating, awaiting, spawning, resuming).

#include <QFuture>

#include <concepts>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/platform/async/CancelToken.h"
#include "app/platform/async/FutureAwait.h"
#include "app/platform/async/MainThread.h"

namespace corvinelle::async {

template <class T = void>
class Task;

namespace detail {

// The awaiter behind an awaitable expression: its operator co_await, or the object itself.
template <class A>
decltype(auto) awaiterOf(A&& awaitable) {
    if constexpr (requires { std::forward<A>(awaitable).operator co_await(); }) {
        return std::forward<A>(awaitable).operator co_await();
    } else {
        return std::decay_t<A>(std::forward<A>(awaitable));
    }
}

template <class T>
struct IsQFuture : std::false_type {};
template <class T>
struct IsQFuture<QFuture<T>> : std::true_type {
    using Result = T;
};

// Wraps every await of a chain: a cancelled token, or the application's end (MainThread.h), skips
// the await or ends it with Cancelled, before the awaited value or failure reaches the chain.
template <class Awaiter>
struct Guarded {
    Awaiter inner;
    CancelToken token;
    bool skipped = false;

    bool await_ready() {
        if (token.isCancelled() || isClosing()) {
            skipped = true;
            return true;
        }
        return inner.await_ready();
    }
    template <class Promise>
    decltype(auto) await_suspend(std::coroutine_handle<Promise> handle) {
        return inner.await_suspend(handle);
    }
    decltype(auto) await_resume() {
        if (skipped || token.isCancelled() || isClosing()) throw Cancelled{};
        return inner.await_resume();
    }
};

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    CancelToken token = CancelToken::none();

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept {
            const std::coroutine_handle<> next = handle.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    void unhandled_exception() noexcept { error = std::current_exception(); }

    template <class A>
    auto await_transform(A&& awaitable) {
        if constexpr (IsQFuture<std::decay_t<A>>::value) {
            using Awaiter = FutureAwaiter<typename IsQFuture<std::decay_t<A>>::Result>;
            return Guarded<Awaiter>{Awaiter(std::forward<A>(awaitable), token), token};
        } else {
            if constexpr (requires { awaitable.bindChainToken(token); }) awaitable.bindChainToken(token);
            using Awaiter = std::decay_t<decltype(awaiterOf(std::forward<A>(awaitable)))>;
            return Guarded<Awaiter>{awaiterOf(std::forward<A>(awaitable)), token};
        }
    }
};

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;

    Task<T> get_return_object();
    template <class U>
        requires std::convertible_to<U&&, T>
    void return_value(U&& result) {
        value.emplace(std::forward<U>(result));
    }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() noexcept {}
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() noexcept = default;
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    // An awaiting chain hands its token down, unless this task was given its own.
    void bindChainToken(const CancelToken& token) {
        if (handle_ && handle_.promise().token.isNone()) handle_.promise().token = token;
    }

    struct Awaiter {
        Handle handle;
        bool await_ready() const noexcept { return !handle || handle.done(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
            handle.promise().continuation = caller;
            return handle;
        }
        T await_resume() { return handle.promise().take(); }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

private:
    friend struct detail::Promise<T>;
    explicit Task(Handle handle) noexcept : handle_(handle) {}

    Handle handle_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// Starts `task` at once, up to its first suspension, under `token`, and keeps it alive until it
// ends. A Cancelled that escapes is the normal end of a cancelled chain; any other escaping
// failure is a fault of the chain and goes to qCritical with its text.
void spawn(Task<void> task, CancelToken token = CancelToken::none());

}  // namespace corvinelle::async
