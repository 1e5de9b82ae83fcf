#include "app/views/DragSessionEndMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <memory>

#include "app/bridge/NotificationHub.h"

namespace corvinelle::views {

namespace {
std::unique_ptr<DragSessionEndMonitor>& installed() {
    static std::unique_ptr<DragSessionEndMonitor> monitor;
    return monitor;
}
}  // namespace

void DragSessionEndMonitor::arm() {
    disarm();
    installed().reset(new DragSessionEndMonitor);
    QCoreApplication::instance()->installEventFilter(installed().get());
}

void DragSessionEndMonitor::disarm() {
    // Deleting the filter object removes it from the application.
    installed().reset();
}

bool DragSessionEndMonitor::isArmed() { return installed() != nullptr; }

void DragSessionEndMonitor::scheduleEnd() {
    // After the event has been dispatched as usual; a gesture that disarmed meanwhile wins.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (!isArmed()) return;
            bridge::NotificationHub::instance().post(QString(timelineDragSessionEnded));
            disarm();
        },
        Qt::QueuedConnection);
}

bool DragSessionEndMonitor::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonRelease:
            // A widget's release also passes its window first: count the window's only.
            if (watched->isWindowType() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) scheduleEnd();
            break;
        case QEvent::KeyPress:
            if (watched->isWindowType() && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) scheduleEnd();
            break;
        case QEvent::ShortcutOverride:
            // An Escape shortcut takes the key before any window sees its press; the override
            // goes to the focus object alone.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) scheduleEnd();
            break;
        default:
            break;
    }
    return false;
}

}  // namespace corvinelle::views
