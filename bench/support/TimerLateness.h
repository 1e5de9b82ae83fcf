#pragma once

// How late a precise main-thread timer fires while other work runs the event loop: a stalled
// main thread shows as one late tick.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace benchsupport {

class TimerLateness {
public:
    // onTick sees each tick's lateness in ms, e.g. to note what ran at the worst moment.
    explicit TimerLateness(int intervalMs, std::function<void(double)> onTick = {})
        : intervalMs_(intervalMs), onTick_(std::move(onTick)) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const double late = std::max(0.0, (now - lastNs_) / 1e6 - intervalMs_);
            lastNs_ = now;
            lateMs_.push_back(late);
            if (onTick_) onTick_(late);
        });
    }

    // Starts a new measurement; earlier ticks are forgotten.
    void start() {
        lateMs_.clear();
        lastNs_ = 0;
        clock_.start();
        timer_.start();
    }
    void stop() { timer_.stop(); }

    const std::vector<double>& lateMs() const { return lateMs_; }
    double worstMs() const { return lateMs_.empty() ? 0.0 : *std::ranges::max_element(lateMs_); }
    double p99Ms() const {
        std::vector<double> sorted = lateMs_;
        std::ranges::sort(sorted);
        return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    }

private:
    int intervalMs_;
    std::function<void(double)> onTick_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    std::vector<double> lateMs_;
};

}  // namespace benchsupport
