/*
 * Supplies what the playback tests need around a controller: a sample timeline, a model of plain
 * fields, a silent output and a clock moved by hand. A test builds the controller from the clock's
 * function and an output factory, attaches the model, then advances the clock and, where playback
 * must move, calls frame itself. PlaybackTestAccess opens the controller's private members for
 * this, some of them writable.
 */
#pragma once

#include <QTimer>
#include <QUuid>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge/CorvinelleError.h"
#include "app/motion/DeckGrouping.h"
#include "app/platform/audio/NullOutput.h"
#include "app/playback/PlaybackController.h"
#include "app/playback/TransportModel.h"
#include "app/playback/VSyncDisplayLink.h"

namespace corvinelle::playback {

// The controller's private state and its tick, for its tests.
class PlaybackTestAccess {
public:
    static void frame(PlaybackController& c) { c.frame(); }
    static bool hasDisplayLink(const PlaybackController& c) { return c.displayLink_ != nullptr; }
    static const VSyncDisplayLink* displayLink(const PlaybackController& c) { return c.displayLink_.get(); }
    // A writable reference: a test can place the media time directly, without going through seek.
    static double& mediaTime(PlaybackController& c) { return c.mediaTime_; }
    static std::optional<double> scrubPreviewTime(const PlaybackController& c) { return c.scrubPreviewTime_; }
    static double arrowStep(PlaybackController& c, bool shift) { return c.arrowStep(shift); }
    static PlaybackController::PreviewSink& previewSink(PlaybackController& c) { return c.previewSink_; }
    static bool isPlayheadScrubbing(const PlaybackController& c) { return c.isPlayheadScrubbing_; }
    static double lastAudioSyncHost(const PlaybackController& c) { return c.lastAudioSyncHost_; }
    static const QTimer& auditionStop(const PlaybackController& c) { return c.musicSelectionAuditionStop_; }
    static const PlaybackController::GestureCalls& gestureCalls(const PlaybackController& c) { return c.gestureCalls_; }
};

// Clips at 0–4, 3–7 and 6–10 (1 s transitions), ids c0, c1, c2.
inline bridge::TimelineDTO threeClips() {
    bridge::TimelineDTO t;
    for (int i = 0; i < 3; ++i) {
        bridge::ClipDTO clip;
        clip.id = "c" + std::to_string(i);
        clip.asset_path = "/photos/" + clip.id + ".jpg";
        clip.duration_secs = 4.0;
        // Each clip begins one transition before the one ahead of it ends: 4 - 1 = 3, then 7 - 1 =
        // 6. The total below is set by hand to match: 3 x 4 - 2 x 1 = 10.
        clip.transition_secs = i == 0 ? 0.0 : 1.0;
        t.clips.push_back(clip);
    }
    t.total_duration_secs = 10.0;
    return t;
}

// A model of plain values that records what the transport asks of it.
class FakeTransportModel : public TransportModel {
public:
    std::optional<bridge::TimelineDTO> timeline_;
    std::vector<bridge::PlaylistItem> playlist_;
    std::optional<std::string> selectedClipId_;
    std::optional<QUuid> selectedPlaylistItemId_;
    std::set<QUuid> selectedPlaylistItemIds_;
    bool keepsSelection = true;  // false: every selectClip is forgotten, so each shows in the log
    std::vector<std::pair<std::string, SelectionClickMode>> selectCalls;
    int clearSelectionCalls = 0;

    void setTimeline(std::optional<bridge::TimelineDTO> t) {
        // Stored before the signal, so a listener that reads timeline() gets the new value.
        // Writing timeline_ directly sends no signal, which suits setup before attach.
        timeline_ = std::move(t);
        emit timelineChanged();
    }

    const std::optional<bridge::TimelineDTO>& timeline() const override { return timeline_; }
    const std::vector<bridge::PlaylistItem>& playlist() const override { return playlist_; }
    const std::optional<std::string>& selectedClipId() const override { return selectedClipId_; }
    const std::optional<QUuid>& selectedPlaylistItemId() const override { return selectedPlaylistItemId_; }
    const std::set<QUuid>& selectedPlaylistItemIds() const override { return selectedPlaylistItemIds_; }
    void selectClip(const std::string& id, SelectionClickMode mode) override {
        selectCalls.emplace_back(id, mode);
        if (keepsSelection) selectedClipId_ = id;
    }
    void clearClipSelection() override {
        ++clearSelectionCalls;
        selectedClipId_.reset();
    }
    bool isVideoAudioAudible(const std::filesystem::path&) const override { return true; }
    // Not a coroutine, so it throws at the call itself, before there is a task to await. A model
    // that needs a soundtrack overrides it.
    async::Task<bridge::Pcm> mixPreviewAudio(double) override { throw Error::session(); }
};

// Sound rendered nowhere, on a clock that never moves: tests open no sound server.
inline platform::audio::OutputFactory silentOutput() {
    return [](platform::audio::Mixer& m) { return std::make_unique<platform::audio::NullOutput>(m, [] { return 0.0; }); };
}

// A host clock the test moves by hand.
struct FakeClock {
    // Shared, so that copies of the clock and each function from fn() read the same time, and
    // advance can be const.
    std::shared_ptr<double> secs = std::make_shared<double>(1000.0);
    PlaybackController::HostClock fn() const {
        return [s = secs] { return *s; };
    }
    // Only changes the number: no frame or timer runs because of it.
    void advance(double d) const { *secs += d; }
};

}  // namespace corvinelle::playback
