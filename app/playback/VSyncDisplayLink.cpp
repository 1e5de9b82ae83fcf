#include "app/playback/VSyncDisplayLink.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "app/platform/layers/HostClock.h"

namespace corvinelle::playback {

void DeadlineSchedule::advance(double firedSecs, double endedSecs) {
    const auto latestPassedAt = [this](double secs) {
        const double passed = std::floor((secs - originSecs) / periodSecs);
        return std::isfinite(passed) ? static_cast<std::int64_t>(passed) : index;
    };
    // A timer that fired late already drew for the deadlines behind it; firing again at once
    // for one of them would put two ticks into one refresh.
    const std::int64_t served = std::max(index, latestPassedAt(firedSecs));
    index = std::max(served + 1, latestPassedAt(endedSecs));
}

VSyncDisplayLink::VSyncDisplayLink(std::function<void()> onFrame, QObject* parent)
    : QObject(parent), onFrame_(std::move(onFrame)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &VSyncDisplayLink::tick);
}

VSyncDisplayLink::~VSyncDisplayLink() { stop(); }

QScreen* VSyncDisplayLink::screenFor(QWidget* sourceView) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    if (sourceView) {
        if (QScreen* screen = sourceView->screen()) return screen;
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QWidget* active = QApplication::activeWindow()) {
            if (QScreen* screen = active->screen()) return screen;
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->screen()) return top->screen();
        }
    }
    return QGuiApplication::primaryScreen();
}

double VSyncDisplayLink::periodFor(const QScreen* screen) {
    const double rate = screen ? screen->refreshRate() : fallbackRateHz;
    // A screen that reports no rate (or nonsense) gets the floor.
    const double clamped = std::isfinite(rate) ? std::clamp(rate, minRateHz, maxRateHz) : minRateHz;
    return 1.0 / clamped;
}

void VSyncDisplayLink::start(QWidget* sourceView) {
    if (started_ || stopped_) return;
    started_ = true;
    schedule_ = DeadlineSchedule{layers::hostTimeSecs(), periodFor(screenFor(sourceView)), 0};
    // The first tick comes at once: playback anchors its clock on it.
    timer_.start(0);
}

void VSyncDisplayLink::stop() {
    stopped_ = true;
    timer_.stop();
    if (!inCallback_) onFrame_ = nullptr;
}

void VSyncDisplayLink::tick() {
    if (stopped_ || !onFrame_) return;
    const double firedSecs = layers::hostTimeSecs();
    inCallback_ = true;
    onFrame_();
    inCallback_ = false;
    if (stopped_) {
        onFrame_ = nullptr;
        return;
    }
    schedule_.advance(firedSecs, layers::hostTimeSecs());
    armTimer();
}

void VSyncDisplayLink::armTimer() {
    const double waitSecs = schedule_.deadline() - layers::hostTimeSecs();
    // Qt's timers count whole milliseconds; rounding up never fires before the deadline.
    const int waitMs = waitSecs > 0.0 ? static_cast<int>(std::ceil(waitSecs * 1000.0)) : 0;
    timer_.start(waitMs);
}

}  // namespace corvinelle::playback
