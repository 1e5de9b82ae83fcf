#pragma once

// Zooming and panning the strip directly: a vertical (or Alt- or Ctrl-held) wheel or trackpad
// scroll and a pinch over the strip become zoom steps of the model's timeline zoom, and a drag
// with the middle button pans the strip's scroll area. It filters the events of the widgets it
// watches and takes none of their clicks.
//
// Threads: main thread.

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QScrollArea;

namespace corvinelle::model {
class AppModel;
}

namespace corvinelle::views {

class ZoomPanMonitor : public QObject {
    Q_OBJECT
public:
    ZoomPanMonitor(model::AppModel& model, QScrollArea& area, QObject* parent = nullptr);
    ~ZoomPanMonitor() override;

    // Filters `object`'s events from now on.
    void watch(QObject* object);
    // While it holds, plain scrolling is eaten (a drag or a trim owns the strip); zooming stays.
    void setScrollLocked(std::function<bool()> locked) { scrollLocked_ = std::move(locked); }

    bool isPanning() const { return panLastX_.has_value(); }
    // Ends a running pan (the strip going away), restoring the cursor.
    void endPan();

    // The zoom factor of one scroll event: dx, dy in lines (wheel) or pixels (precise), signs as
    // Qt gives them. None when the event should scroll instead: a plain horizontal swipe, or too
    // small a delta. Alt (Option) or Ctrl (Command) take the larger axis, a tie going to dy.
    static std::optional<double> zoomFactorForScroll(double dx, double dy, bool precise, Qt::KeyboardModifiers modifiers);
    // The zoom after one step, or none when nothing should be written: a factor that is not a
    // finite positive number, or a step against a limit.
    static std::optional<double> applyZoomFactor(double zoom, double factor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void zoomBy(double factor);

    model::AppModel& model_;
    QPointer<QScrollArea> area_;
    std::function<bool()> scrollLocked_;
    std::optional<double> panLastX_;
};

}  // namespace corvinelle::views
