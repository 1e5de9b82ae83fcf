/*
 * Turns the drag of a trim edge into model writes and matching previews. A begin ends other
 * gestures, selects the target, stores a session in the canvas state and starts the preview. Each
 * later step goes through applyTrimDrag, which sends music sessions their own way. An end writes
 * once more, then clears the session and stops the preview. Begin and end both lay the canvas out
 * again after changing the session, since the layout depends on whether a trim is running.
 */
#include "app/views/timeline/EdgeTrims.h"

#include "app/intake/VideoFrameSampler.h"
#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/playback/SelectionClickMode.h"
#include "app/views/timeline/PhotoLane.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TrimMath.h"

namespace corvinelle::views {

EdgeTrims::EdgeTrims(TimelineCanvas& canvas)
    : canvas_(canvas),
      sourceLength_([](const std::string& path) { return intake::VideoFrameSampler::shared().duration(path); }) {}

bool EdgeTrims::overlayEnabled() const {
    const auto& s = canvas_.state();
    return !s.draggingClipId && !s.draggingTrackId && !s.isLibraryDropHovering;
}

TrimTracker::Callbacks EdgeTrims::photoCallbacks(double pixelsPerSecond) {
    // The callbacks hold this object, so they must not run after it is gone. The scale is fixed
    // when they are made and only the begin uses it, to build the session.
    return {.began = [this, pixelsPerSecond](const TrimTarget& t) { beginPhotoTrim(t, pixelsPerSecond); },
            .changed = [this](const TrimSession& s, double dx) { changeTrim(s, dx); },
            .ended = [this](const TrimSession& s, double dx) { endPhotoTrim(s, dx); }};
}

TrimTracker::Callbacks EdgeTrims::musicCallbacks(double pixelsPerSecond) {
    return {.began = [this, pixelsPerSecond](const TrimTarget& t) { beginMusicTrim(t, pixelsPerSecond); },
            .changed = [this](const TrimSession& s, double dx) { changeTrim(s, dx); },
            .ended = [this](const TrimSession& s, double dx) { endMusicTrim(s, dx); }};
}

EdgeTrims::Bounds EdgeTrims::boundsFor(const std::string& path) {
    Bounds b{.path = path};
    // The lane knows its cells' kinds (the title slide is none); no probe here.
    b.isVideo = canvas_.photoLane().isVideoPath(path);
    const double maxD = canvas_.model().maxDurationSecs(path);
    b.minD = b.isVideo ? model::AppModel::minVideoDurationSecs : model::AppModel::minClipDurationSecs;
    b.maxD = maxD;
    // Only a video has its source length read; a still, or a reader that was cleared, leaves 0.
    b.source = b.isVideo && sourceLength_ ? sourceLength_(path) : 0.0;
    return b;
}

void EdgeTrims::endOtherGestures() {
    auto& s = canvas_.state();
    clearDragState(s, canvas_.model(), true);
    if (s.hoverTime) {
        // The hover is emptied before the canvas is told, so the handler sees the new state and
        // gets the old time as its argument.
        const auto old = std::exchange(s.hoverTime, std::nullopt);
        canvas_.hoverDidChange(old);
    }
    canvas_.playback().endScrubPreview();
}

void EdgeTrims::beginPhotoTrim(const TrimTarget& target, double pixelsPerSecond) {
    auto& s = canvas_.state();
    endOtherGestures();
    canvas_.model().selectClip(target.clipId, playback::SelectionClickMode::replace);
    s.trimSession = TrimTracker::session(target, pixelsPerSecond);
    // Read once here for the whole drag; applyTrimDrag reuses these bounds at each step.
    bounds_ = boundsFor(target.path);
    if (bounds_->isVideo) {
        // With an in point of 2 s and a length of 5 s, the leading edge previews 2 s of the source
        // and the trailing edge 7 s.
        const double edge = target.edge == TrimEdge::leading ? target.inSecs : target.inSecs + target.durationSecs;
        canvas_.playback().previewVideoTrimEdge(target.path, edge);
    }
    // Trimming lays the lane out without the least cell width and shows the ranges' end.
    canvas_.relayout();
    canvas_.stateDidChange();
}

void EdgeTrims::changeTrim(const TrimSession& session, double dx) { applyTrimDrag(session, dx, false); }

void EdgeTrims::endPhotoTrim(const TrimSession& session, double dx) {
    // A session without a clip id writes nothing, but the cleanup below still runs. The write
    // comes first because it uses the bounds that are reset afterwards.
    if (!session.clipId.empty()) applyTrimDrag(session, dx, true);
    canvas_.state().trimSession.reset();
    bounds_.reset();
    canvas_.playback().endVideoTrimPreview();
    canvas_.relayout();
    canvas_.stateDidChange();
}

void EdgeTrims::beginMusicTrim(const TrimTarget& target, double pixelsPerSecond) {
    endOtherGestures();
    if (const auto id = trackIdFromText(target.clipId)) {
        canvas_.model().selectPlaylistItem(*id, playback::SelectionClickMode::replace);
    }
    canvas_.state().trimSession = TrimTracker::session(target, pixelsPerSecond);
    // The audition is opened before the first edge is played, and endMusicTrim closes it.
    canvas_.playback().beginMusicTrimAudition();
    canvas_.playback().auditionMusicTrim(target.path, target.edge == TrimEdge::leading ? target.inSecs : target.outSecs);
    canvas_.relayout();
    canvas_.stateDidChange();
}

void EdgeTrims::endMusicTrim(const TrimSession& session, double dx) {
    if (!session.clipId.empty()) applyTrimDrag(session, dx, true);
    canvas_.state().trimSession.reset();
    canvas_.playback().endMusicTrimAudition();
    canvas_.relayout();
    canvas_.stateDidChange();
}

void EdgeTrims::applyMusicTrimDrag(const TrimSession& session, double dx, bool commitAudio) {
    const auto id = trackIdFromText(session.clipId);
    if (!id) return;
    const MusicTrim trim = musicTrim(session, dx, model::AppModel::minMusicSegmentSecs);
    canvas_.model().setMusicTrim(*id, trim.inSecs, trim.outSecs, commitAudio);
    // The last write plays no edge, as endMusicTrim ends the audition right after it.
    if (!commitAudio) {
        canvas_.playback().auditionMusicTrim(session.path,
                                             session.edge == TrimEdge::leading ? trim.inSecs : trim.outSecs);
    }
}

void EdgeTrims::applyTrimDrag(const TrimSession& session, double dx, bool commitAudio) {
    if (session.isMusic) return applyMusicTrimDrag(session, dx, commitAudio);
    // Kept bounds count only for the path they were read for; a step for another path, or without
    // a begin, reads its own.
    const Bounds b = bounds_ && bounds_->path == session.path ? *bounds_ : boundsFor(session.path);
    const ClipTrim trim = clipTrim(session, dx, b.minD, b.maxD, b.source, b.isVideo);
    canvas_.model().setClipTrim(session.path, trim.length, trim.inPoint, commitAudio);
    // A photo trim can change the running time, so the clock is synced, and only after the model
    // holds the new trim.
    canvas_.playback().syncDuration(commitAudio);
    if (!commitAudio && b.isVideo) {
        // The edge comes from the trim that clipTrim returned, not from the raw drag, so the
        // preview shows what was written to the model.
        const double edge = session.edge == TrimEdge::leading ? trim.inPoint : trim.inPoint + trim.length;
        canvas_.playback().previewVideoTrimEdge(session.path, edge);
    }
}

}  // namespace corvinelle::views
