#pragma once

// The refresh tick of the transport: once started, it calls one callback on the main thread
// once per display refresh until it is stopped. Deadlines lie on a fixed grid of 1/rate s from
// the start, the rate being the display's refresh clamped to 60...120 Hz. A tick serves every
// deadline that had passed when it fired; a callback that overruns the next deadline is followed
// at once by a tick for the latest deadline it passed. Missed deadlines are skipped, never
// queued, so a slow callback or a busy main loop lowers the rate and never bunches ticks.
//
// A widget painted by the raster engine has no vertical sync to follow; the transport clock
// reads host time on every tick, so timer jitter costs only smoothness, never speed.
//
// Threads: created, started, stopped and ticking on the main thread.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QScreen;

namespace corvinelle::playback {

// The tick grid: deadline(n) = origin + n × period, in host seconds. Pure.
struct DeadlineSchedule {
    double originSecs = 0.0;
    double periodSecs = 1.0 / 60.0;
    std::int64_t index = 0;  // of the deadline last fired

    double deadline() const { return originSecs + static_cast<double>(index) * periodSecs; }
    // After a tick that fired at `firedSecs` and whose callback returned at `endedSecs`: the
    // next deadline. Deadlines up to `firedSecs` were served by this tick, even when its timer
    // came late; of those passed while the callback ran, only the latest remains (it fires at
    // once).
    void advance(double firedSecs, double endedSecs);
};

class VSyncDisplayLink : public QObject {
    Q_OBJECT

public:
    static constexpr double minRateHz = 60.0;
    static constexpr double maxRateHz = 120.0;
    static constexpr double fallbackRateHz = 60.0;

    explicit VSyncDisplayLink(std::function<void()> onFrame, QObject* parent = nullptr);
    ~VSyncDisplayLink() override;

    // Starts ticking at the refresh of the source's screen (see screenFor). Once per instance.
    void start(QWidget* sourceView);
    // Stops for good and drops the callback; safe more than once, unstarted, or from inside the
    // callback (which is then not called again).
    void stop();

    bool isRunning() const { return started_ && !stopped_; }
    bool isInCallback() const { return inCallback_; }
    double periodSecs() const { return schedule_.periodSecs; }

    // The screen whose refresh drives the tick: the source widget's, else the active window's,
    // else the first visible top-level widget's, else the primary screen; none without a GUI.
    static QScreen* screenFor(QWidget* sourceView);
    // 1 / clamp(refresh, 60, 120); 1/60 s without a screen.
    static double periodFor(const QScreen* screen);

private:
    void tick();
    void armTimer();

    std::function<void()> onFrame_;
    QTimer timer_;
    DeadlineSchedule schedule_;
    bool started_ = false;
    bool stopped_ = false;
    bool inCallback_ = false;  // stop() inside the callback defers dropping it until it returns
};

}  // namespace corvinelle::playback
