/*
 * Lets tests read, change and call the private parts of an AppModel through static functions that
 * take the model and keep no state of their own. Accessors that return a mutable reference expose
 * the live member, so a write through them passes no setter and emits no signal. Where a private
 * method wants a session, the wrapper supplies the model's own. Wrappers that return a Task hand
 * the model's coroutine back to the test, which has to run it while the model is alive.
 */
#pragma once

#include "app/model/AppModel.h"
#include "app/document/MediaInventory.h"

#include <QTimer>
#include "app/platform/async/Task.h"

#include <memory>
#include <utility>

namespace corvinelle::model {

// The model's private state, for its tests.
class AppModelTestAccess {
public:
    static bool& isRestoring(AppModel& m) { return m.isRestoring_; }
    static bool& isApplyingUndo(AppModel& m) { return m.isApplyingUndo_; }
    static bool& suppressUndoRegistration(AppModel& m) { return m.suppressUndoRegistration_; }
    static document::ProjectUndoStack& undoStack(AppModel& m) { return m.undoStack_; }
    // Null when the session failed to open. The const reference stops a test from swapping the
    // session, though calls made through it still act on it.
    static const std::shared_ptr<bridge::CorvinelleBridge>& bridge(AppModel& m) { return m.bridge_; }
    // An empty optional means that there is no anchor.
    static OptionalText& clipSelectionAnchorId(AppModel& m) { return m.clipSelectionAnchorId_; }
    static OptionalUuid& playlistSelectionAnchorId(AppModel& m) { return m.playlistSelectionAnchorId_; }
    static bool didFinishLaunchRestore(AppModel& m) { return m.didFinishLaunchRestore_; }
    // Refers to a member of the model: copy the token if it has to be checked after the model is
    // destroyed.
    static const async::CancelToken& lifetime(AppModel& m) { return m.lifetime_; }
    static QTimer& autosaveTimer(AppModel& m) { return *m.autosaveTimer_; }
    static std::map<std::string, document::FocusOverride>& focusOverrides(AppModel& m) { return m.focusOverrides_; }
    static std::map<std::string, document::DurationOverride>& durationOverrides(AppModel& m) {
        return m.durationOverrides_;
    }
    // Returned by value, so take it before and after an action and compare the two.
    static std::uint64_t snapshotsTaken(AppModel& m) { return m.snapshotsTaken_; }
    static void pruneClipSelection(AppModel& m, const std::vector<bridge::ClipDTO>& clips) {
        m.pruneClipSelection(clips);
    }

    // Writable so that a test can plant entries, unlike the video lengths below, which are
    // read-only.
    static std::map<std::string, double>& designedDurations(AppModel& m) { return m.designedDurations_; }
    static const std::map<std::string, double>& videoLengths(AppModel& m) { return m.videoLengths_; }

    // Adoption and pushes, on the model's own session.
    static void adoptTimeline(AppModel& m, bridge::TimelineDTO timeline,
                              std::optional<bridge::RenderPlanDTO> plan = std::nullopt,
                              const TimelineAdoption::NormalForms& forms = {}) {
        // The timeline and plan are moved into the model; the forms are only borrowed for the
        // call, so the default temporary lives long enough.
        m.adoptTimeline(std::move(timeline), std::move(plan), forms);
    }
    static void adoptFetched(AppModel& m, TimelineAdoption::Fetched fetched) { m.adoptFetched(std::move(fetched)); }
    static async::Task<TimelineAdoption::Fetched> buildAndFetch(AppModel& m, bool build, bool withPlan = true) {
        return m.buildAndFetch(m.bridge_, build, withPlan);
    }
    static async::Task<void> pushAssetOrderToCore(AppModel& m) { return m.pushAssetOrderToCore(m.bridge_); }
    static async::Task<void> syncVideoDurationsToCore(AppModel& m) { return m.syncVideoDurationsToCore(m.bridge_); }
    static async::Task<void> applyFocusOverrides(AppModel& m) { return m.applyFocusOverrides(m.bridge_); }
    // Takes no session argument, unlike the pushes above.
    static async::Task<void> applyDynamicsToCore(AppModel& m) { return m.applyDynamicsToCore(); }
    static async::Task<void> refreshTimelineFromBridge(AppModel& m) { return m.refreshTimelineFromBridge(m.bridge_); }
    static void clearTitleOnlyTimelineIfNeeded(AppModel& m) { m.clearTitleOnlyTimelineIfNeeded(); }
    // True from the moment the timer is started until it fires or is stopped, so a test can see
    // that a save is scheduled without waiting for it.
    static bool autosavePending(AppModel& m) { return m.autosaveTimer_->isActive(); }
    static bool dynamicsApplyPending(AppModel& m) { return m.dynamicsTimer_->isActive(); }
    // Drops a scheduled apply, so that it can't fire later while a test turns the event loop.
    static void cancelDynamicsApply(AppModel& m) { m.dynamicsTimer_->stop(); }
    static async::Task<void> redecorateTimeline(AppModel& m) { return m.redecorateTimeline(); }
    // A snapshot applied onto the running session, its paths normalised here.
    static async::Task<void> applyDocumentKeepingSession(AppModel& m, document::ProjectDocument doc) {
        // Both lists hold normalised paths in playlist order, so index i of a list belongs to item
        // i of its playlist. This is a plain function, not a coroutine: the keys are gathered when
        // it is called, from the playlist as it is then. They must be complete before doc is moved
        // away below.
        std::vector<std::string> itemKeys, entryKeys;
        for (const auto& item : m.playlist_) itemKeys.push_back(document::normalizedMediaPath(item.url()).string());
        for (const auto& entry : doc.playlist) entryKeys.push_back(document::normalizedMediaPath(entry.path).string());
        return m.applyDocumentKeepingSession(std::move(doc), std::move(itemKeys), std::move(entryKeys));
    }
    static async::Task<bool> loadDocument(AppModel& m, document::ProjectDocument doc,
                                          std::optional<std::filesystem::path> url) {
        return m.loadDocument(std::move(doc), std::move(url));
    }
    // Replaces the analysis held by the model, so it has to be set before starting the work that
    // should use it.
    static void setAnalysis(AppModel& m, AppModel::Analysis analysis) { m.analyze_ = std::move(analysis); }
    static async::Task<void> rebuildTimeline(AppModel& m, QString prefix) { return m.rebuildTimeline(std::move(prefix)); }

    // A template, so that any callable can be passed on without being wrapped or copied.
    template <class Body>
    static void withUndoSuppressed(AppModel& m, Body&& body) {
        m.withUndoSuppressed(std::forward<Body>(body));
    }
    static void breadcrumb(AppModel& m, std::string_view message, std::string_view category) {
        m.breadcrumb(message, category);
    }
    // Starts `chain` as the model starts its own: under its lifetime token.
    static void spawnUnderLifetime(AppModel& m, async::Task<void> chain) { async::spawn(std::move(chain), m.lifetime_); }
};

}  // namespace corvinelle::model
