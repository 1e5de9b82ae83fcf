#pragma once

// The tracking layer of one lane's trim edges: it takes a press only over an edge column (any
// other press goes on to the mute circles, the cells and the gestures beneath), shows the resize
// cursor over the columns, and runs the whole drag of an edge: the first call with the target,
// one call per move with the whole distance since the press, and one call at the end. Escape
// ends the drag with 0 while the button is still down; the release that follows does nothing.
//
// While a drag runs no key reaches the rest of the application, and no shortcut fires. A drag
// whose pointer grab goes away (the window deactivated, the canvas hidden, a popup taking the
// mouse, a move arriving with the button up) ends as a release at the last distance, so the
// lane's trim never stays open.
//
// The canvas owns one tracker per lane and asks it right after the playhead's grip. The lane
// gives it new targets after every layout; a running drag keeps its session and the callbacks of
// its press.
//
// Threads: main thread.

#include <QObject>
#include <QPointF>

#include <functional>
#include <optional>
#include <vector>

#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TrimRecords.h"

namespace corvinelle::views {

class TrimTracker final : public QObject, public CanvasPointerTaker {
public:
    static constexpr double minPixelsPerSecond = 0.001;

    struct Callbacks {
        std::function<void(const TrimTarget&)> began;
        std::function<void(const TrimSession&, double dx)> changed;
        std::function<void(const TrimSession&, double dx)> ended;
    };

    // Columns span the canvas band bandTop…bandTop + bandHeight; their x counts from the lane's
    // leading edge (the canvas's gutter).
    TrimTracker(TimelineCanvas& canvas, double bandTop, double bandHeight);
    ~TrimTracker() override;

    // The lane's layout: targets, whether presses are taken and cursors shown, points per second
    // and the callbacks (kept for a drag that runs).
    void update(std::vector<TrimTarget> targets, bool enabled, double pixelsPerSecond, Callbacks callbacks);

    const std::vector<TrimTarget>& targets() const { return targets_; }
    bool enabled() const { return enabled_; }
    double pixelsPerSecond() const { return pixelsPerSecond_; }
    bool isTracking() const { return session_.has_value(); }

    // The target under a canvas point, enabled or not: inside the band, the column whose centre
    // is nearest; the first listed of equally near ones.
    std::optional<TrimTarget> target(QPointF at) const;
    // The same over columns alone, at x from the lane's leading edge.
    static std::optional<TrimTarget> targetAtX(const std::vector<TrimTarget>& targets, double laneX);
    // The running trim a press on `target` makes; points per second at least minPixelsPerSecond.
    static TrimSession session(const TrimTarget& target, double pixelsPerSecond);

    // Whether a hovering pointer at a canvas point shows the resize cursor.
    bool showsCursorAt(QPointF at) const { return enabled_ && target(at).has_value(); }

    bool press(QMouseEvent& e) override;
    void move(QMouseEvent& e) override;
    void release(QMouseEvent& e) override;
    void cancel() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Ends the running drag with `dx`: the end call, the cursor and the key filter restored.
    void finish(double dx);
    // The grab went away: end at the last distance and give the pointer up.
    void grabLost();

    TimelineCanvas& canvas_;
    double bandTop_;
    double bandHeight_;
    std::vector<TrimTarget> targets_;
    bool enabled_ = true;
    double pixelsPerSecond_ = 1.0;
    Callbacks callbacks_;  // from the latest layout

    // -- the running drag
    std::optional<TrimSession> session_;
    Callbacks running_;  // the callbacks of its press
    double pressSceneX_ = 0.0;
    double lastDx_ = 0.0;
};

}  // namespace corvinelle::views
