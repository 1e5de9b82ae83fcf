#include "app/platform/desktop/TextInputFocus.h"

#include <QGuiApplication>
#include <QInputMethodQueryEvent>

namespace corvinelle::platform::desktop {

bool acceptsTextInput(QObject* object) {
    if (!object) return false;
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(object, &query);
    return query.value(Qt::ImEnabled).toBool();
}

bool isTextInputFocused() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return acceptsTextInput(QGuiApplication::focusObject());
}

}  // namespace corvinelle::platform::desktop
