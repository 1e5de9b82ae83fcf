#include "app/platform/async/Task.h"

#include <QtGlobal>

namespace corvinelle::async {
namespace {

// The root of a spawned chain: runs eagerly and frees its own frame when the chain ends.
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }  // drive() catches everything
    };
};

Detached drive(Task<void> task) {
    try {
        co_await std::move(task);
    } catch (const Cancelled&) {
        // The chain's owner is going away: ending here is the point.
    } catch (const std::exception& failure) {
        qCritical("An asynchronous task ended with an unhandled failure: %s", failure.what());
    } catch (...) {
        qCritical("An asynchronous task ended with an unhandled failure of unknown type");
    }
}

}  // namespace

void spawn(Task<void> task, CancelToken token) {
    task.bindChainToken(token);
    drive(std::move(task));
}

}  // namespace corvinelle::async
