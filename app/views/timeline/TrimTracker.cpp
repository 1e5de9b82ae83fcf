/*
 * Carries one edge drag from press to end. A press copies the hit target into session_ and the
 * current callbacks into running_, so an update() arriving mid-drag changes nothing the drag
 * reports. session_ doubles as the mark of a running drag: while it is set, an application-wide
 * event filter and an override cursor are in place, and the two come and go together. Release,
 * cancel(), Escape and a lost grab all end in finish(); the destructor undoes the same two things
 * without an end call.
 */
#include "app/views/timeline/TrimTracker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>
#include <utility>

#include "app/views/timeline/TimelineConstants.h"

namespace corvinelle::views {

TrimTracker::TrimTracker(TimelineCanvas& canvas, double bandTop, double bandHeight)
    : QObject(&canvas), canvas_(canvas), bandTop_(bandTop), bandHeight_(bandHeight) {}

TrimTracker::~TrimTracker() {
    // Without a running drag this tracker has pushed no cursor, and a restore would pop one set by
    // other code.
    if (!session_) return;
    // Torn down mid-drag (the window closing): leave no filter and no cursor behind.
    qApp->removeEventFilter(this);
    QGuiApplication::restoreOverrideCursor();
}

void TrimTracker::update(std::vector<TrimTarget> targets, bool enabled, double pixelsPerSecond, Callbacks callbacks) {
    targets_ = std::move(targets);
    enabled_ = enabled;
    pixelsPerSecond_ = pixelsPerSecond;
    callbacks_ = std::move(callbacks);
}

std::optional<TrimTarget> TrimTracker::targetAtX(const std::vector<TrimTarget>& targets, double laneX) {
    const TrimTarget* best = nullptr;
    double bestDistance = 0;
    for (const auto& t : targets) {
        const double left = t.frame.x();
        // The right end is excluded, so where two columns touch, the shared x belongs to one of
        // them.
        if (laneX < left || laneX >= left + t.frame.width()) continue;
        const double distance = std::abs(laneX - (left + t.frame.width() / 2));
        // With columns at 0 to 8 and 6 to 14 the centres are 4 and 10. At x = 7 both are 3 away
        // and the strict comparison keeps the first listed; at x = 7.5 the second wins, 2.5
        // against 3.5.
        if (!best || distance < bestDistance) {
            best = &t;
            bestDistance = distance;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<TrimTarget> TrimTracker::target(QPointF at) const {
    if (at.y() < bandTop_ || at.y() >= bandTop_ + bandHeight_) return std::nullopt;
    return targetAtX(targets_, at.x() - TimelineConstants::gutter);
}

TrimSession TrimTracker::session(const TrimTarget& target, double pixelsPerSecond) {
    return TrimSession{.clipId = target.clipId,
                       .path = target.path,
                       .edge = target.edge,
                       .startDuration = target.durationSecs,
                       .startIn = target.inSecs,
                       .startOut = target.outSecs,
                       .sourceDuration = target.sourceDurationSecs,
                       .isMusic = target.isMusic,
                       // Written so that NaN takes the floor as well.
                       .pixelsPerSecond = pixelsPerSecond >= minPixelsPerSecond ? pixelsPerSecond : minPixelsPerSecond};
}

bool TrimTracker::press(QMouseEvent& e) {
    // A press during a drag is refused, so the session is not overwritten and the cursor is not
    // pushed twice.
    if (e.button() != Qt::LeftButton || !enabled_ || session_) return false;
    const auto hit = target(e.position());
    if (!hit) return false;
    session_ = session(*hit, pixelsPerSecond_);
    running_ = callbacks_;
    // Distances are measured in scene coordinates, which for a widget are its window's, so the
    // canvas shifting under the pointer does not count as movement.
    pressSceneX_ = e.scenePosition().x();
    lastDx_ = 0;
    QGuiApplication::setOverrideCursor(Qt::SizeHorCursor);
    // Installed last, so it sees keys before every other application filter.
    qApp->installEventFilter(this);
    if (running_.began) running_.began(*hit);
    return true;
}

void TrimTracker::move(QMouseEvent& e) {
    if (!(e.buttons() & Qt::LeftButton)) {
        // The release went elsewhere.
        grabLost();
        return;
    }
    if (!session_) return;  // ended by Escape: the rest of the press is swallowed
    // Kept for cancel() and grabLost(), which have no pointer position of their own.
    lastDx_ = e.scenePosition().x() - pressSceneX_;
    if (running_.changed) running_.changed(*session_, lastDx_);
}

void TrimTracker::release(QMouseEvent& e) {
    if (session_) finish(e.scenePosition().x() - pressSceneX_);
}

void TrimTracker::cancel() {
    if (session_) finish(lastDx_);
}

void TrimTracker::grabLost() {
    // The drag is over before the canvas drops the pointer, so a cancel() reaching the tracker
    // from there finds no session. After Escape there is none either, and only the pointer is
    // given up.
    if (session_) finish(lastDx_);
    canvas_.cancelPointer();
}

void TrimTracker::finish(double dx) {
    // Callers check session_ first, since an empty one cannot be dereferenced. Session and
    // callbacks are moved out before anything is called, so `ended` may call back into the tracker
    // without ending the drag twice.
    const TrimSession session = *std::exchange(session_, std::nullopt);
    const Callbacks running = std::exchange(running_, {});
    qApp->removeEventFilter(this);
    QGuiApplication::restoreOverrideCursor();
    if (running.ended) running.ended(session, dx);
    canvas_.refreshCursor();
}

bool TrimTracker::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Accepted, so the key goes to the focus widget as a key press (eaten below)
            // instead of firing a shortcut.
            event->accept();
            return true;
        case QEvent::KeyPress:
            // finish() also removes this filter, so the keys after Escape reach the application
            // again.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && session_) finish(0);
            return true;
        case QEvent::KeyRelease:
            return true;
        case QEvent::WindowDeactivate:
            // The filter sits on the application and sees every window's events; only the canvas's
            // own window counts here.
            if (watched == canvas_.window()) grabLost();
            break;
        case QEvent::ApplicationDeactivate:
            grabLost();
            break;
        case QEvent::Show:
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->windowType() == Qt::Popup) grabLost();
            break;
        default:
            break;
    }
    return false;
}

}  // namespace corvinelle::views
