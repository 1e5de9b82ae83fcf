#pragma once

// The one preview transport: the media clock of the slideshow, ticked by the display while
// playing. It publishes the playhead, the duration and the playing state the views bind to,
// moves the clip selection along with the playhead, answers the transport keys and tells the
// sound players when to follow. The clock is never corrected from the sound: the players follow
// the clock.
//
// Two time bases: host time (seconds of a monotonic clock, injectable for tests) and media time
// (seconds on the project's timeline, 0 at its start). While playing, media time is
// anchorMediaTime + (now − anchorHostTime); the first tick after play or pause anchors.
//
// Published properties announce every assignment through willChange() first, equal values
// included, then emit their own signal only when the value differs (as the model does).
//
// Defined by concern: PlaybackController.cpp holds the clock, the tick and the selection
// following; PlaybackControllerKeys.cpp the keyboard transport; PlaybackControllerScrub.cpp the
// hover scrub, the playhead drag and the trim-edge preview; PlaybackControllerSound.cpp the calls
// into the sound players.
//
// Threads: main thread only. The display link ticks there, the key monitor filters events
// there, and the model's notifications are delivered there.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/motion/ClipRange.h"
#include "app/platform/async/CancelToken.h"
#include "app/platform/async/Task.h"
#include "app/platform/audio/AudioOutput.h"
#include "app/platform/audio/Mixer.h"
#include "app/playback/MusicTrimAuditionPlayer.h"
#include "app/playback/PreviewAudioPlayer.h"
#include "app/playback/PreviewVideoAudioPlayer.h"
#include "app/playback/SelectionClickMode.h"
#include "app/playback/TransportModel.h"
#include "app/playback/VideoSoundTable.h"

namespace corvinelle::playback {

class PlaybackKeyMonitor;
class PlaybackTestAccess;
class VSyncDisplayLink;

// The video frame to show while a video clip's trim edge is dragged.
struct VideoTrimPreview {
    std::string path;
    double mediaSecs = 0.0;
    bool operator==(const VideoTrimPreview&) const = default;
};

class PlaybackController final : public QObject {
    Q_OBJECT

public:
    using HostClock = std::function<double()>;
    using PreviewSink = std::function<void(double mediaSecs)>;
    // Receives (message, category) for the breadcrumb log.
    using BreadcrumbHook = std::function<void(std::string_view message, std::string_view category)>;

    static constexpr double minPlayableSecs = 0.01;       // a shorter timeline does not play
    static constexpr double restartNearEndSecs = 0.02;    // play this close to the end starts over
    static constexpr double audioSyncIntervalSecs = 0.35;
    static constexpr double playheadPublishIntervalSecs = 1.0 / 30.0;
    static constexpr double selectionFollowIntervalSecs = 0.125;
    // A throttle interval counts as elapsed this close to its end: ticks on a 1/120 s grid must
    // publish every fourth one even when the subtraction of host times rounds down.
    static constexpr double throttleToleranceSecs = 1e-6;
    static constexpr double minSeekToClipSpanSecs = 0.001;
    static constexpr double sameTrimFrameSecs = 0.0005;
    // Key transport.
    static constexpr double arrowStepSecs = 0.1;
    static constexpr double arrowStepLargeSecs = 0.5;
    static constexpr double arrowAccelIdleGapSecs = 0.25;

    static constexpr double minSoundtrackSecs = 0.05;  // a shorter show gets no soundtrack
    // Music auditions.
    static constexpr int selectionAuditionStopMs = 50;  // after the last move
    static constexpr double auditionMoveSecs = 0.001;   // a smaller drag move does not re-audition
    static constexpr double songCoverToleranceSecs = 0.0001;

    // hostClock defaults to the steady clock the layer animations run on; outputFactory to the
    // default sound device (a null output without one).
    explicit PlaybackController(HostClock hostClock = {}, platform::audio::OutputFactory outputFactory = {},
                                QObject* parent = nullptr);
    ~PlaybackController() override;

    // ---- Published state ----
    double playhead() const { return playhead_; }
    bool isPlaying() const { return isPlaying_; }
    double duration() const { return duration_; }
    const std::optional<std::string>& inspectClipId() const { return inspectClipId_; }
    void setInspectClipId(std::optional<std::string> value);
    const std::optional<VideoTrimPreview>& videoTrimPreview() const { return videoTrimPreview_; }
    bool isPreviewScrubbing() const { return isPreviewScrubbing_; }
    bool titleInPlaceEditorActive() const { return titleInPlaceEditorActive_; }
    void setTitleInPlaceEditorActive(bool value);

    // The hovered time while a hover preview shows, else the clock's time; the live preview
    // reads it whenever it redraws by itself.
    double currentTime() const { return scrubPreviewTime_.value_or(mediaTime_); }
    double mediaTime() const { return mediaTime_; }

    // Set by play, cleared by pause and by a music trim audition; the controls bar reads it.
    static bool playbackActive() { return playbackActive_; }

    // The one mixer the preview's sound players open their voices on.
    platform::audio::Mixer& audioMixer() { return mixer_; }
    const PreviewAudioPlayer& previewAudio() const { return previewAudio_; }
    const PreviewVideoAudioPlayer& previewVideoAudio() const { return previewVideoAudio_; }
    const MusicTrimAuditionPlayer& musicTrimAudition() const { return musicTrimAudition_; }
    const QString& audioLoadToken() const { return audioLoadToken_; }

    // Draws the preview at a media time; installed by the live preview.
    void setPreviewSink(PreviewSink sink) { previewSink_ = std::move(sink); }
    void setBreadcrumbHook(BreadcrumbHook hook) { breadcrumbHook_ = std::move(hook); }

    // Binds the model, syncs the duration, reloads the soundtrack, installs the key monitor and,
    // on the first call only, observes the soundtrack and video sound notifications.
    void attach(TransportModel& model);
    // Recomputes the duration from the model's timeline and brings the clock inside it.
    void syncDuration(bool reloadAudio = true);
    void play();
    void pause();
    void toggle();
    // Moves the clock to t clamped to 0...duration (NaN: 0); playing goes on from there.
    void seek(double t, bool updateClipSelection = true);
    // Pauses, moves to the start of the clip's slide and selects it.
    void seekToClip(const std::string& id, SelectionClickMode selectMode = SelectionClickMode::replace);
    // The view whose screen drives the tick; restarts the tick when playing.
    void attachDisplaySource(QWidget* view);

    // ---- Keyboard transport (PlaybackControllerKeys.cpp) ----
    // One arrow step: pauses, seeks by delta and auditions a selected music item there.
    void nudgePlayhead(double delta);
    // The step for an arrow key held holdSecs: piecewise linear over the plain or Shift table.
    static double acceleratedArrowStep(double holdSecs, bool shift);

    // ---- Scrubbing (PlaybackControllerScrub.cpp) ----
    void beginPlayheadScrub();
    void endPlayheadScrub();
    // Shows time x in the preview while paused, without moving the playhead.
    void scrubPreview(double x);
    void endScrubPreview();
    void previewVideoTrimEdge(const std::string& path, double mediaSecs);
    void endVideoTrimPreview();

    // ---- Music auditions (PlaybackControllerSound.cpp) ----
    // The playlist views report each change of the selected tracks.
    void musicSelectionDidChange();
    // A music trim handle's drag: begin, each move with the song time of the dragged edge, end.
    void beginMusicTrimAudition();
    void auditionMusicTrim(const std::filesystem::path& path, double songTime);
    void endMusicTrimAudition();
    bool isMusicSelectionAuditioning() const { return isMusicSelectionAuditioning_; }
    bool isMusicTrimAuditioning() const { return isMusicTrimAuditioning_; }

    // ---- Text editing and menus ----
    // Whether the keyboard focus is a text input.
    static bool isTextInputFirstResponder();
    // Ends text editing in the active window (a line edit commits, as it does on focus loss).
    static void resignTextFocus();
    // Closes the open popup menus.
    static void dismissOpenMenus();
    // Closes the open menus and asks the controls bar to close its own.
    static void requestControlsMenuDismiss();

signals:
    // Before every write of a published property, equal values included.
    void willChange();
    void playheadChanged();
    void isPlayingChanged();
    void durationChanged();
    void inspectClipIdChanged();
    void videoTrimPreviewChanged();
    void isPreviewScrubbingChanged();
    void titleInPlaceEditorActiveChanged();

private:
    friend class PlaybackTestAccess;
    friend class PlaybackKeyMonitor;

    template <class T, class U>
    void publish(T& field, U&& value, void (PlaybackController::*changed)()) {
        const bool changes = !(field == value);
        emit willChange();
        field = std::forward<U>(value);
        if (changes) emit(this->*changed)();
    }

    double now() const { return hostClock_(); }
    void breadcrumb(std::string_view message, std::string_view category) const {
        if (breadcrumbHook_) breadcrumbHook_(message, category);
    }
    void draw(double t) const {
        if (previewSink_) previewSink_(t);
    }
    void refreshRanges();

    // The tick and what it drives.
    void frame();
    void updateSelectedClip();
    void startDisplayLink();
    void stopDisplayLink();

    // Keys.
    double arrowStep(bool shift);
    void resetArrowAcceleration();
    void installPlaybackKeyMonitorIfNeeded();

    // Scrubbing.
    void clearScrubPreviewState();
    bool isTitleActive(double t) const;

    // Sound players (PlaybackControllerSound.cpp): the soundtrack, the videos' sound and the
    // music auditions.
    void reloadPreviewAudio(bool force = false);
    async::Task<void> loadPreviewAudio(QString token);
    void syncPreviewAudio(double t, bool playing);
    void clearPreviewAudio();
    void clearPreviewVideoAudio();
    void syncVideoAudio();
    void stopMusicSelectionAudition();
    void updateMusicSelectionAudition(double t);
    void scheduleMusicSelectionAuditionStop();
    void cancelMusicSelectionAuditionStop();
    void auditionPlayheadScrubIfMoving(double t);
    void rebuildVideoSoundTable();
    std::optional<QUuid> primarySelectedPlaylistItemId() const;
    struct SongTime {
        std::string path;
        double songTime = 0.0;
    };
    std::optional<SongTime> selectedMusicSongTime(double t) const;

    // Published.
    double playhead_ = 0.0;
    bool isPlaying_ = false;
    double duration_ = 0.0;
    std::optional<std::string> inspectClipId_;
    std::optional<VideoTrimPreview> videoTrimPreview_;
    bool isPreviewScrubbing_ = false;
    bool titleInPlaceEditorActive_ = false;

    // The clock.
    HostClock hostClock_;
    PreviewSink previewSink_;
    BreadcrumbHook breadcrumbHook_;
    std::unique_ptr<VSyncDisplayLink> displayLink_;  // present only while playing
    std::vector<std::unique_ptr<VSyncDisplayLink>> retiredLinks_;  // stopped, maybe still in a tick
    QPointer<QWidget> displaySource_;
    std::optional<double> anchorHostTime_;
    double anchorMediaTime_ = 0.0;
    double mediaTime_ = 0.0;
    double lastUIPublishHost_ = 0.0;
    double lastSelectionPublishHost_ = 0.0;
    double lastAudioSyncHost_ = 0.0;
    QString audioLoadToken_;

    // Sound: the output renders the mixer from construction to destruction, and is stopped
    // before the voices and the mixer go.
    platform::audio::Mixer mixer_;
    std::unique_ptr<platform::audio::AudioOutput> output_;
    PreviewAudioPlayer previewAudio_{mixer_};
    PreviewVideoAudioPlayer previewVideoAudio_{mixer_};
    MusicTrimAuditionPlayer musicTrimAudition_{mixer_};
    // The videos' sound as the tick reads it, rebuilt when the timeline or the muted videos change.
    VideoSoundTable videoSound_;
    std::vector<ActiveVideoSound> activeVideoSound_;  // reused by every sync
    async::CancelToken lifetime_;  // the soundtrack chains run under it

    // The model and what the tick reads of it, placed once per timeline change so that a tick
    // allocates nothing.
    QPointer<TransportModel> model_;
    std::vector<motion::ClipRange> ranges_;
    bool hasTimeline_ = false;
    double timelineTotalSecs_ = 0.0;
    QMetaObject::Connection timelineConnection_;
    QMetaObject::Connection mutedConnection_;
    bool observersRegistered_ = false;

    // Auditions and scrubbing.
    bool isMusicTrimAuditioning_ = false;
    bool restorePlayingAfterMusicTrimAudition_ = false;
    bool isPlayheadScrubbing_ = false;
    std::optional<double> playheadScrubLastTime_;
    bool isMusicSelectionAuditioning_ = false;
    QTimer musicSelectionAuditionStop_;  // single shot, restarted by each move
    std::optional<double> scrubPreviewTime_;
    std::optional<bool> lastScrubOnTitle_;
    // Calls made, counted for the views' tests: a gesture begins and ends each of these once.
    struct GestureCalls {
        int scrubBegins = 0, scrubEnds = 0, trimAuditionBegins = 0, trimAuditionEnds = 0;
    } gestureCalls_;

    // Keys.
    std::unique_ptr<PlaybackKeyMonitor> playbackKeyMonitor_;
    std::optional<double> arrowAccelStartHost_;
    double arrowLastEventHost_ = 0.0;

    static inline bool playbackActive_ = false;
};

}  // namespace corvinelle::playback
