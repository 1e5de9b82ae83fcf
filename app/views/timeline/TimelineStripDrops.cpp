// The strip's part in library and file drops: the drop target on the lane and the empty row,
// and the library drag's hover, which follows the pointer against the lane's visible frame.

#include "app/views/timeline/TimelineStrip.h"

#include <QPointer>

#include "app/model/AppModel.h"
#include "app/views/timeline/LibraryHoverTracking.h"
#include "app/views/timeline/PhotoLane.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TimelineDropTarget.h"
#include "app/views/timeline/WindowFrameProbe.h"

namespace corvinelle::views {

namespace TC = TimelineConstants;

void TimelineStrip::setUpDrops() {
    new TimelineDropTarget(*this);
    frameProbe_ = std::make_unique<WindowFrameProbe>(*canvas_, [this] { reportLaneFrame(); });
    connect(canvas_, &TimelineCanvas::layoutChanged, this, &TimelineStrip::reportLaneFrame);
    connect(canvas_, &TimelineCanvas::stateChanged, this, &TimelineStrip::reportLaneFrame);
    connect(&model_, &model::AppModel::draggingLibraryPathChanged, this, &TimelineStrip::libraryPathDidChange);
    reportLaneFrame();
}

void TimelineStrip::reportLaneFrame() {
    const PhotoLane& lane = canvas_->photoLane();
    const QRectF laneRect = lane.laneRect();
    QWidget* window = canvas_->window();
    // Only the part the scroll view shows: a zoomed lane reaches far past the strip, over the
    // library beside it, where the library's own reorder must not count as a timeline hover.
    LibraryHoverTracking::updateGeometry({.window = window,
                                          .windowFrame = WindowFrameProbe::visibleInWindow(*canvas_, laneRect),
                                          .laneLeadingX = canvas_->mapTo(window, laneRect.topLeft()).x(),
                                          .widths = lane.laneWidths(),
                                          .gap = TC::clipGap,
                                          .minIndex = lane.titleOffset()});
}

void TimelineStrip::armLibraryHover() {
    LibraryHoverTracking::arm([strip = QPointer(this)](bool hovering, std::optional<std::size_t> insert) {
        if (strip) strip->applyLibraryHover(hovering, insert);
    });
}

void TimelineStrip::libraryPathDidChange() {
    auto& s = canvas_->state();
    if (model_.draggingLibraryPath()) {
        if (!s.frozenPhotoWidths) {
            s.frozenPhotoWidths = canvas_->photoLane().computedWidths();
            canvas_->stateDidChange();
        }
        armLibraryHover();
        LibraryHoverTracking::evaluate();
        return;
    }
    if (s.draggingClipId) return;
    LibraryHoverTracking::disarm();
    // A drop that keeps the clip count and the running time leaves the strip in place: the
    // slot and the frozen widths end with the drag, not with the next one.
    if (s.isLibraryDropHovering || s.dropInsertIndex || s.frozenPhotoWidths) {
        s.isLibraryDropHovering = false;
        s.dropInsertIndex.reset();
        s.frozenPhotoWidths.reset();
        canvas_->stateDidChange();
    }
}

void TimelineStrip::applyLibraryHover(bool hovering, std::optional<std::size_t> insert) {
    auto& s = canvas_->state();
    if (s.draggingClipId || s.trimSession) return;
    if (!hovering || !insert) {
        if (s.isLibraryDropHovering || s.dropInsertIndex) {
            s.isLibraryDropHovering = false;
            s.dropInsertIndex.reset();
            canvas_->stateDidChange();
        }
        model_.draggingLibraryTimelineInsert.reset();
        return;
    }
    model_.draggingLibraryTimelineInsert = static_cast<std::int64_t>(*insert);
    if (s.isLibraryDropHovering && s.dropInsertIndex == insert) return;
    s.isLibraryDropHovering = true;
    s.dropInsertIndex = insert;
    canvas_->stateDidChange();
}

}  // namespace corvinelle::views
