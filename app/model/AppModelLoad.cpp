/*
 * Replaces the open project with a stored document. loadDocument() swaps in a fresh session,
 * empties the model, applies the document's settings, and then adds whatever media is still on
 * disk through the ordinary ingests. After that come the stored media order, the music, the focus
 * overrides, the final timeline and the selected clip, in that order, because each step builds on
 * what the earlier ones put into the session. Disk lookups run detached and session work goes
 * through the engine queue. isRestoring_ stays set for the whole load.
 */
#include "app/model/AppModel.h"

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/document/MediaInventory.h"
#include "app/document/ProjectStore.h"
#include "app/looks/TitleSlide.h"
#include "app/model/PlaylistRestore.h"
#include "app/platform/async/RunDetached.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace corvinelle::model {

namespace fs = std::filesystem;
namespace TitleSlide = looks::TitleSlide;

namespace {

constexpr double maxBorderWidth = 28.0;

double unitClamped(double value) { return std::clamp(value, 0.0, 1.0); }

// What of a document's media is still on disk, found off the main thread.
struct OnDisk {
    std::vector<fs::path> folders;  // the stored folders that exist, in stored order
    PathList files;                 // the media to add, normalised, each once
};

// Walks the media list, then the stored order, then the focus and duration overrides, so a file
// named only by an override is still added. The first mention decides the place: media A, B with
// order B, C gives A, B, C.
OnDisk findOnDisk(const document::ProjectDocument& doc, const std::vector<std::string>& storedOrder,
                  const TextSet& excluded) {
    OnDisk found;
    std::error_code ec;
    for (const auto& folder : doc.folders) {
        // With an error_code, exists() returns false on failure, so a folder that cannot be
        // queried counts as missing.
        if (fs::exists(folder, ec)) found.folders.emplace_back(folder);
    }
    std::vector<const std::string*> walk;
    for (const auto& path : doc.mediaFiles) walk.push_back(&path);
    for (const auto& path : storedOrder) walk.push_back(&path);
    for (const auto& [path, point] : doc.focusOverrides) walk.push_back(&path);
    for (const auto& [path, length] : doc.durationOverrides) walk.push_back(&path);
    std::set<std::string> seen;
    for (const std::string* path : walk) {
        if (TitleSlide::isTitlePath(*path) || AppModel::isExcludedIn(excluded, *path)) continue;
        std::string normal = document::normalizedMediaPath(*path).string();
        // Seen before its existence test: a missing file counts once too.
        if (!seen.insert(normal).second) continue;
        if (fs::exists(normal, ec)) found.files.emplace_back(std::move(normal));
    }
    return found;
}

}  // namespace

// Keeps the first line only, cut to maxStatusErrorChars, so a message with details on further
// lines still fits the status line.
QString AppModel::statusErrorText(const QString& text) {
    QString line = text.section(QLatin1Char('\n'), 0, 0);
    // A reader quotes a bad value whole: the status line shows its start.
    if (line.size() > maxStatusErrorChars) line.truncate(maxStatusErrorChars);
    return line;
}

void AppModel::applyDocumentSettings(const document::ProjectDocument& doc) {
    setExcludedMediaPaths(TextSet(doc.excludedMediaPaths.begin(), doc.excludedMediaPaths.end()));
    focusOverrides_ = doc.focusOverrides;
    durationOverrides_ = doc.durationOverrides;
    designedDurations_.clear();
    applyDocumentLooks(doc);
}

void AppModel::applyDocumentLooks(const document::ProjectDocument& doc) {
    setDynamics(unitClamped(doc.dynamics));
    // A stored "none" becomes a white border of width 0: it is the width, not the style, that
    // makes the border vanish.
    if (doc.photoBorder == looks::PhotoBorderStyle::none) {
        setPhotoBorder(looks::PhotoBorderStyle::white);
        setPhotoBorderWidth(0.0);
    } else {
        setPhotoBorder(doc.photoBorder);
        // A stored width of 40 becomes 28, and a negative one becomes 0.
        setPhotoBorderWidth(std::clamp(doc.photoBorderWidth, 0.0, maxBorderWidth));
    }
    setPhotoBorderOpacity(unitClamped(doc.photoBorderOpacity));
    setPhotoTornEdge(doc.photoTornEdge);
    setPhotoTornEdgeOpacity(unitClamped(doc.photoTornEdgeOpacity));
    setPhotoCurl(doc.photoCurl);
    setPhotoShadow(doc.photoShadow);
    setEntryGlow(doc.entryGlow);
    setWindEffect(doc.windEffect);
    setWindDirection(doc.windDirection);
    setLightLeak(doc.lightLeak);
    setLensEffects(doc.lensEffects);
    setEndFadeToBlack(doc.endFadeToBlack);
    setTitleSlideEnabled(doc.titleSlideEnabled);
    setTitleSlideText(QString::fromStdString(doc.titleSlideText));
    setTitleSlideSettings(doc.titleSlideSettings);
    setDeckOfCardsSettings(doc.deckOfCardsSettings);
    TextSet muted;
    // Normalised on the way in, so spellings that normalise to the same path end up as one entry.
    for (const auto& path : doc.videoMutedPaths) muted.insert(normalizedPath(path));
    setVideoMutedPaths(std::move(muted));
    setOutputFormat(doc.outputFormat);
}

// Returns false only when no session could be made. Engine failures caught later are put in the
// status and the load goes on, so true does not mean that all the media came back.
async::Task<bool> AppModel::loadDocument(document::ProjectDocument doc, std::optional<fs::path> url) {
    // The new session first: when it cannot be made, the project, its history and the engine
    // stay as they were.
    Session fresh;
    try {
        fresh = makeBridge_();
    } catch (const std::exception& failure) {
        setStatus(statusErrorText(QString::fromUtf8(failure.what())));
        co_return false;
    }
    // While an undo is being applied, the history has to survive the load that carries it out.
    if (!isApplyingUndo_) clearUndoStack();
    dynamicsTimer_->stop();  // the document brings its own energy

    isRestoring_ = true;
    // A destructor lowers the flags on every way out, exceptions included; the QPointer covers a
    // model that is gone by then.
    struct EndRestore {
        QPointer<AppModel> model;
        ~EndRestore() {
            if (!model) return;
            model->setIsBusy(false);
            model->isRestoring_ = false;
        }
    } endRestore{this};

    // Freeing a session is engine work: it waits for the session's lock, so it goes on the queue.
    auto release = [old = std::exchange(bridge_, fresh)]() mutable { old.reset(); };
    // The exchange took place when the job was built, so bridge_ is already the new session during
    // this wait.
    co_await engineQueue_.run(release);
    Session session = bridge_;

    setFolders({});
    setMediaFiles({});
    setPlaylist({});
    setTimeline(std::nullopt);
    setRenderPlan(std::nullopt);
    clearClipSelection();
    clearPlaylistSelection();
    // Has to come before the ingests, which read excludedMediaPaths_ for their duplicate check.
    applyDocumentSettings(doc);

    std::vector<std::string> storedOrder;
    for (const auto& path : doc.mediaOrder) {
        if (!TitleSlide::isTitlePath(path)) storedOrder.push_back(path);
    }
    // Kept empty while the files are added, so that appendToMediaOrder() leaves it alone; the
    // stored order is set afterwards.
    setMediaOrder({});
    setAssetCount(0);
    setProjectURL(std::nullopt);
    setIsBusy(true);

    try {
        auto energy = [session, value = dynamics_] { session->setDynamics(value); };
        co_await engineQueue_.run(energy);
    } catch (const std::exception&) {
        // The engine builds with its own energy until the next change.
    }

    // The job gets copies of its own, since doc is still needed below for the music and the
    // selected clip.
    auto look = [doc, storedOrder, excluded = excludedMediaPaths_] { return findOnDisk(doc, storedOrder, excluded); };
    const OnDisk onDisk = co_await async::runDetached(look);
    // With markDirty false, the ingests neither make an undo checkpoint nor schedule an autosave;
    // that is left to the callers of this load.
    for (const auto& folder : onDisk.folders) co_await ingestFolder(folder, false, true);
    if (!onDisk.files.empty()) co_await ingestMediaFiles(onDisk.files, false, true);
    // ingestMediaFiles() does not remove exclusions from the engine itself, so they are applied
    // once more when everything is in.
    if (!excludedMediaPaths_.empty()) co_await applyExcludedMedia();

    if (!storedOrder.empty()) {
        setMediaOrder(storedOrder);
        try {
            co_await buildFromPushedState(session);
        } catch (const std::exception& failure) {
            setStatus(statusErrorText(QString::fromUtf8(failure.what())));
        }
    }

    // The music: the stored tracks whose files exist, decoded again, then their points and names.
    auto existing = [entries = doc.playlist] {
        PathList urls;
        std::error_code ec;
        for (const auto& entry : entries) {
            if (fs::exists(entry.path, ec)) urls.emplace_back(entry.path);
        }
        return urls;
    };
    PathList musicFiles = co_await async::runDetached(existing);
    if (!musicFiles.empty()) {
        co_await ingestMusic(std::move(musicFiles), false, true);
        // playlist_ is copied after the ingest, so restored() gets the newly decoded tracks
        // together with the stored entries.
        auto lay = [playlist = playlist_, entries = doc.playlist] { return PlaylistRestore::restored(playlist, entries); };
        setPlaylist(co_await async::runDetached(lay));
        try {
            co_await pushPlaylistToCore();
        } catch (const std::exception& failure) {
            setStatus(statusErrorText(QString::fromUtf8(failure.what())));
        }
    }

    co_await applyFocusOverrides(session);
    // The selection and the closing status below depend on what this leaves in timeline_, so it
    // comes after the last change to the session.
    co_await refreshTimelineFromBridge(session);

    // Points into timeline_, so no co_await may come between here and its last use. The first clip
    // is the fallback; if several clips share the stored path, the first of them is taken.
    const bridge::ClipDTO* chosen = nullptr;
    if (timeline_ && !timeline_->clips.empty()) {
        chosen = &timeline_->clips.front();
        if (doc.selectedClipAssetPath) {
            const auto& clips = timeline_->clips;
            const auto it = std::ranges::find(clips, *doc.selectedClipAssetPath, &bridge::ClipDTO::asset_path);
            if (it != clips.end()) chosen = &*it;
        }
    }
    replaceClipSelection(chosen ? std::optional(chosen->id) : std::nullopt);

    // Set only now, so the model names no project file while the document is half loaded.
    setProjectURL(url);
    if (url) async::spawn(rememberProject(*url), lifetime_);  // the load goes on while the file syncs

    const QString name = url ? QString::fromStdString(url->filename().string()) : QStringLiteral("recovered session");
    // A timeline gives the clip count; no timeline and nothing listed is an empty project; no
    // timeline although files or folders are listed is reported as missing or failed media.
    if (timeline_) {
        setStatus(QStringLiteral("Restored %1 · %2 clips").arg(name).arg(timeline_->clips.size()));
    } else if (mediaFiles_.empty() && folders_.empty()) {
        setStatus(QStringLiteral("Restored ") + name);
    } else {
        setStatus(QStringLiteral("Restored %1 · media missing or failed to load").arg(name));
    }
    emit willChange();
    bridge::NotificationHub::instance().post(QString(bridge::corvinellePreviewAudioNeedsReload));
    co_return true;
}

}  // namespace corvinelle::model
