/*
 * Follows the pointer through an application-wide event filter and reports whether it is over the
 * lane's frame and at which insert index. The filter stores the latest position and queues one
 * evaluation; evaluate then compares that position with the geometry last given and calls the
 * hover callback. All of it shares one static state, so there is a single callback and a single
 * geometry at a time.
 */
#include "app/views/timeline/LibraryHoverTracking.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWindow>

#include <memory>

#include "app/views/timeline/ClipReorder.h"

namespace corvinelle::views::LibraryHoverTracking {

namespace {

class Filter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

struct State {
    std::unique_ptr<Filter> filter;  // installed while armed
    HoverCallback onHover;
    Geometry geometry;
    std::optional<QPointF> pointer;  // the latest, in the lane's window
    bool evaluationPending = false;
};

State& state() {
    static State s;
    return s;
}

QPointF cursorInWindow(const QWidget& window) { return window.mapFromGlobal(QPointF(QCursor::pos())); }

bool Filter::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // A widget's mouse event passes its window first: take the window's only, once per event.
    if ((type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) || !watched->isWindowType()) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonRelease && mouse->button() != Qt::LeftButton) return false;
    auto& s = state();
    if (const QWidget* lane = s.geometry.window) {
        // The event's position counts only in the window that received it; for another window the
        // global cursor is mapped into the lane's.
        s.pointer = watched == lane->windowHandle() ? mouse->scenePosition() : cursorInWindow(*lane);
    }
    // A burst of moves shares one queued evaluation, which reads the newest pointer when it runs.
    // The flag is cleared before evaluating, so an event during the callback can queue the next
    // one.
    if (!s.evaluationPending) {
        s.evaluationPending = true;
        QMetaObject::invokeMethod(this, [] {
            state().evaluationPending = false;
            evaluate();
        }, Qt::QueuedConnection);
    }
    // The event is only observed; returning false lets it go on to its receiver.
    return false;
}

}  // namespace

void arm(HoverCallback onHover) {
    auto& s = state();
    s.onHover = std::move(onHover);
    // Arming again swaps just the callback and keeps the filter and the last pointer.
    if (s.filter) return;
    s.filter = std::make_unique<Filter>();
    s.evaluationPending = false;
    QCoreApplication::instance()->installEventFilter(s.filter.get());
}

void disarm() {
    // The geometry stays, so a later arm can evaluate before the next update.
    auto& s = state();
    s.filter.reset();  // deleting it removes it from the application and drops a queued evaluation
    s.onHover = nullptr;
    s.pointer.reset();
    s.evaluationPending = false;
}

bool isArmed() { return state().filter != nullptr; }

void updateGeometry(Geometry geometry) { state().geometry = std::move(geometry); }

const Geometry& geometry() { return state().geometry; }

void evaluate() {
    auto& s = state();
    if (!s.onHover) return;
    // A copy: the callback may disarm, replacing the stored one.
    const HoverCallback onHover = s.onHover;
    const Geometry& g = s.geometry;
    const QWidget* window = g.window;
    if (!window || !window->isVisible()) return onHover(false, std::nullopt);
    if (g.windowFrame.width() <= 1 || g.windowFrame.height() <= 1) return onHover(false, std::nullopt);
    // Until a mouse event has been seen since arming, the cursor's current position stands in.
    const QPointF pointer = s.pointer.value_or(cursorInWindow(*window));
    if (!g.windowFrame.contains(pointer)) return onHover(false, std::nullopt);
    // The index is sought in lane coordinates: a pointer at 340 with the lane starting at 100 asks
    // for x = 240.
    onHover(true, ClipReorder::insertIndexAtX(pointer.x() - g.laneLeadingX, g.widths, g.gap, g.minIndex));
}

}  // namespace corvinelle::views::LibraryHoverTracking
