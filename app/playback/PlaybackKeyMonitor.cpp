/*
 * Space and arrow presses become calls on the controller: toggle(), or arrowStep() for the
 * distance and then nudgePlayhead(). The filter returns true only for a press it acted on, which
 * ends Qt's delivery of that event. Releases travel on even when they reset the arrow
 * acceleration. The controller is held weakly, so keys pass through once it has been destroyed.
 */
#include "app/playback/PlaybackKeyMonitor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

#include "app/playback/PlaybackController.h"

namespace corvinelle::playback {

PlaybackKeyMonitor::PlaybackKeyMonitor(PlaybackController& controller) : controller_(&controller) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

PlaybackKeyMonitor::~PlaybackKeyMonitor() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool PlaybackKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    if (!controller_ || !qobject_cast<QWindow*>(watched)) return false;
    // The cast comes first because popups exist only under a QApplication; with a plain core or
    // GUI application the check is skipped.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activePopupWidget()) return false;

    const auto* key = static_cast<QKeyEvent*>(event);
    const bool isArrow = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right;
    if (type == QEvent::KeyRelease) {
        // X11 and Wayland repeat a held key as release/press pairs: only a real release ends a hold.
        if (isArrow && !key->isAutoRepeat()) controller_->resetArrowAcceleration();
        return false;
    }
    // The keypad and the keyboard group say where a key came from, not what the user chose.
    const auto modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (key->key() == Qt::Key_Space) {
        if (modifiers != Qt::NoModifier || PlaybackController::isTextInputFirstResponder()) return false;
        controller_->toggle();
        return true;
    }
    if (isArrow) {
        // An exact match, so Ctrl+Shift+Left is not taken for Shift+Left and goes on to the
        // widgets.
        const bool shift = modifiers == Qt::ShiftModifier;
        if ((modifiers != Qt::NoModifier && !shift) || PlaybackController::isTextInputFirstResponder()) return false;
        const double step = controller_->arrowStep(shift);
        controller_->nudgePlayhead(key->key() == Qt::Key_Left ? -step : step);
        return true;
    }
    return false;
}

}  // namespace corvinelle::playback
