/*
 * Handles the gestures that show a time or frame other than the playing one: the playhead drag,
 * the hover preview and the video trim edge. Hovering sets scrubPreviewTime_ and leaves mediaTime_
 * alone, so ending it just redraws the clock's time. A drag sets isPlayheadScrubbing_, which hands
 * the music audition over to seek().
 */
#include "app/playback/PlaybackController.h"

#include <algorithm>
#include <cmath>

#include "app/looks/TitleSlide.h"
#include "app/motion/TimelineMath.h"

namespace corvinelle::playback {

void PlaybackController::beginPlayheadScrub() {
    ++gestureCalls_.scrubBegins;
    // A stop still pending from a hover or arrow step would otherwise cut into the drag's
    // audition.
    cancelMusicSelectionAuditionStop();
    isPlayheadScrubbing_ = true;
    playheadScrubLastTime_.reset();
}

void PlaybackController::endPlayheadScrub() {
    ++gestureCalls_.scrubEnds;
    if (!isPlayheadScrubbing_) return;
    isPlayheadScrubbing_ = false;
    playheadScrubLastTime_.reset();
    stopMusicSelectionAudition();
}

void PlaybackController::scrubPreview(double x) {
    if (isPlaying_) return;
    // Same clamp as in seek(): NaN becomes 0 and times past the end become the duration.
    const double t = std::min(std::max(0.0, x), std::max(duration_, 0.0));
    // Publishing only on entry spares the views a willChange() for the flag at each mouse move.
    if (!isPreviewScrubbing_) publish(isPreviewScrubbing_, true, &PlaybackController::isPreviewScrubbingChanged);
    scrubPreviewTime_ = t;
    const bool onTitle = isTitleActive(t);
    if (titleInPlaceEditorActive_ && !onTitle) {
        // Hovering past the title slide ends its in-place editing.
        setTitleInPlaceEditorActive(false);
        resignTextFocus();
    }
    // An empty optional differs from both true and false, so the first move of a hover records its
    // state here.
    if (lastScrubOnTitle_ != onTitle) {
        const bool wasSet = lastScrubOnTitle_.has_value();
        lastScrubOnTitle_ = onTitle;
        // Views that ask currentTime() whether the title shows render again; the first time of a
        // hover has nothing to compare with.
        if (wasSet) emit willChange();
    }
    draw(t);
    if (isPlayheadScrubbing_) return;
    updateMusicSelectionAudition(t);
    scheduleMusicSelectionAuditionStop();
}

void PlaybackController::endScrubPreview() {
    if (!isPreviewScrubbing_) return;
    clearScrubPreviewState();
    draw(mediaTime_);
    if (!isPlayheadScrubbing_) stopMusicSelectionAudition();
}

// Publishes even when no hover is active, so callers such as seek() announce willChange() each
// time.
void PlaybackController::clearScrubPreviewState() {
    publish(isPreviewScrubbing_, false, &PlaybackController::isPreviewScrubbingChanged);
    scrubPreviewTime_.reset();
    lastScrubOnTitle_.reset();
}

// Where several clips are active at t, the last one in the list decides.
bool PlaybackController::isTitleActive(double t) const {
    if (!model_ || !hasTimeline_) return false;
    const auto active = motion::TimelineMath::active(t, ranges_);
    return !active.empty() && looks::TitleSlide::isTitleClip(active.back().clip);
}

void PlaybackController::previewVideoTrimEdge(const std::string& path, double mediaSecs) {
    if (isPlaying_) pause();
    setInspectClipId(std::nullopt);
    clearScrubPreviewState();
    const double s = std::max(0.0, mediaSecs);
    // Compares with the last published time, not the last move, so a slow drag still publishes
    // once its small moves add up to 0.0005 s.
    if (videoTrimPreview_ && videoTrimPreview_->path == path && std::abs(videoTrimPreview_->mediaSecs - s) < sameTrimFrameSecs) {
        return;  // the same frame is not published again
    }
    publish(videoTrimPreview_, VideoTrimPreview{path, s}, &PlaybackController::videoTrimPreviewChanged);
}

void PlaybackController::endVideoTrimPreview() {
    if (!videoTrimPreview_) return;
    publish(videoTrimPreview_, std::nullopt, &PlaybackController::videoTrimPreviewChanged);
    draw(mediaTime_);
}

}  // namespace corvinelle::playback
