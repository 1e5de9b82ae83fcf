/*
 * Empties the strip's drag fields first and touches the model after that, so whatever reacts to
 * the model's change finds no drag left in the strip.
 */
#include "app/views/timeline/TimelineState.h"

#include "app/model/AppModel.h"
#include "app/views/timeline/LibraryHoverTracking.h"

namespace corvinelle::views {

void clearDragState(TimelineState& state, model::AppModel& model, bool clearLibraryPath) {
    state.draggingClipId.reset();
    state.draggingTrackId.reset();
    state.dragTranslation = 0.0;
    state.dropInsertIndex.reset();
    state.musicDropInsertIndex.reset();
    state.isLibraryDropHovering = false;
    state.frozenPhotoWidths.reset();
    state.frozenMusicFrames.reset();
    if (clearLibraryPath) {
        model.setDraggingLibraryPath(std::nullopt);
        model.draggingLibraryTimelineInsert.reset();
        model.draggingLibraryGridInsert.reset();
    }
    // Runs last and without condition, so no hover callback stays armed to reopen an insert slot.
    LibraryHoverTracking::disarm();
}

}  // namespace corvinelle::views
