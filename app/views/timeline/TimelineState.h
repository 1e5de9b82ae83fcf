#pragma once

// The timeline strip's transient editing state: drags, insert slots, hover, the playhead drag,
// the running edge trim, the drop hover and the widths frozen for a drag. The project itself is
// never held here; the model keeps it.
//
// Threads: main thread.

#include <QRectF>
#include <QUuid>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/views/timeline/TrimRecords.h"

namespace corvinelle::model {
class AppModel;
}

namespace corvinelle::views {

struct TimelineState {
    std::optional<std::string> draggingClipId;  // a clip being moved to a new place
    double dragTranslation = 0.0;               // of the running clip or track drag
    std::optional<std::size_t> dropInsertIndex;  // the photo lane's open insert slot
    std::optional<QUuid> draggingTrackId;        // a music track being moved
    std::optional<std::size_t> musicDropInsertIndex;
    std::optional<double> hoverTime;  // seconds under the hovering pointer
    bool isDraggingPlayhead = false;
    std::optional<TrimSession> trimSession;
    bool isLibraryDropHovering = false;
    std::optional<std::vector<double>> frozenPhotoWidths;  // cell widths kept for a drag
    std::optional<std::vector<QRectF>> frozenMusicFrames;

    // A gesture that owns the pointer, during which the strip does not scroll.
    bool locksScrolling() const {
        return trimSession || draggingClipId || draggingTrackId || isLibraryDropHovering;
    }
};

// Ends every drag: the strip's drag fields, and with `clearLibraryPath` the model's library drag
// fields too; the library drag's hover tracking is disarmed either way. Hover, the playhead drag
// and a running trim stay.
void clearDragState(TimelineState& state, model::AppModel& model, bool clearLibraryPath = true);

}  // namespace corvinelle::views
