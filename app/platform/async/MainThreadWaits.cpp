#include "app/platform/async/MainThreadWaits.h"

#include "app/platform/async/MainThread.h"

#include <QObject>

namespace corvinelle::async {

void YieldToMain::await_suspend(std::coroutine_handle<> handle) const { resumeOnMain(handle); }

SleepFor::SleepFor(std::chrono::milliseconds duration, CancelToken token)
    : duration_(duration), token_(std::move(token)) {}

SleepFor::~SleepFor() { stop(); }

void SleepFor::await_suspend(std::coroutine_handle<> handle) {
    handle_ = handle;
    deadline_ = std::chrono::steady_clock::now() + duration_;
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { onTimeout(); });
    waiterIds_[0] = token_.addWaiter([this] { wake(true); });
    waiterIds_[1] = chainToken_.addWaiter([this] { wake(true); });
    closing_ = applicationLifetime();  // no timer fires once the event loop has stopped
    waiterIds_[2] = closing_.addWaiter([this] { wake(true); });
    armFor(duration_);
}

void SleepFor::armFor(std::chrono::steady_clock::duration remaining) {
    // Whole milliseconds, rounded up: a timer may fire at its interval, never before it.
    timer_->start(std::chrono::ceil<std::chrono::milliseconds>(remaining));
}

void SleepFor::onTimeout() {
    const auto now = std::chrono::steady_clock::now();
    if (now < deadline_) {  // the event loop's clock may round; sleep out the rest
        armFor(deadline_ - now);
        return;
    }
    wake(false);
}

void SleepFor::wake(bool byCancel) {
    if (woken_) return;
    woken_ = true;
    cancelled_ = byCancel;
    timer_->stop();
    resumeOnMain(handle_);  // never inside cancel() or the timer's own signal
}

void SleepFor::await_resume() {
    stop();
    if (cancelled_ || token_.isCancelled()) throw Cancelled{};
}

void SleepFor::stop() {
    token_.removeWaiter(std::exchange(waiterIds_[0], 0));
    chainToken_.removeWaiter(std::exchange(waiterIds_[1], 0));
    closing_.removeWaiter(std::exchange(waiterIds_[2], 0));
    timer_.reset();
}

}  // namespace corvinelle::async
