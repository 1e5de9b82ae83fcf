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

// The object whose undo() and redo() slots act on the typing: the focus object itself, or the
// line edit inside a spin box or combo box that holds the focus.
QObject* typingTarget() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    QObject* object = QGuiApplication::focusObject();
    if (!object || !isTextInput(object)) return nullptr;
    if (object->inherits("QAbstractSpinBox") || object->inherits("QComboBox")) {
        for (QObject* child : object->findChildren<QObject*>()) {
            if (child->inherits("QLineEdit")) return child;
        }
        return nullptr;
    }
    return object;
}

bool sendToTyping(const char* slot) {
    QObject* target = typingTarget();
    return target && QMetaObject::invokeMethod(target, slot);
}

}  // namespace

bool undoFocusedTextInput() { return sendToTyping("undo"); }

bool redoFocusedTextInput() { return sendToTyping("redo"); }

bool isTextInputFocused() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    // A spin box's and an editable combo box's own line edit holds their focus.
    const QObject* object = QGuiApplication::focusObject();
    return object && isTextInput(object);
}

}  // namespace corvinelle::platform::desktop
