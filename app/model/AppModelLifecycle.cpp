/*
 * Decides which project is open: at launch, on opening a file, and on new or close. Work that
 * replaces the project passes through the lifeCycle_ gate, so a restore, an open and a reset
 * cannot interleave at their waits. Opening and restoring hand a document to loadDocument(), while
 * a reset makes a fresh session and empties the model itself. Both make the new session before
 * giving up the old one, and both count projectGeneration_ up. While state is being replaced,
 * isRestoring_ is set, and engine work such as sending the energy or freeing a session goes
 * through engineQueue_.
 */
#include "app/model/AppModel.h"

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/document/ProjectStore.h"
#include "app/intake/MediaKind.h"
#include "app/looks/TitleSlide.h"
#include "app/platform/async/RunDetached.h"

#include <chrono>
#include <system_error>

namespace corvinelle::model {

namespace fs = std::filesystem;
namespace ProjectStore = document::ProjectStore;

namespace {

// Newer than the last project's file by more than this, the recovery file holds unsaved changes.
constexpr auto recoveryNewerBy = std::chrono::milliseconds(500);

const document::IsVideo isVideo = [](const std::string& path) { return intake::MediaKind::isVideo(path); };

void post(QLatin1StringView name) { bridge::NotificationHub::instance().post(QString(name)); }

// Looks and settings alone do not count as content: without a last project, a recovery document
// holding only those is not restored.
bool hasContent(const document::ProjectDocument& doc) {
    return !doc.folders.empty() || !doc.mediaFiles.empty() || !doc.playlist.empty();
}

// What the launch restore chooses from, read off the main thread.
struct LaunchFiles {
    std::optional<fs::path> last;
    std::optional<document::ProjectDocument> recovery;
    std::optional<document::ProjectDocument> lastDocument;
    std::string lastError;
};

LaunchFiles readLaunchFiles() {
    LaunchFiles found;
    found.last = ProjectStore::lastProjectURL();
    if (ProjectStore::recoveryExists()) found.recovery = ProjectStore::recoveryDocument(isVideo);
    if (found.last) {
        // The error is kept as text, so restoreOnLaunch() can still show it once this job is over.
        try {
            found.lastDocument = ProjectStore::read(*found.last, isVideo);
        } catch (const std::exception& failure) {
            found.lastError = failure.what();
        }
    }
    return found;
}

// A last project that does not read counts as saved in the distant past.
bool isNewerThanLast(const document::ProjectDocument& recovery, const std::optional<document::ProjectDocument>& last) {
    // With the last project saved at 10.0 s, a recovery saved at 10.4 s is not newer, and one
    // saved at 10.7 s is.
    return !last || recovery.savedAt > last->savedAt + recoveryNewerBy;
}

}  // namespace

// ---- Launch ----

async::Task<void> AppModel::restoreOnLaunch(QStringList arguments) {
    if (didFinishLaunchRestore_) co_return;
    // Set before the first wait, so a second call returns at once even while the first restore is
    // still running.
    didFinishLaunchRestore_ = true;
    // Held until the coroutine ends. That is why openProjectHeld() is called below: openProject()
    // would ask for the same gate again.
    const async::Gate::Pass pass = co_await lifeCycle_.enter();

    const qsizetype openAt = arguments.indexOf(QStringLiteral("--open"));
    // The option needs a value after it; without one, or with a file that does not exist, the
    // normal restore follows.
    if (openAt >= 0 && openAt + 1 < arguments.size()) {
        auto exists = [file = fs::path(arguments.at(openAt + 1).toStdString())] {
            std::error_code ec;
            return fs::exists(file, ec) ? std::optional(file) : std::nullopt;
        };
        const std::optional<fs::path> file = co_await async::runDetached(exists);
        if (file) {
            co_await openProjectHeld(*file);
            co_return;
        }
    }

    auto look = [] { return readLaunchFiles(); };
    LaunchFiles found = co_await async::runDetached(look);
    // The first case that matches wins. A last project that failed to read lets the recovery win
    // here, and the recovered document keeps the last project's path.
    if (found.recovery && found.last && isNewerThanLast(*found.recovery, found.lastDocument)) {
        setStatus(QStringLiteral("Recovering unsaved changes…"));
        co_await loadAndAutosave(std::move(*found.recovery), found.last);
        co_return;
    }
    if (found.recovery && !found.last && hasContent(*found.recovery)) {
        setStatus(QStringLiteral("Recovering last session…"));
        co_await loadAndAutosave(std::move(*found.recovery), std::nullopt);
        co_return;
    }
    if (found.last && found.lastDocument) {
        setStatus(QStringLiteral("Reopening %1…").arg(QString::fromStdString(found.last->filename().string())));
        co_await loadAndAutosave(std::move(*found.lastDocument), found.last);
        co_return;
    }
    // Reached only when there is no recovery document: with one, an unreadable last project has
    // already been dealt with by the first case.
    if (found.last) {
        setStatus(QStringLiteral("Could not reopen project: ") + statusErrorText(QString::fromStdString(found.lastError)));
    }
    isRestoring_ = true;
    applyFreshProjectSettings();
    isRestoring_ = false;
    sendDynamics();
}

// Counts the generation up before the load starts, and asks for an autosave only if the document
// was really loaded.
async::Task<void> AppModel::loadAndAutosave(document::ProjectDocument doc, std::optional<fs::path> url) {
    ++projectGeneration_;
    const bool loaded = co_await loadDocument(std::move(doc), std::move(url));
    if (loaded) scheduleAutosave(true);
}

// ---- Opening ----

void AppModel::openProject() {
    if (!fileChooser_) return;
    fileChooser_->chooseProjectToOpen([self = QPointer<AppModel>(this)](std::optional<fs::path> chosen) {
        if (self && chosen) async::spawn(self->openProject(*chosen), self->lifetime_);
    });
}

async::Task<void> AppModel::openProject(fs::path file) {
    const async::Gate::Pass pass = co_await lifeCycle_.enter();
    co_await openProjectHeld(std::move(file));
}

// The caller must hold the lifeCycle_ pass. The file is read before anything is changed, so a read
// failure leaves the open project as it is.
async::Task<void> AppModel::openProjectHeld(fs::path file) {
    auto read = [file] { return ProjectStore::read(file, isVideo); };
    std::optional<document::ProjectDocument> doc;
    try {
        doc = co_await async::runDetached(read, async::Priority::UserInitiated);
    } catch (const std::exception& failure) {
        setStatus(QStringLiteral("Open failed: ") + statusErrorText(QString::fromUtf8(failure.what())));
        co_return;
    }
    ++projectGeneration_;
    // On false, loadDocument() has left its reason in status_, which is kept behind the prefix.
    if (!co_await loadDocument(std::move(*doc), file)) {
        // No session could be made: the old project stays, and nothing of it moves to this file.
        setStatus(QStringLiteral("Open failed: ") + status_);
        co_return;
    }
    // The load has asked to remember the file on the serial settings queue: the open ends once
    // that landed, without syncing the settings a second time.
    auto landed = [] {};
    co_await settingsQueue_.run(landed);
    scheduleAutosave(true);
    setStatus(QStringLiteral("Opened ") + QString::fromStdString(file.filename().string()));
    emit willChange();
    post(bridge::corvinellePreviewAudioNeedsReload);
    post(bridge::corvinelleProjectDidLoad);
}

// ---- New and close ----

void AppModel::newProject() { resetWhenFree(QStringLiteral("New project")); }

void AppModel::closeProject() { resetWhenFree(QString::fromUtf8(welcomeStatus)); }

void AppModel::resetWhenFree(QString message) {
    // With the gate free, the reset is complete before this returns; otherwise it waits for its
    // turn.
    if (lifeCycle_.isFree()) {
        resetToEmptyProject(message);
        return;
    }
    // After the open or restore under way, not into the middle of it.
    auto later = [](AppModel* self, QString message) -> async::Task<void> {
        const async::Gate::Pass pass = co_await self->lifeCycle_.enter();
        self->resetToEmptyProject(message);
    };
    // The model and the message are parameters, not captures: parameters are copied into the
    // coroutine frame, while captures would go away with the local lambda.
    async::spawn(later(this, std::move(message)), lifetime_);
}

void AppModel::resetToEmptyProject(const QString& message) {
    autosaveTimer_->stop();
    dynamicsTimer_->stop();  // the old project's energy must not rebuild the new one
    // The new session first: when it cannot be made, the project and its history stay.
    Session fresh;
    try {
        fresh = makeBridge_();
    } catch (const std::exception& failure) {
        setStatus(statusErrorText(QString::fromUtf8(failure.what())));
        return;
    }
    clearUndoStack();
    ProjectStore::clearRecovery();
    ProjectStore::clearLastProject();
    ++projectGeneration_;

    isRestoring_ = true;
    // The new session is in place before the setters below run; the old one is handed on to be
    // freed on the engine queue.
    releaseSession(std::exchange(bridge_, std::move(fresh)));
    setFolders({});
    setMediaFiles({});
    setPlaylist({});
    setTimeline(std::nullopt);
    setRenderPlan(std::nullopt);
    clearClipSelection();
    clearPlaylistSelection();
    setExcludedMediaPaths({});
    focusOverrides_.clear();
    durationOverrides_.clear();
    designedDurations_.clear();
    setMediaOrder({});
    setVideoMutedPaths({});
    setDraggingLibraryPath(std::nullopt);
    draggingLibraryTimelineInsert.reset();
    draggingLibraryGridInsert.reset();
    applyFreshProjectSettings();
    setUntitledProjectName(nextUntitledProjectName());
    setProjectURL(std::nullopt);
    setLastAutosavedAt(std::nullopt);
    setAssetCount(0);
    setExportProgress(0.0);
    setIsBusy(false);
    setIsExporting(false);
    setIsDropTargeted(false);
    setStatus(message);
    sendDynamics();
    post(bridge::corvinellePreviewAudioNeedsReload);
    post(bridge::corvinelleVideoAudioNeedsSync);
    emit willChange();
    // Lowered last, so the setters and the notifications above go out with the flag still up.
    isRestoring_ = false;
}

// Sets the model's values only; callers follow with sendDynamics(), so the session gets the energy
// as well.
void AppModel::applyFreshProjectSettings() {
    setDynamics(0.6);
    setPhotoBorder(looks::PhotoBorderStyle::white);
    setPhotoBorderWidth(8.0);
    setPhotoBorderOpacity(1.0);
    setPhotoTornEdge(looks::PhotoTornEdgeStyle::none);
    setPhotoTornEdgeOpacity(1.0);
    setPhotoCurl(looks::PhotoCurlStyle::none);
    setPhotoShadow(looks::PhotoShadowStyle::soft);
    setEntryGlow(looks::EntryGlowStyle::soft);
    setWindEffect(looks::WindEffectStyle::none);
    setWindDirection(looks::WindDirection::horizontal);
    setLightLeak(looks::LightLeakStyle::none);
    setOutputFormat(document::VideoOutputFormat::landscape16x9);
    setEndFadeToBlack(true);
    setTitleSlideEnabled(false);
    setTitleSlideText(QString::fromUtf8(looks::TitleSlide::defaultText));
    setTitleSlideSettings(looks::TitleSlideSettings{});
    setDeckOfCardsSettings(motion::deck::DeckOfCardsSettings::defaults);
    setTimelineZoom(1.0);
    setLensEffects(looks::LensEffectsSettings{});
}

void AppModel::sendDynamics() {
    if (!bridge_) return;
    // The session and the value are those of this call: if bridge_ is replaced before the job
    // runs, the job still goes to the session it was made for.
    auto send = [](Session session, double value, EngineQueue& queue) -> async::Task<void> {
        auto job = [session, value] {
            try {
                session->setDynamics(value);
            } catch (const std::exception&) {
                // The engine builds with its own energy until the next change.
            }
        };
        co_await queue.run(job);
    };
    async::spawn(send(bridge_, dynamics_, engineQueue_), lifetime_);
}

void AppModel::releaseSession(Session old) {
    if (!old) return;
    auto release = [](Session old, EngineQueue& queue) -> async::Task<void> {
        // Drops this reference inside a queue job. Jobs that hold their own copy keep the session
        // alive until they are done with it.
        auto job = [old = std::move(old)]() mutable { old.reset(); };
        co_await queue.run(job);
    };
    async::spawn(release(std::move(old), engineQueue_), lifetime_);
}

}  // namespace corvinelle::model
