#include "app/platform/async/Gate.h"

#include "app/platform/async/MainThread.h"

#include <utility>

namespace corvinelle::async {

Gate::~Gate() {
    state_->alive = false;
    state_->held = false;
    // Nobody will pass the gate on: every waiter goes on (a cancelled one ends there).
    auto waiters = std::exchange(state_->waiters, {});
    for (auto handle : waiters) resumeOnMain(handle);
}

void Gate::passOn(const std::shared_ptr<State>& state) {
    if (!state->alive) return;
    if (state->waiters.empty()) {
        state->held = false;
        return;
    }
    // The gate stays held: the turn goes to the first waiter.
    const auto next = state->waiters.front();
    state->waiters.pop_front();
    resumeOnMain(next);
}

Gate::Pass& Gate::Pass::operator=(Pass&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Gate::Pass::release() {
    if (auto state = std::exchange(state_, nullptr)) passOn(state);
}

Gate::Enter::~Enter() {
    if (granted_ && state_) passOn(state_);
}

bool Gate::Enter::await_ready() {
    if (state_->held) return false;
    state_->held = true;
    granted_ = true;
    return true;
}

void Gate::Enter::await_suspend(std::coroutine_handle<> handle) {
    // Resumed by passOn with the gate held for it, or by the gate's end.
    granted_ = true;
    state_->waiters.push_back(handle);
}

Gate::Pass Gate::Enter::await_resume() {
    granted_ = false;
    if (!state_->alive) return Pass();
    return Pass(state_);
}

}  // namespace corvinelle::async
