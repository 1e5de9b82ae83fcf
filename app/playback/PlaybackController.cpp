/*
 * Runs the preview's clock and the work that hangs on it. attach() places the model's clips into
 * ranges_, syncDuration() turns them into duration_ and pulls the clock inside it, and play()
 * starts a display link whose callback is frame(). A tick computes mediaTime_ from the anchor
 * pair, draws it, and at separate intervals syncs the soundtrack, publishes the playhead and moves
 * the selection. seek() and seekToClip() set mediaTime_ directly, then publish, draw and sync the
 * sound. The timelineChanged signal refreshes ranges_ but not duration_, which stands until
 * syncDuration() runs.
 */
#include "app/playback/PlaybackController.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/intake/MediaKind.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/TimelineMath.h"
#include "app/platform/desktop/TextInputFocus.h"
#include "app/platform/layers/HostClock.h"
#include "app/playback/PlaybackKeyMonitor.h"
#include "app/playback/VSyncDisplayLink.h"

namespace corvinelle::playback {

namespace {

// NaN lands on 0: every comparison with it is false, so max(0, NaN) is 0.
double clampToDuration(double t, double duration) { return std::min(std::max(0.0, t), std::max(duration, 0.0)); }

// A stamp of 0.0 means "not stamped yet" and passes at once, which is how play() makes the first
// tick publish the playhead. At 120 ticks a second the 1/30 s interval passes on every fourth tick
// and the 0.125 s one on every fifteenth.
bool elapsed(double now, double stamp, double interval) {
    return stamp == 0.0 || now - stamp >= interval - PlaybackController::throttleToleranceSecs;
}

}  // namespace

PlaybackController::PlaybackController(HostClock hostClock, platform::audio::OutputFactory outputFactory,
                                       QObject* parent)
    : QObject(parent), hostClock_(hostClock ? std::move(hostClock) : HostClock(&layers::hostTimeSecs)) {
    // An empty factory falls back to the default device, as an empty hostClock does to the layers'
    // clock above; calling an empty std::function would throw.
    output_ = outputFactory ? outputFactory(mixer_) : platform::audio::openOutput(mixer_);
    musicSelectionAuditionStop_.setSingleShot(true);
    // Qt's default coarse timers may be off by 5 percent; the precise type keeps the short stop
    // delay to the millisecond.
    musicSelectionAuditionStop_.setTimerType(Qt::PreciseTimer);
    musicSelectionAuditionStop_.setInterval(selectionAuditionStopMs);
    connect(&musicSelectionAuditionStop_, &QTimer::timeout, this, [this] { stopMusicSelectionAudition(); });
    // The soundtrack file goes with the process: the destructor may never run at exit.
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { previewAudio_.clear(); });
    }
}

// Stopping the display link only moves it to retiredLinks_, so that list is cleared after the
// stop. The soundtrack chains are cancelled before the players and the output they serve are taken
// down.
PlaybackController::~PlaybackController() {
    lifetime_.cancel();
    stopDisplayLink();
    retiredLinks_.clear();
    output_.reset();
    previewAudio_.clear();
}

void PlaybackController::setInspectClipId(std::optional<std::string> value) {
    publish(inspectClipId_, std::move(value), &PlaybackController::inspectClipIdChanged);
}

void PlaybackController::setTitleInPlaceEditorActive(bool value) {
    publish(titleInPlaceEditorActive_, value, &PlaybackController::titleInPlaceEditorActiveChanged);
}

void PlaybackController::refreshRanges() {
    const auto* timeline = model_ ? &model_->timeline() : nullptr;
    // The previous state decides whether the shortcuts below apply. Coming from no timeline, or
    // from another model (attach() resets the flag), the sound table has nothing to reuse and is
    // built in full.
    const bool hadTimeline = std::exchange(hasTimeline_, timeline && timeline->has_value());
    if (!hasTimeline_) {
        ranges_.clear();
        timelineTotalSecs_ = 0.0;
        rebuildVideoSoundTable();
        return;
    }
    // Written over the old ranges: a trim changes the timeline on every drag step.
    const auto change = motion::TimelineMath::assignRanges(ranges_, **timeline);
    // Stored ahead of the early returns, so the total is current even when the ranges come out
    // unchanged.
    timelineTotalSecs_ = (*timeline)->total_duration_secs;
    using Change = motion::TimelineMath::RangesChange;
    if (hadTimeline && change == Change::none) return;
    // The same clips at new times: their kinds and mute states stand, and no path is asked.
    if (hadTimeline && change == Change::times) {
        videoSound_.retime(ranges_);
        return;
    }
    rebuildVideoSoundTable();
}

// Asks the kind and mute state by path, which is why refreshRanges() avoids it when clips merely
// move. Without a model or timeline the table is emptied, so no sound of earlier clips stays in
// it.
void PlaybackController::rebuildVideoSoundTable() {
    if (!model_ || !hasTimeline_) {
        videoSound_ = {};
        return;
    }
    videoSound_ = VideoSoundTable::build(
        ranges_, [](const std::string& path) { return intake::MediaKind::isVideo(path); },
        [this](const std::string& path) { return model_->isVideoAudioAudible(path); });
}

// Attaching the same model again keeps its connections but still refreshes and reloads.
// refreshRanges() must come before syncDuration(), which reads ranges_ and the stored total.
void PlaybackController::attach(TransportModel& model) {
    if (model_ != &model) {
        disconnect(timelineConnection_);
        model_ = &model;
        hasTimeline_ = false;  // what was placed came from the other model
        disconnect(mutedConnection_);
        timelineConnection_ = connect(&model, &TransportModel::timelineChanged, this, [this] { refreshRanges(); });
        mutedConnection_ = connect(&model, &TransportModel::videoMutedPathsChanged, this, [this] {
            rebuildVideoSoundTable();
            syncVideoAudio();
        });
    }
    refreshRanges();
    syncDuration(true);
    reloadPreviewAudio(true);
    installPlaybackKeyMonitorIfNeeded();
    // Registered once: a second attach (the launch and the main window both attach) would run
    // each handler twice for nothing.
    if (!observersRegistered_) {
        observersRegistered_ = true;
        auto& hub = bridge::NotificationHub::instance();
        hub.observe(QString(bridge::corvinellePreviewAudioNeedsReload), this,
                    [this](const QVariant&) { reloadPreviewAudio(true); });
        hub.observe(QString(bridge::corvinelleVideoAudioNeedsSync), this, [this](const QVariant&) {
            rebuildVideoSoundTable();
            syncVideoAudio();
        });
    }
}

// Without a timeline the duration becomes 0 and the sound is cleared, while this branch leaves
// mediaTime_ alone. With one, a clock at 12 s on a timeline trimmed to 10 s is pulled back to 10.
void PlaybackController::syncDuration(bool reloadAudio) {
    if (!model_ || !hasTimeline_) {
        publish(duration_, 0.0, &PlaybackController::durationChanged);
        clearPreviewAudio();
        clearPreviewVideoAudio();
        audioLoadToken_.clear();
        return;
    }
    const double total = motion::TimelineMath::totalDuration(ranges_, timelineTotalSecs_);
    publish(duration_, std::max(total, 0.0), &PlaybackController::durationChanged);
    // The anchor stays: while playing, the next tick recomputes the time and stops at the end.
    if (duration_ < mediaTime_) mediaTime_ = std::max(0.0, duration_);
    publish(playhead_, mediaTime_, &PlaybackController::playheadChanged);
    draw(mediaTime_);
    syncVideoAudio();
    if (reloadAudio) reloadPreviewAudio(false);
}

// Ends the other gestures first, then brings the duration up to date before testing it. Giving up
// the text focus early lets a line edit commit before syncDuration() reads the timeline. A
// timeline too short to play returns with those gestures already ended and isPlaying_ untouched.
void PlaybackController::play() {
    breadcrumb("playback_play", "playback");
    resignTextFocus();
    requestControlsMenuDismiss();
    setTitleInPlaceEditorActive(false);
    setInspectClipId(std::nullopt);
    publish(videoTrimPreview_, std::nullopt, &PlaybackController::videoTrimPreviewChanged);
    clearScrubPreviewState();
    isPlayheadScrubbing_ = false;
    playheadScrubLastTime_.reset();
    stopMusicSelectionAudition();
    syncDuration(true);
    // Written as a negated comparison so that a NaN duration also returns here.
    if (!(duration_ > minPlayableSecs)) return;
    // With a duration of 10 s, a clock at 9.99 is past 9.98 and starts over from 0; one at 9.9
    // plays the last tenth.
    if (mediaTime_ >= duration_ - restartNearEndSecs) mediaTime_ = 0.0;
    publish(isPlaying_, true, &PlaybackController::isPlayingChanged);
    playbackActive_ = true;
    // The first tick sets the anchor, so the wait between this call and that tick does not count
    // as played time.
    anchorHostTime_.reset();
    lastUIPublishHost_ = 0.0;
    // The soundtrack is synced at the end of this method, so the next periodic sync is due a full
    // interval from now.
    lastAudioSyncHost_ = now();
    startDisplayLink();
    draw(mediaTime_);
    publish(playhead_, mediaTime_, &PlaybackController::playheadChanged);
    syncPreviewAudio(mediaTime_, true);
    syncVideoAudio();
}

// isPlaying_ goes false before updateSelectedClip() runs: a deck clip under the playhead is
// skipped while playing but gets selected once paused. frame() calls this from inside a tick, so
// the link is retired rather than destroyed.
void PlaybackController::pause() {
    breadcrumb("playback_pause", "playback");
    publish(isPlaying_, false, &PlaybackController::isPlayingChanged);
    playbackActive_ = false;
    stopDisplayLink();
    anchorHostTime_.reset();
    clearScrubPreviewState();
    publish(playhead_, mediaTime_, &PlaybackController::playheadChanged);
    draw(mediaTime_);
    syncPreviewAudio(mediaTime_, false);
    syncVideoAudio();
    updateSelectedClip();
}

void PlaybackController::toggle() {
    if (isPlaying_) pause();
    else play();
}

void PlaybackController::seek(double t, bool updateClipSelection) {
    setInspectClipId(std::nullopt);
    publish(videoTrimPreview_, std::nullopt, &PlaybackController::videoTrimPreviewChanged);
    clearScrubPreviewState();
    mediaTime_ = clampToDuration(t, duration_);
    if (isPlaying_) {
        // Without a new anchor the next tick would compute the time from the old one and undo the
        // seek. Seeking to 8 s at host time 105 makes a tick at 105.5 show 8.5.
        anchorHostTime_ = now();
        anchorMediaTime_ = mediaTime_;
    }
    publish(playhead_, mediaTime_, &PlaybackController::playheadChanged);
    draw(mediaTime_);
    syncPreviewAudio(mediaTime_, isPlaying_);
    syncVideoAudio();
    if (updateClipSelection) updateSelectedClip();
    // During a playhead drag the audition follows the moves, and endPlayheadScrub() stops it.
    if (!isPlaying_ && isPlayheadScrubbing_) {
        auditionPlayheadScrubIfMoving(mediaTime_);
        return;
    }
    if (!isPlaying_ && !isPreviewScrubbing_) stopMusicSelectionAudition();
}

// Hover, inspection and playback end before the id is looked up, so an unknown id still pauses.
// The clip is selected directly, because updateSelectedClip() would replace the selection whatever
// selectMode says and do nothing while playlist items are selected.
void PlaybackController::seekToClip(const std::string& id, SelectionClickMode selectMode) {
    clearScrubPreviewState();
    setInspectClipId(std::nullopt);
    publish(videoTrimPreview_, std::nullopt, &PlaybackController::videoTrimPreviewChanged);
    if (isPlaying_) pause();
    if (!model_ || !hasTimeline_) return;
    const auto index = motion::TimelineMath::index(id, ranges_);
    if (!index) return;
    const double start = motion::TimelineMath::slideStart(static_cast<std::int64_t>(*index), ranges_);
    // The upper bound is at least 0.001 s: with a duration of 0, a start of 2 s lands on 0.001.
    const double t = std::min(std::max(0.0, start), std::max(duration_, minSeekToClipSpanSecs));
    mediaTime_ = t;
    publish(playhead_, t, &PlaybackController::playheadChanged);
    model_->selectClip(id, selectMode);
    draw(t);
    syncPreviewAudio(t, false);
    syncVideoAudio();
}

void PlaybackController::attachDisplaySource(QWidget* view) {
    if (displaySource_.data() == view) return;
    displaySource_ = view;
    if (isPlaying_) startDisplayLink();
}

// Any running link is stopped first, so two links never tick the clock together. The QPointer
// makes a tick that outlives the controller do nothing.
void PlaybackController::startDisplayLink() {
    stopDisplayLink();
    QPointer<PlaybackController> self(this);
    displayLink_ = std::make_unique<VSyncDisplayLink>([self] {
        if (self) self->frame();
    });
    displayLink_->start(displaySource_.data());
}

// The link stopped here joins the list after the sweep, so it is freed by a later stop or by the
// destructor, not by this call.
void PlaybackController::stopDisplayLink() {
    if (!displayLink_) return;
    displayLink_->stop();
    // A link cannot be destroyed inside its own callback (a tick pauses at the end): links are
    // kept until they have returned, which leaves at most the one whose tick runs now.
    std::erase_if(retiredLinks_, [](const auto& link) { return !link->isInCallback(); });
    retiredLinks_.push_back(std::move(displayLink_));
}

void PlaybackController::frame() {
    // Ignores a tick that arrives after pause().
    if (!isPlaying_) return;
    const double t = now();
    if (!anchorHostTime_) {
        anchorHostTime_ = t;
        anchorMediaTime_ = mediaTime_;
    }
    // Computed from the anchor rather than added up tick by tick, so late or dropped ticks cause
    // no drift. Anchored at host 100 and media 3, a tick at 102.5 gives 5.5.
    mediaTime_ = anchorMediaTime_ + (t - *anchorHostTime_);
    if (mediaTime_ >= duration_) {
        // The last frame stays; the next play starts from 0.
        mediaTime_ = duration_;
        draw(mediaTime_);
        publish(playhead_, mediaTime_, &PlaybackController::playheadChanged);
        pause();
        return;
    }
    draw(mediaTime_);
    if (elapsed(t, lastAudioSyncHost_, audioSyncIntervalSecs)) {
        lastAudioSyncHost_ = t;
        syncPreviewAudio(mediaTime_, true);
    }
    syncVideoAudio();
    if (elapsed(t, lastUIPublishHost_, playheadPublishIntervalSecs)) {
        lastUIPublishHost_ = t;
        publish(playhead_, mediaTime_, &PlaybackController::playheadChanged);
    }
    if (elapsed(t, lastSelectionPublishHost_, selectionFollowIntervalSecs)) {
        lastSelectionPublishHost_ = t;
        updateSelectedClip();
    }
}

// Follows the clock with the clip selection, leaving it alone while playlist items are selected.
void PlaybackController::updateSelectedClip() {
    if (!model_ || !model_->selectedPlaylistItemIds().empty()) return;  // music selection stays
    if (!hasTimeline_) return;
    const auto index = motion::TimelineMath::slideIndex(mediaTime_, ranges_);
    if (!index) return;
    const auto& clip = ranges_[*index].clip;
    if (isPlaying_ && motion::deck::isDeckClip(clip)) {
        // Cards fly by too fast to select; the selection is dropped instead.
        if (model_->selectedClipId()) {
            requestControlsMenuDismiss();
            model_->clearClipSelection();
        }
        return;
    }
    // Acting on a change alone keeps open menus from being closed at every follow interval within
    // one clip. An empty selection differs from any id, so it is filled too.
    if (model_->selectedClipId() != clip.id) {
        if (isPlaying_) requestControlsMenuDismiss();
        model_->selectClip(clip.id, SelectionClickMode::replace);
    }
}

bool PlaybackController::isTextInputFirstResponder() { return platform::desktop::isTextInputFocused(); }

void PlaybackController::resignTextFocus() {
    // The cast fails for an application object without widgets, where there is no focus widget to
    // clear.
    if (!isTextInputFirstResponder() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Losing the focus makes a line edit commit (editingFinished), as clicking elsewhere does.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
}

void PlaybackController::dismissOpenMenus() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Popups can be nested: closing a submenu makes its parent the active popup, so the loop goes
    // on until none is left.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup) break;  // it refused to close
    }
}

void PlaybackController::requestControlsMenuDismiss() {
    dismissOpenMenus();
    bridge::NotificationHub::instance().post(QString(bridge::corvinelleControlsMenusShouldDismiss));
}

}  // namespace corvinelle::playback
