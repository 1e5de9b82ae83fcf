#pragma once

// Ctrl+Y redoes anywhere in the application's windows, beside the Edit menu's Ctrl+Shift+Z. An
// event filter on the application that looks only at key presses sent to a QWindow, so each press
// is seen once, before any widget. While a text input has the focus the key goes on to it (the
// input redoes its own typing); otherwise the project's redo runs when there is one, and the key
// is taken either way.
//
// Threads: main thread (event dispatch).

#include <QObject>
#include <QPointer>

#include "app/platform/async/CancelToken.h"

namespace corvinelle::model {
class AppModel;
}

namespace corvinelle::views {

class RedoShortcut : public QObject {
    Q_OBJECT

public:
    // Installs itself on the application; removed when destroyed. Redo chains run under `lifetime`.
    RedoShortcut(model::AppModel& model, async::CancelToken lifetime, QObject* parent = nullptr);
    ~RedoShortcut() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<model::AppModel> model_;
    async::CancelToken lifetime_;
};

}  // namespace corvinelle::views
