/*
 * Adds folders and media files to the open project and keeps duplicates and excluded media out.
 * Both ingests follow one path: a detached duplicate check against the known media, an engine job
 * that adds the paths, an update of the model's lists, and a timeline rebuild, with notes on
 * skipped files appended to the status afterwards. They share the normalForms_ cache, so paths are
 * compared in one spelling, and excludedMediaPaths_, which applyExcludedMedia() enforces in the
 * engine. An engine or rebuild failure ends an ingest with the error in the status line and no
 * autosave.
 */
#include "app/model/AppModel.h"

#include "app/document/MediaInventory.h"
#include "app/intake/ContentIdentity.h"
#include "app/intake/MediaKind.h"
#include "app/looks/TitleSlide.h"
#include "app/model/BusyScope.h"
#include "app/model/MediaDedupe.h"
#include "app/platform/async/RunDetached.h"

#include <algorithm>
#include <unordered_set>

namespace corvinelle::model {

namespace fs = std::filesystem;

namespace {

QString errorText(const std::exception& failure) { return QString::fromUtf8(failure.what()); }

std::set<std::string> identityTokens(const fs::path& path) { return intake::DropImport::identityTokens(path); }

}  // namespace

async::Task<void> AppModel::ingestFolder(fs::path folder, bool markDirty, bool registerUndo) {
    Session session = bridge_;
    if (!session) co_return;
    // A caller that passes registerUndo as false has made its own checkpoint; a load passes
    // markDirty as false and so gets neither a checkpoint nor an autosave here.
    if (markDirty && registerUndo) registerUndoCheckpoint("Add Folder");
    BusyScope busy(this);
    setStatus(QStringLiteral("Scanning…"));

    struct Checked {
        fs::path folder;
        MediaDedupe::FolderDedupe dedupe;
    };
    // The known paths are gathered before the job starts, so the job does not touch the model
    // while it walks the disk.
    auto check = [folder, known = knownMediaPaths()] {
        Checked checked{document::normalizedMediaPath(folder), {}};
        checked.dedupe = MediaDedupe::checkFolder(MediaDedupe::normalizedSet(known),
                                                  MediaDedupe::mediaPathsUnderFolderOffline(checked.folder),
                                                  identityTokens);
        return checked;
    };
    Checked checked = co_await async::runDetached(check);
    const std::string folderPath = checked.folder.string();

    std::int32_t count = 0;
    try {
        auto scan = [session, folderPath] { return session->addFolder(folderPath); };
        count = co_await engineQueue_.run(scan);
    } catch (const std::exception& failure) {
        setStatus(errorText(failure));
        co_return;
    }
    setAssetCount(count);
    // The path is already normalised, so it is recorded as its own normal form and the comparison
    // below can match on it.
    normalForms_.insert_or_assign(folderPath, folderPath);
    // A folder that is already listed may be scanned again, but must not be listed twice.
    const bool listed = std::ranges::any_of(folders_, [&](const fs::path& f) { return normalForm(f.string()) == folderPath; });
    if (!listed) {
        PathList folders = folders_;
        folders.push_back(checked.folder);
        setFolders(std::move(folders));
    }
    // The engine was given the whole folder, so the content duplicates found by the check are
    // excluded here and then taken out again by applyExcludedMedia().
    if (!checked.dedupe.contentDupes.empty()) {
        TextSet excluded = excludedMediaPaths_;
        excluded.insert(checked.dedupe.contentDupes.begin(), checked.dedupe.contentDupes.end());
        setExcludedMediaPaths(std::move(excluded));
    }
    co_await applyExcludedMedia();

    try {
        co_await rebuildTimeline(QStringLiteral("Found %1 assets").arg(assetCount_));
    } catch (const std::exception& failure) {
        setStatus(errorText(failure));
        co_return;
    }
    appendDuplicateSkipStatus(checked.dedupe.skipped);
    if (markDirty) scheduleAutosave();
}

async::Task<void> AppModel::ingestMediaFiles(PathList urls, bool markDirty, bool registerUndo) {
    Session session = bridge_;
    if (!session) co_return;
    if (markDirty && registerUndo) registerUndoCheckpoint("Add Media");

    auto check = [urls = std::move(urls), known = knownMediaPaths(),
                  excluded = std::vector<std::string>(excludedMediaPaths_.begin(), excludedMediaPaths_.end())] {
        PathList incoming;
        incoming.reserve(urls.size());
        for (const auto& url : urls) incoming.push_back(document::normalizedMediaPath(url));
        return MediaDedupe::checkFiles(MediaDedupe::normalizedSet(known), excluded, incoming, identityTokens);
    };
    const MediaDedupe::FilesDedupe checked = co_await async::runDetached(check);
    // Nothing new: leave before the busy state and the engine call, and touch the status only if
    // duplicates were skipped.
    if (checked.fresh.empty()) {
        if (checked.skipped > 0) setStatus(QString::fromStdString(MediaDedupe::duplicateSkipMessage(checked.skipped)));
        co_return;
    }

    BusyScope busy(this);
    const std::size_t n = checked.fresh.size();
    setStatus(QStringLiteral("Adding %1 file(s)…").arg(n));
    std::vector<std::string> paths;
    paths.reserve(n);
    for (const auto& url : checked.fresh) paths.push_back(url.string());

    struct Counts {
        std::int32_t before = 0;
        std::int32_t after = 0;
    };
    Counts counts;
    try {
        // The count before, in the same job: the growth tells how many files the engine took.
        auto add = [session, paths] { return Counts{session->addFiles({}), session->addFiles(paths)}; };
        // The braces of Counts evaluate left to right, so the empty addFiles() call that reads the
        // old count runs before the one that adds.
        counts = co_await engineQueue_.run(add);
    } catch (const std::exception& failure) {
        setStatus(errorText(failure));
        co_return;
    }
    setAssetCount(counts.after);
    // With 5 fresh files and a count going from 10 to 13, 2 were refused; a growth above n gives
    // 0.
    const std::int64_t refused = std::max<std::int64_t>(0, static_cast<std::int64_t>(n) - (counts.after - counts.before));

    // The fresh paths are normal forms already: remembered as such, so nothing is resolved here.
    for (const auto& path : paths) normalForms_.insert_or_assign(path, path);
    std::unordered_set<std::string> present;
    for (const auto& file : mediaFiles_) present.insert(normalForm(file.string()));
    PathList files = mediaFiles_;
    for (const auto& url : checked.fresh) {
        // insert() reports false both for a file already listed and for a repeat within this
        // batch.
        if (present.insert(url.string()).second) files.push_back(url);
    }
    setMediaFiles(std::move(files));
    appendToMediaOrder(paths);

    auto countVideos = [paths] {
        return static_cast<std::size_t>(std::ranges::count_if(paths, [](const std::string& p) { return intake::MediaKind::isVideo(p); }));
    };
    const std::size_t videos = co_await async::runDetached(countVideos, async::Priority::Utility);

    try {
        co_await rebuildTimeline(QString::fromStdString(MediaDedupe::addedPrefix(n, videos)));
    } catch (const std::exception& failure) {
        setStatus(errorText(failure));
        co_return;
    }
    // Runs after the rebuild because it extends the status text instead of replacing it; the note
    // on refused files is added behind it in the same way.
    appendDuplicateSkipStatus(checked.skipped);
    // Files the engine could not read are not clips and left the project with the adoption.
    if (refused > 0) setStatus(status_ + QString::fromStdString(MediaDedupe::couldNotAddNote(refused)));
    if (markDirty) scheduleAutosave();
}

async::Task<void> AppModel::applyExcludedMedia() {
    Session session = bridge_;
    if (!session || excludedMediaPaths_.empty()) co_return;
    try {
        auto remove = [session, paths = std::vector<std::string>(excludedMediaPaths_.begin(), excludedMediaPaths_.end())] {
            return session->removeAssets(paths);
        };
        setAssetCount(co_await engineQueue_.run(remove));
    } catch (const std::exception& failure) {
        // Reported but not passed on: an ingest that called this goes on to its rebuild.
        setStatus(errorText(failure));
    }
}

bool AppModel::isExcludedPath(const std::string& path) const { return isExcludedIn(excludedMediaPaths_, path); }

// First tries the path in its normal and its given form, which are plain set lookups. Entries may
// be stored in another spelling, so on a miss they are normalised and compared one by one, which
// can cost a pass over the whole set.
bool AppModel::isExcludedIn(const TextSet& excluded, const std::string& path) {
    const std::string normal = normalizedPath(path);
    if (excluded.contains(normal) || excluded.contains(path)) return true;
    return std::ranges::any_of(excluded, [&](const std::string& entry) { return normalizedPath(entry) == normal; });
}

void AppModel::appendToMediaOrder(const std::vector<std::string>& paths) {
    // An empty order stays empty. loadDocument() relies on this: it clears the order before
    // ingesting and puts the stored one back afterwards.
    if (mediaOrder_.empty()) return;
    TextList order = mediaOrder_;
    std::unordered_set<std::string> present;
    for (const auto& entry : order) present.insert(normalForm(entry));
    for (const auto& path : paths) {
        const std::string& normal = normalForm(path);
        // The set grows as paths are added, so a repeat within the batch is skipped as well.
        if (looks::TitleSlide::isTitlePath(normal) || !present.insert(normal).second) continue;
        order.push_back(normal);
    }
    setMediaOrder(std::move(order));
}

void AppModel::appendDuplicateSkipStatus(std::int64_t count) {
    if (count <= 0) return;
    setStatus(status_ + QStringLiteral(" · ") + QString::fromStdString(MediaDedupe::duplicateSkipMessage(count)));
}

}  // namespace corvinelle::model
