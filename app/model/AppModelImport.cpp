/*
 * Turns a choice in the import panel or a drop into ingest calls. Both routes sort the paths into
 * folders, media, music and projects in a detached job, report an empty result in the status line,
 * and register one undo checkpoint before adding folders and then files. They differ in what they
 * accept: the panel takes folders and media, while a drop also takes music and can open a project
 * instead.
 */
#include "app/model/AppModel.h"

#include "app/intake/DropResolver.h"
#include "app/intake/MediaClassifier.h"
#include "app/intake/MediaTypes.h"
#include "app/platform/async/RunDetached.h"

#include <algorithm>

namespace corvinelle::model {

namespace fs = std::filesystem;
namespace DropImport = intake::DropImport;

namespace {

QString importingText(std::size_t count, const QString& single) {
    // A count of 0 or 1 gives the fixed text; 3 gives "Importing 3 items…".
    return count < 2 ? single : QStringLiteral("Importing %1 items…").arg(count);
}

}  // namespace

void AppModel::importMedia() {
    if (!fileChooser_) return;
    fileChooser_->chooseImportItems(
        QStringLiteral("Choose photos, videos, and/or folders to add to the slideshow."),
        DropImport::globPatterns(DropImport::mediaContentTypes()),
        [self = QPointer<AppModel>(this)](std::vector<fs::path> chosen) {
            if (!self || chosen.empty()) return;
            async::spawn(self->importMediaSelection(std::move(chosen)), self->lifetime_);
        });
}

async::Task<void> AppModel::importMediaSelection(PathList urls) {
    if (urls.empty()) co_return;
    // The size is read before urls is moved into the job below.
    setStatus(importingText(urls.size(), QStringLiteral("Importing media…")));
    auto classify = [urls = std::move(urls)] { return DropImport::classify(urls); };
    const DropImport::Classified found = co_await async::runDetached(classify);

    if (found.folders.empty() && found.mediaFiles.empty()) {
        // Music and projects have their own commands; this panel adds neither.
        setStatus(found.musicFiles.empty() ? QStringLiteral("Nothing to import")
                                           : QStringLiteral("Use Import Music for audio files"));
        co_return;
    }
    registerUndoCheckpoint("Import Media");
    // The checkpoint above covers the whole import, so each ingest is told not to register its own
    // (the last false). They are awaited in turn, so each starts from the state the one before it
    // left.
    for (const auto& folder : found.folders) co_await ingestFolder(folder, true, false);
    if (!found.mediaFiles.empty()) co_await ingestMediaFiles(found.mediaFiles, true, false);
}

async::Task<void> AppModel::importDropped(intake::DropImport::DropSnapshot snapshot) {
    // No file promises on Linux: a drop brings files or data items.
    const std::size_t n = std::max(snapshot.providers.size(), snapshot.fileURLs.size());
    // The larger of the two counts, not their sum: 3 providers with 2 file URLs announce 3 items.
    setStatus(importingText(n, QStringLiteral("Importing drop…")));
    auto resolve = [snapshot = std::move(snapshot)] { return DropImport::resolveDrop(snapshot); };
    PathList urls = co_await async::runDetached(resolve);
    if (urls.empty()) {
        setStatus(QStringLiteral("Nothing to import from that drop"));
        co_return;
    }
    co_await importDroppedURLs(std::move(urls));
}

async::Task<void> AppModel::importDroppedURLs(PathList urls) {
    if (urls.empty()) {
        setStatus(QStringLiteral("Nothing to import from that drop"));
        co_return;
    }
    auto classify = [urls = std::move(urls)] { return DropImport::classify(urls); };
    const DropImport::Classified found = co_await async::runDetached(classify);
    // A project dropped opens alone: nothing else of the drop is imported into it.
    if (!found.projectFiles.empty()) {
        // Only the first of several projects is opened. This leaves before the checkpoint below,
        // since loading a document clears the undo history.
        co_await openProject(found.projectFiles.front());
        co_return;
    }
    if (found.folders.empty() && found.mediaFiles.empty() && found.musicFiles.empty()) {
        setStatus(QStringLiteral("Nothing to import from that drop"));
        co_return;
    }
    setStatus(QStringLiteral("Importing drop…"));
    registerUndoCheckpoint("Import");
    for (const auto& folder : found.folders) co_await ingestFolder(folder, true, false);
    if (!found.mediaFiles.empty()) co_await ingestMediaFiles(found.mediaFiles, true, false);
    if (!found.musicFiles.empty()) co_await ingestMusic(found.musicFiles, true, false);
}

}  // namespace corvinelle::model
