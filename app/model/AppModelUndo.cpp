#include "app/model/AppModel.h"

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/document/MediaInventory.h"
#include "app/looks/TitleSlide.h"
#include "app/model/PlaylistRestore.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/desktop/TextInputFocus.h"

#include <algorithm>
#include <map>

namespace corvinelle::model {

namespace fs = std::filesystem;

namespace {

void post(QLatin1StringView name) { bridge::NotificationHub::instance().post(QString(name)); }

// The playlist's files and a snapshot's entries under their normal forms, found off the main
// thread together with the inventory test.
struct Inventory {
    bool same = false;
    std::vector<std::string> itemKeys;   // per current item
    std::vector<std::string> entryKeys;  // per snapshot entry
};

Inventory compareInventory(const document::ProjectDocument& current, const document::ProjectDocument& snapshot,
                           const std::vector<fs::path>& itemFiles) {
    Inventory found;
    found.same = document::sameMediaInventory(current, snapshot);
    if (!found.same) return found;
    for (const auto& file : itemFiles) found.itemKeys.push_back(document::normalizedMediaPath(file).string());
    for (const auto& entry : snapshot.playlist) {
        found.entryKeys.push_back(document::normalizedMediaPath(entry.path).string());
    }
    return found;
}

// The current items with the snapshot's points and names laid on, or none when an entry has no
// item: then no trim of any track comes back. Of two items of one file the later is matched.
std::optional<Playlist> reconciledPlaylist(const Playlist& items, const std::vector<std::string>& itemKeys,
                                           const std::vector<document::PlaylistEntry>& entries,
                                           const std::vector<std::string>& entryKeys) {
    std::map<std::string, std::size_t> byKey;
    for (std::size_t i = 0; i < items.size(); ++i) byKey.insert_or_assign(itemKeys[i], i);
    Playlist reconciled;
    reconciled.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto found = byKey.find(entryKeys[i]);
        if (found == byKey.end()) return std::nullopt;
        bridge::PlaylistItem item = items[found->second];
        PlaylistRestore::applyEntry(item, entries[i]);
        reconciled.push_back(std::move(item));
    }
    return reconciled;
}

}  // namespace

async::Task<void> AppModel::undoEditing() { return stepHistory(true); }

async::Task<void> AppModel::redoEditing() { return stepHistory(false); }

async::Task<void> AppModel::stepHistory(bool undo) {
    // The user is typing: the input takes back its own text, and the project is left alone.
    if (platform::desktop::isTextInputFocused()) {
        undo ? platform::desktop::undoFocusedTextInput() : platform::desktop::redoFocusedTextInput();
        co_return;
    }
    // Closed even when the command is dropped below: the next edit starts a step of its own.
    undoStack_.endCoalescing();
    // A snapshot still being applied, or an open under way (the entries are the old project's).
    if (isApplyingUndo_ || !lifeCycle_.isFree()) co_return;
    const async::Gate::Pass pass = co_await lifeCycle_.enter();  // free: taken without waiting

    if (!(undo ? undoStack_.canUndo() : undoStack_.canRedo())) co_return;
    document::ProjectDocument current = makeDocument();
    auto entry = undo ? undoStack_.popUndo(current) : undoStack_.popRedo(current);
    publishUndoMenuState();
    // Kept to put back when the snapshot cannot be applied at all: the opposite pop returns both
    // lists to what they were (together they never exceed the depth, so nothing is trimmed),
    // without copying the whole history on every undo.
    document::ProjectDocument snapshot = entry->document;

    if (!co_await applyDocumentForUndo(std::move(entry->document), std::move(current))) {
        // No session could be made: nothing changed, so the step stays where it was, and the
        // status keeps the reason.
        undo ? undoStack_.popRedo(std::move(snapshot)) : undoStack_.popUndo(std::move(snapshot));
        publishUndoMenuState();
        co_return;
    }
    setStatus((undo ? QStringLiteral("Undo ") : QStringLiteral("Redo ")) + QString::fromStdString(entry->actionName));
}

async::Task<bool> AppModel::applyDocumentForUndo(document::ProjectDocument snapshot, document::ProjectDocument current) {
    isApplyingUndo_ = true;
    struct EndApply {
        QPointer<AppModel> model;
        ~EndApply() {
            if (model) model->isApplyingUndo_ = false;
        }
    } endApply{this};

    std::vector<fs::path> itemFiles;
    for (const auto& item : playlist_) itemFiles.push_back(item.url());
    auto compare = [current = std::move(current), snapshot, itemFiles] {
        return compareInventory(current, snapshot, itemFiles);
    };
    Inventory inventory = co_await async::runDetached(compare, async::Priority::UserInitiated);

    if (inventory.same) {
        co_await applyDocumentKeepingSession(std::move(snapshot), std::move(inventory.itemKeys),
                                             std::move(inventory.entryKeys));
    } else if (!co_await loadDocument(std::move(snapshot), projectURL_)) {
        co_return false;
    }
    scheduleAutosave(true);
    emit willChange();
    post(bridge::corvinellePreviewAudioNeedsReload);
    post(bridge::corvinelleVideoAudioNeedsSync);
    post(bridge::corvinelleProjectDidLoad);
    co_return true;
}

async::Task<void> AppModel::applyDocumentKeepingSession(document::ProjectDocument snapshot,
                                                        std::vector<std::string> itemKeys,
                                                        std::vector<std::string> entryKeys) {
    isRestoring_ = true;
    struct EndRestore {
        QPointer<AppModel> model;
        ~EndRestore() {
            if (model) model->isRestoring_ = false;
        }
    } endRestore{this};

    focusOverrides_ = snapshot.focusOverrides;
    durationOverrides_ = snapshot.durationOverrides;
    designedDurations_.clear();  // the adoption below refills it
    applyDocumentLooks(snapshot);
    TextList order;
    for (const auto& path : snapshot.mediaOrder) {
        if (!looks::TitleSlide::isTitlePath(path)) order.push_back(path);
    }
    setMediaOrder(std::move(order));
    setExcludedMediaPaths(TextSet(snapshot.excludedMediaPaths.begin(), snapshot.excludedMediaPaths.end()));

    // The keys were taken from the playlist as it was before the comparison; a playlist changed
    // meanwhile is left as it is.
    if (itemKeys.size() == playlist_.size()) {
        if (auto reconciled = reconciledPlaylist(playlist_, itemKeys, snapshot.playlist, entryKeys)) {
            setPlaylist(std::move(*reconciled));
        }
    }

    Session session = bridge_;
    if (session) {
        try {
            auto energy = [session, value = dynamics_] { session->setDynamics(value); };
            co_await engineQueue_.run(energy);
        } catch (const std::exception&) {
            // The engine builds with its own energy until the next change.
        }
    }
    try {
        co_await pushPlaylistToCore();
    } catch (const std::exception& failure) {
        setStatus(statusErrorText(QString::fromUtf8(failure.what())));
    }

    if (!session || (!timeline_ && mediaOrder_.empty() && !titleSlideEnabled_)) {
        co_await redecorateTimeline();  // nothing to build
    } else {
        std::optional<QString> failed;
        try {
            co_await buildFromPushedState(session);
        } catch (const std::exception& failure) {
            failed = statusErrorText(QString::fromUtf8(failure.what()));
        }
        if (failed) {
            co_await redecorateTimeline();  // the engine's timeline as it stands, adopted again
            setStatus(*failed);
        }
    }

    std::optional<std::string> chosen;
    if (timeline_ && !timeline_->clips.empty()) {
        const auto& clips = timeline_->clips;
        auto it = clips.end();
        if (snapshot.selectedClipAssetPath) it = std::ranges::find(clips, *snapshot.selectedClipAssetPath, &bridge::ClipDTO::asset_path);
        if (it == clips.end() && snapshot.selectedClipId) it = std::ranges::find(clips, *snapshot.selectedClipId, &bridge::ClipDTO::id);
        chosen = it != clips.end() ? it->id : clips.front().id;
    }
    replaceClipSelection(chosen);
}

}  // namespace corvinelle::model
