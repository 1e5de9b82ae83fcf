/*
 * Removes the selected music or media from the model and then from the engine. A selected playlist
 * item takes precedence over selected media, and each removal runs as a coroutine bound to the
 * model's lifetime. Both kinds take an undo checkpoint first, edit copies of the model's lists,
 * publish them through the setters and only then await the engine. What follows a media removal
 * depends on how many assets the engine has left: a rebuild, a title-only timeline or an empty
 * library.
 */
#include "app/model/AppModel.h"

#include "app/looks/TitleSlide.h"
#include "app/model/BusyScope.h"
#include "app/platform/desktop/TextInputFocus.h"

#include <algorithm>
#include <unordered_set>

namespace corvinelle::model {

namespace TitleSlide = looks::TitleSlide;

void AppModel::deleteSelection() {
    // While a text field has the focus, a delete command must not remove clips or music.
    // removeSelection has no such check.
    if (platform::desktop::isTextInputFocused()) return;
    removeSelection();
}

void AppModel::removeSelection() {
    if (!selectedPlaylistItemIds_.empty() || selectedPlaylistItemId_) {
        std::vector<QUuid> ids;
        // Walking the playlist gives the ids in playlist order and leaves out selected ids that
        // are no longer in it. The single selected id is used only when this finds none.
        for (const auto& item : playlist_) {
            if (selectedPlaylistItemIds_.contains(item.id())) ids.push_back(item.id());
        }
        if (ids.empty() && selectedPlaylistItemId_) ids.push_back(*selectedPlaylistItemId_);
        async::spawn(removePlaylistItems(std::move(ids)), lifetime_);
        return;
    }
    std::vector<std::string> paths = orderedSelectedMediaPaths();
    if (!paths.empty()) async::spawn(removeMedia(std::move(paths)), lifetime_);
}

async::Task<void> AppModel::removeMedia(const std::string& path) {
    std::vector<std::string> paths{path};
    co_await removeMedia(std::move(paths));
}

async::Task<void> AppModel::removeMedia(std::vector<std::string> requested) {
    Session session = bridge_;
    if (!session) co_return;

    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    for (const auto& path : requested) {
        if (TitleSlide::isTitlePath(path)) continue;
        // Requests are compared by normal form, so two spellings of one file count once, both in
        // the list and in the status text. Title paths were skipped above, so a request for the
        // title alone ends without an undo step.
        const std::string& form = normalForm(path);
        if (seen.insert(form).second) paths.push_back(form);
    }
    if (paths.empty()) co_return;

    const bool one = paths.size() == 1;
    registerUndoCheckpoint(one ? "Remove Clip" : "Remove Media");
    // Lives in the coroutine's frame, so it lasts across the awaits and ends on each way out.
    BusyScope busy(this);

    TextSet excluded = excludedMediaPaths_;
    PathList files = mediaFiles_;
    TextList order = mediaOrder_;
    for (const auto& path : paths) {
        excluded.insert(path);
        // The plain comparison comes first and spares working out the normal form when the strings
        // already match.
        std::erase_if(files, [&](const std::filesystem::path& file) {
            return file.string() == path || normalForm(file.string()) == path;
        });
        // The title's entry stays in the order, since it is no media file and keeps its place when
        // media goes.
        std::erase_if(order, [&](const std::string& entry) {
            return !TitleSlide::isTitlePath(entry) && normalForm(entry) == path;
        });
        // Overrides go with the file; otherwise adding it again would bring back its old focus and
        // length.
        focusOverrides_.erase(path);
        durationOverrides_.erase(path);
        designedDurations_.erase(path);
    }
    setExcludedMediaPaths(std::move(excluded));
    setMediaFiles(std::move(files));
    setMediaOrder(std::move(order));

    std::int32_t left = 0;
    try {
        auto remove = [session, paths] { return session->removeAssets(paths); };
        left = co_await engineQueue_.run(remove);
    } catch (const std::exception& failure) {
        // The exclusions stay with the undo step; the engine and the timeline are as they were.
        setStatus(QString::fromUtf8(failure.what()));
        co_return;
    }
    // Count and selections change only once the engine has removed the assets, so a failure leaves
    // the selection in place.
    setAssetCount(left);
    clearClipSelection();
    clearPlaylistSelection();

    const QString count = QString::number(paths.size());
    if (left > 0) {
        // Named before the await: a temporary in a co_await expression is destroyed twice (GCC 12).
        QString prefix = one ? QStringLiteral("Removed media") : QStringLiteral("Removed %1 items").arg(count);
        try {
            // The rebuild asks the soundtrack to reload when it ends.
            co_await rebuildTimeline(std::move(prefix));
        } catch (const std::exception& failure) {
            setStatus(QString::fromUtf8(failure.what()));
            co_return;
        }
        scheduleAutosave();
        co_return;
    }

    // No assets are left, so there is nothing to rebuild. With the title enabled an empty timeline
    // is adopted; otherwise timeline and plan are both cleared.
    if (titleSlideEnabled_) {
        adoptTimeline(bridge::TimelineDTO{}, std::nullopt, {});
        setStatus(one ? QStringLiteral("Media removed — title slide only")
                      : QStringLiteral("Removed %1 items — title slide only").arg(count));
    } else {
        setTimeline(std::nullopt);
        setRenderPlan(std::nullopt);
        setStatus(one ? QStringLiteral("Media removed — library empty")
                      : QStringLiteral("Removed %1 items — library empty").arg(count));
    }
    scheduleAutosave();
    // This path skips the rebuild, so it has to ask for the soundtrack reload itself.
    postPreviewAudioReload();
}

async::Task<void> AppModel::removePlaylistItem(QUuid id) {
    std::vector<QUuid> ids{id};
    co_await removePlaylistItems(std::move(ids));
}

async::Task<void> AppModel::removePlaylistItems(std::vector<QUuid> ids) {
    if (ids.empty()) co_return;
    registerUndoCheckpoint("Remove Music");
    Playlist kept = playlist_;
    std::erase_if(kept, [&](const bridge::PlaylistItem& item) { return std::ranges::find(ids, item.id()) != ids.end(); });
    // The shortened playlist must be set before the push, which takes no list as an argument.
    setPlaylist(std::move(kept));
    clearPlaylistSelection();
    try {
        co_await pushPlaylistToCore();
    } catch (const std::exception& failure) {
        setStatus(QString::fromUtf8(failure.what()));
        co_return;
    }
    setStatus(playlist_.empty() ? QStringLiteral("Music removed")
                                : QStringLiteral("Playlist · %1 track(s)").arg(playlist_.size()));
    scheduleAutosave();
    postPreviewAudioReload();
}

}  // namespace corvinelle::model
