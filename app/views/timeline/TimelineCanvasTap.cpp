// The strip's single click: a photo clip or a music track is selected and the playhead goes to
// it; anywhere else the playhead goes to the time under the click.
#include "app/views/timeline/TimelineCanvas.h"

#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/playback/SelectionClickMode.h"
#include "app/views/timeline/TimelineTap.h"

namespace corvinelle::views {

void TimelineCanvas::handleTimelineTap(QPointF at, Qt::KeyboardModifiers modifiers) {
    if (state_.draggingClipId || state_.draggingTrackId || state_.isDraggingPlayhead || state_.trimSession) return;
    if (state_.hoverTime) {
        const auto old = std::exchange(state_.hoverTime, std::nullopt);
        hoverDidChange(old);
    }
    const TimelineTap tap =
        classifyTap(at, TimelineConstants::gutter, layout_.ranges, layout_.total, layout_.trackW, layout_.tracks);
    const auto mode = playback::SelectionClickMode::fromEventModifiers(modifiers);
    switch (tap.target) {
        case TimelineTap::Target::photoClip:
            model_.selectClip(layout_.ranges[tap.index].clip.id, mode);
            playback_.seek(tap.seekSecs, false);
            break;
        case TimelineTap::Target::musicTrack:
            model_.selectPlaylistItem(layout_.tracks[tap.index].id(), mode);
            playback_.seek(tap.seekSecs, false);
            break;
        case TimelineTap::Target::time:
            playback_.seek(tap.seekSecs, true);
            break;
    }
}

}  // namespace corvinelle::views
