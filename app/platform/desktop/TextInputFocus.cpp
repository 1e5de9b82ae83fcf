#include "app/platform/desktop/TextInputFocus.h"

#include <QGuiApplication>
#include <QObject>
#include <QVariant>

namespace corvinelle::platform::desktop {

namespace {

bool isTextInput(const QObject* object) {
    if (object->inherits("QLineEdit") || object->inherits("QTextEdit") || object->inherits("QPlainTextEdit") ||
        object->inherits("QAbstractSpinBox")) {
        return true;
    }
    return object->inherits("QComboBox") && object->property("editable").toBool();
}

}  // namespace

bool isTextInputFocused() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    // A spin box's and an editable combo box's own line edit holds their focus.
    const QObject* object = QGuiApplication::focusObject();
    return object && isTextInput(object);
}

}  // namespace corvinelle::platform::desktop
