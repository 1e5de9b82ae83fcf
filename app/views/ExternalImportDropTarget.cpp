/*
 * Filters the drag events of one view, asks validate() whether the drag may be imported, mirrors
 * the answer into the model's hover flag and starts the import on a drop. The highlight follows
 * the model through a signal and is not touched by the event code. Drag events of the view are
 * consumed whether accepted or refused; its other events pass through.
 */
#include "app/views/ExternalImportDropTarget.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include "app/intake/DropSnapshot.h"
#include "app/intake/MediaTypes.h"
#include "app/intake/TimelineMediaDrag.h"
#include "app/model/AppModel.h"
#include "app/views/DropHighlightOverlay.h"

namespace corvinelle::views {

ExternalImportDropTarget::ExternalImportDropTarget(model::AppModel& model, QWidget& view)
    : QObject(&view), model_(model), view_(view), highlight_(new DropHighlightOverlay(&view)) {
    view_.setAcceptDrops(true);
    view_.installEventFilter(this);
    // The connection below reports later changes, so the present state is copied once by hand.
    highlight_->setTargeted(model_.isDropTargeted());
    connect(&model_, &model::AppModel::isDropTargetedChanged, highlight_,
            [this] { highlight_->setTargeted(model_.isDropTargeted()); });
}

ExternalImportDropTarget::~ExternalImportDropTarget() { lifetime_.cancel(); }

bool ExternalImportDropTarget::validate(const QMimeData& data) const {
    if (model_.draggingLibraryPath()) return false;
    if (intake::TimelineMediaDrag::isInternal(data)) return false;
    return intake::DropImport::offersRegisteredDropType(data.formats());
}

bool ExternalImportDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &view_) return false;
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const bool ok = drag->mimeData() && validate(*drag->mimeData());
            model_.setIsDropTargeted(ok);
            if (ok) {
                // Tells the source that its data is copied; a source told of a move may delete its
                // originals.
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            model_.setIsDropTargeted(false);
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // No leave event follows a drop, so the flag is cleared here, ahead of the early
            // returns.
            model_.setIsDropTargeted(false);
            if (!drop->mimeData() || !validate(*drop->mimeData())) {
                drop->ignore();
                return true;
            }
            auto snapshot = intake::DropImport::DropSnapshot::capture(*drop->mimeData());
            // A drag can offer a registered format and still yield nothing to import.
            if (snapshot.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            async::spawn(model_.importDropped(std::move(snapshot)), lifetime_);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace corvinelle::views
