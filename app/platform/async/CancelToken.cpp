#include "app/platform/async/CancelToken.h"

#include "app/platform/async/MainThread.h"

namespace corvinelle::async {

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::State::wakeAll() {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> woken;
    {
        std::lock_guard lock(mutex);
        woken.swap(waiters);
    }
    // Outside the lock: a waker may remove itself or register another waiter.
    for (auto& [id, wake] : woken) wake();
}

void CancelToken::cancel() const {
    if (!state_ || state_->cancelled.exchange(true, std::memory_order_acq_rel)) return;
    if (isMainThread()) {
        state_->wakeAll();
        return;
    }
    postToMain([state = state_] { state->wakeAll(); });
}

std::uint64_t CancelToken::addWaiter(std::function<void()> wake) const {
    if (!state_) return 0;
    // Registered even when the flag is already set: a cancel() on another thread has then posted
    // its waking, which runs after this. A wait checks the flag before it registers.
    std::lock_guard lock(state_->mutex);
    const std::uint64_t id = state_->nextId++;
    state_->waiters.emplace_back(id, std::move(wake));
    return id;
}

void CancelToken::removeWaiter(std::uint64_t id) const {
    if (!state_ || id == 0) return;
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->waiters, [id](const auto& waiter) { return waiter.first == id; });
}

}  // namespace corvinelle::async
