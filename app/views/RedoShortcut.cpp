/*
 * Watches the whole application for Ctrl+Y and starts the model's redo as a coroutine bound to the
 * given lifetime. The filter's return value decides the key's fate: false lets it travel on, true
 * ends it here.
 */
#include "app/views/RedoShortcut.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include "app/model/AppModel.h"
#include "app/platform/desktop/TextInputFocus.h"

namespace corvinelle::views {

RedoShortcut::RedoShortcut(model::AppModel& model, async::CancelToken lifetime, QObject* parent)
    : QObject(parent), model_(&model), lifetime_(std::move(lifetime)) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

RedoShortcut::~RedoShortcut() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool RedoShortcut::eventFilter(QObject* watched, QEvent* event) {
    // The same press is delivered again to widgets after the window, so other receivers are passed
    // over. The model pointer turns null once the model is destroyed.
    if (event->type() != QEvent::KeyPress || !model_ || !qobject_cast<QWindow*>(watched)) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad and the keyboard group say where a key came from, not what the user chose.
    const auto modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    // An exact match: Ctrl+Shift+Y or Ctrl+Alt+Y passes through.
    if (key->key() != Qt::Key_Y || modifiers != Qt::ControlModifier) return false;
    if (platform::desktop::isTextInputFocused()) return false;
    if (model_->canRedo()) async::spawn(model_->redoEditing(), lifetime_);
    return true;
}

}  // namespace corvinelle::views
