/*
 * Filters the drag and drop events of the strip's canvas and empty row and turns them into hover
 * state, an insert slot and, at the drop, a change to the model. Events are sorted by payload
 * first: a library drag inserts or moves one media path, while an import is captured as a snapshot
 * and handed to an asynchronous task. The hover flag and the slot live in the canvas's state,
 * where moves write them, the drop reads the slot and leaving clears both. What a drop needs from
 * the event's data is taken out before the handler returns.
 */
#include "app/views/timeline/TimelineDropTarget.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include "app/intake/DropSnapshot.h"
#include "app/intake/MediaTypes.h"
#include "app/intake/TimelineMediaDrag.h"
#include "app/model/AppModel.h"
#include "app/views/timeline/ClipReorder.h"
#include "app/views/timeline/PhotoLane.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TimelineStrip.h"

namespace corvinelle::views {

namespace TC = TimelineConstants;
namespace MediaDrag = intake::TimelineMediaDrag;

namespace {

// Places the item once the drop has returned: the drop's data dies with the event, the path
// does not.
void placeLater(model::AppModel& model, const QString& path, std::size_t insertBefore) {
    // The model is the call's context object, so a call still queued when the model is destroyed
    // is dropped, and the captured reference is not used after that.
    QMetaObject::invokeMethod(
        &model,
        [&model, path = path.toStdString(), insertBefore] {
            model.insertOrMoveMedia(path, static_cast<std::int64_t>(insertBefore));
        },
        Qt::QueuedConnection);
}

}  // namespace

// The strip is the QObject parent and so owns this target. The two watched pointers are taken here
// once, for the comparisons in eventFilter.
TimelineDropTarget::TimelineDropTarget(TimelineStrip& strip)
    : QObject(&strip), strip_(strip), canvas_(strip.canvas()), emptyRow_(strip.emptyRow()) {
    for (QWidget* view : {static_cast<QWidget*>(strip_.canvas()), strip_.emptyRow()}) {
        // Without this Qt delivers no drag events to the view, and the filter would have nothing
        // to see.
        view->setAcceptDrops(true);
        view->installEventFilter(this);
    }
}

// Stops imports still running under this token, which laneDrop and emptyRowEvent hand to each task
// they spawn.
TimelineDropTarget::~TimelineDropTarget() { lifetime_.cancel(); }

QStringList TimelineDropTarget::timelineDropTypes() {
    return QStringList{QString::fromLatin1(MediaDrag::typeIdentifier)} + intake::DropImport::registeredDropTypes();
}

bool TimelineDropTarget::isLibraryMediaDrag(const QMimeData& data) { return MediaDrag::isInternal(data); }

// The library test comes first, so a drag never counts as both kinds even if it also offers a
// registered type.
bool TimelineDropTarget::isExternalImport(const QMimeData& data) {
    return !isLibraryMediaDrag(data) && intake::DropImport::offersRegisteredDropType(data.formats());
}

// The position is in canvas coordinates, the same space as the lane's rectangle; the empty row has
// no such test and takes a drop anywhere on it.
bool TimelineDropTarget::onLane(QPointF at) const { return strip_.canvas()->photoLane().laneRect().contains(at); }

void TimelineDropTarget::dropExited() {
    auto& canvas = *strip_.canvas();
    auto& s = canvas.state();
    // Moves outside the band call this again and again; with nothing to clear, no repaint is asked
    // for.
    if (!s.dropInsertIndex && !s.isLibraryDropHovering) return;
    s.dropInsertIndex.reset();
    s.isLibraryDropHovering = false;
    canvas.stateDidChange();
}

void TimelineDropTarget::updateInsert(double canvasX) {
    auto& canvas = *strip_.canvas();
    auto& s = canvas.state();
    const PhotoLane& lane = canvas.photoLane();
    // The gutter is taken off because the lane's widths count from time 0: a pointer at canvas x
    // 83 is 72 pt into the track.
    const std::size_t slot = ClipReorder::insertIndexAtX(canvasX - TC::gutter, lane.laneWidths(), TC::clipGap, lane.titleOffset());
    // An empty optional never equals a slot, so the first move always sets one; later moves
    // repaint only when the slot changes.
    if (s.dropInsertIndex == slot) return;
    s.dropInsertIndex = slot;
    canvas.stateDidChange();
}

// Handles enter and move alike except outside the band, where a library enter is accepted but an
// import enter is refused. The drop action is set before each accept, so the cursor and the source
// see a move for library items and a copy for imports.
void TimelineDropTarget::laneDragMove(QDragMoveEvent& event, bool entering) {
    const QMimeData* data = event.mimeData();
    auto& canvas = *strip_.canvas();
    auto& s = canvas.state();
    const bool onBand = onLane(event.position());
    if (data && isLibraryMediaDrag(*data)) {
        if (!onBand) {
            dropExited();
            // The enter is taken all the same, or the moves that reach the lane would go elsewhere.
            if (entering) event.accept();
            else event.ignore();
            return;
        }
        // The flag is tested by itself because updateInsert repaints only for a changed slot and
        // does not touch the hover.
        if (!s.isLibraryDropHovering) {
            s.isLibraryDropHovering = true;
            canvas.stateDidChange();
        }
        updateInsert(event.position().x());
        event.setDropAction(Qt::MoveAction);
        event.accept();
        return;
    }
    if (data && isExternalImport(*data)) {
        if (entering && !onBand) {
            event.ignore();  // on to the window's drop target
            return;
        }
        if (s.isLibraryDropHovering) dropExited();  // files show no slot
        event.setDropAction(Qt::CopyAction);
        event.accept();
        return;
    }
    event.ignore();
}

// Decides again from the drop's own data and position rather than relying on what the last move
// accepted.
void TimelineDropTarget::laneDrop(QDropEvent& event) {
    const QMimeData* data = event.mimeData();
    auto& canvas = *strip_.canvas();
    model::AppModel& model = canvas.model();
    if (data && isLibraryMediaDrag(*data)) {
        if (!onLane(event.position())) {
            dropExited();
            event.ignore();
            return;
        }
        // Read before clearDragState, so the slot is in hand whatever that call resets. With no
        // slot open, the item goes in at the title offset.
        const std::size_t target = canvas.state().dropInsertIndex.value_or(canvas.photoLane().titleOffset());
        const auto path = MediaDrag::loadPath(*data);
        strip_.clearDragState();
        if (!path) {
            event.ignore();
            return;
        }
        placeLater(model, *path, target);
        event.setDropAction(Qt::MoveAction);
        event.accept();
        return;
    }
    if (data && isExternalImport(*data)) {
        // Captured while the event's data is still alive; the task started below owns the snapshot
        // and can outlast the event.
        auto snapshot = intake::DropImport::DropSnapshot::capture(*data);
        dropExited();
        if (snapshot.isEmpty()) {
            event.ignore();
            return;
        }
        async::spawn(model.importDropped(std::move(snapshot)), lifetime_);
        event.setDropAction(Qt::CopyAction);
        event.accept();
        return;
    }
    event.ignore();
}

// Both kinds of drag use this one flag on the empty row, although on the lane only library drags
// set it. An unchanged value asks for no repaint.
void TimelineDropTarget::setEmptyRowHover(bool hovering) {
    auto& canvas = *strip_.canvas();
    if (canvas.state().isLibraryDropHovering == hovering) return;
    canvas.state().isLibraryDropHovering = hovering;
    canvas.stateDidChange();
}

// Returns true for the drag events it has dealt with, refused ones included, so the row's own
// handlers do not see them; other events pass through.
bool TimelineDropTarget::emptyRowEvent(QEvent& event) {
    switch (event.type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // One cast serves both cases, since QDragEnterEvent derives from QDragMoveEvent.
            auto& drag = static_cast<QDragMoveEvent&>(event);
            const QMimeData* data = drag.mimeData();
            const bool library = data && isLibraryMediaDrag(*data);
            if (!library && !(data && isExternalImport(*data))) {
                drag.ignore();
                return true;
            }
            setEmptyRowHover(true);
            drag.setDropAction(library ? Qt::MoveAction : Qt::CopyAction);
            drag.accept();
            return true;
        }
        case QEvent::DragLeave:
            setEmptyRowHover(false);
            return true;
        case QEvent::Drop: {
            auto& drop = static_cast<QDropEvent&>(event);
            const QMimeData* data = drop.mimeData();
            model::AppModel& model = strip_.canvas()->model();
            if (data && isLibraryMediaDrag(*data)) {
                const auto path = MediaDrag::loadPath(*data);
                strip_.clearDragState();
                if (!path) {
                    drop.ignore();
                    return true;
                }
                // The empty row has no slots to choose from, so the item always goes in before
                // index 0.
                placeLater(model, *path, 0);
                drop.setDropAction(Qt::MoveAction);
                drop.accept();
                return true;
            }
            setEmptyRowHover(false);
            // Missing or unsuitable data yields an empty snapshot, so it leaves through the same
            // refusal below as an import with nothing in it.
            auto snapshot = data && isExternalImport(*data) ? intake::DropImport::DropSnapshot::capture(*data)
                                                              : intake::DropImport::DropSnapshot{};
            if (snapshot.isEmpty()) {
                drop.ignore();
                return true;
            }
            async::spawn(model.importDropped(std::move(snapshot)), lifetime_);
            drop.setDropAction(Qt::CopyAction);
            drop.accept();
            return true;
        }
        default:
            return false;
    }
}

bool TimelineDropTarget::eventFilter(QObject* watched, QEvent* event) {
    // Only addresses are compared here; neither watched pointer is dereferenced.
    if (watched == emptyRow_) return emptyRowEvent(*event);
    if (watched != canvas_) return false;
    switch (event->type()) {
        case QEvent::DragEnter:
            laneDragMove(*static_cast<QDragMoveEvent*>(event), true);
            return true;
        case QEvent::DragMove:
            laneDragMove(*static_cast<QDragMoveEvent*>(event), false);
            return true;
        case QEvent::DragLeave:
            dropExited();
            return true;
        case QEvent::Drop:
            laneDrop(*static_cast<QDropEvent*>(event));
            return true;
        default:
            return false;
    }
}

}  // namespace corvinelle::views
