#pragma once

// Makes a window's content take files, folders and media data dragged in from other programs.
// It watches the drag events of the view it is given (children that take drops keep theirs),
// keeps the model's hover flag, which shows the drop highlight, and on a drop takes a snapshot
// of the drag's data at once (the data dies with the event) and hands it to the model's import,
// which runs afterwards. Drags that start inside the application are refused: the library's
// own item drag and our media-path payload.
//
// Threads: main thread.

#include <QObject>

#include "app/platform/async/CancelToken.h"

class QMimeData;
class QWidget;

namespace corvinelle::model {
class AppModel;
}

namespace corvinelle::views {

class DropHighlightOverlay;

class ExternalImportDropTarget : public QObject {
    Q_OBJECT
public:
    // Accepts drops on `view` and lays the drop highlight over it.
    ExternalImportDropTarget(model::AppModel& model, QWidget& view);
    ~ExternalImportDropTarget() override;

    // Whether the drag could be imported (first matching rule wins): no library drag running,
    // not our own payload, and some format of a registered drop type.
    bool validate(const QMimeData& data) const;

    DropHighlightOverlay* highlight() const { return highlight_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    model::AppModel& model_;
    QWidget& view_;
    DropHighlightOverlay* highlight_;
    async::CancelToken lifetime_;  // the imports this target started
};

}  // namespace corvinelle::views
