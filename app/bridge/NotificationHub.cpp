#include "app/bridge/NotificationHub.h"

#include <QCoreApplication>
#include <QThread>

namespace corvinelle::bridge {

NotificationHub::NotificationHub() {
    // Pushing from the creating thread is allowed, whichever thread that is.
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread()) moveToThread(app->thread());
}

NotificationHub& NotificationHub::instance() {
    static NotificationHub hub;  // thread-safe initialisation; lives until exit
    return hub;
}

void NotificationHub::post(const QString& name, const QVariant& object) {
    if (QThread::currentThread() == thread()) {
        emit posted(name, object);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, name, object] { emit posted(name, object); }, Qt::QueuedConnection);
}

}  // namespace corvinelle::bridge
