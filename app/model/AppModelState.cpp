#include "app/model/AppModel.h"

#include "app/bridge/CorvinelleError.h"
#include "app/intake/MediaKind.h"
#include "app/model/AppModelTransport.h"
#include "app/motion/Clamp.h"
#include "app/platform/desktop/Settings.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

namespace corvinelle::model {

namespace Settings = platform::desktop::Settings;

AppModel::AppModel(BridgeFactory makeBridge, QObject* parent)
    : QObject(parent),
      autosaveTimer_(new QTimer(this)),
      dynamicsTimer_(new QTimer(this)),
      transport_(new AppModelTransport(*this)) {
    registerModelMetaTypes();
    autosaveTimer_->setSingleShot(true);
    autosaveTimer_->setTimerType(Qt::PreciseTimer);
    connect(autosaveTimer_, &QTimer::timeout, this, &AppModel::autosaveNow);
    dynamicsTimer_->setSingleShot(true);
    dynamicsTimer_->setTimerType(Qt::PreciseTimer);
    connect(dynamicsTimer_, &QTimer::timeout, this, [this] { async::spawn(applyDynamicsToCore(), lifetime_); });
    // Last, as the session is the one step that may fail; the rest of the state is in place.
    try {
        makeBridge_ = makeBridge;
        bridge_ = makeBridge();
    } catch (const std::exception& failure) {
        setStatus(QString::fromUtf8(failure.what()));
    } catch (...) {
        setStatus(QString::fromUtf8(Error::session().what()));
    }
}

AppModel::~AppModel() {
    // Chains waiting on a job or a timer end with Cancelled instead of resuming into this model.
    lifetime_.cancel();
}

playback::TransportModel& AppModel::transport() const { return *transport_; }

QString AppModel::nextUntitledProjectName() {
    // Read as text into a 64-bit integer: a double cannot hold every index.
    std::int64_t index = 0;
    if (const auto text = Settings::text(nextUntitledIndexKey)) {
        const char* first = text->data();
        const char* last = first + text->size();
        const auto [end, ec] = std::from_chars(first, last, index);
        if (ec != std::errc() || end != last) index = 0;
    }
    // The largest index cannot be followed by its successor: the count starts again.
    if (index <= 0 || index == std::numeric_limits<std::int64_t>::max()) index = 1;
    Settings::setText(nextUntitledIndexKey, std::to_string(index + 1));
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(untitledProjectNamePrefix)).arg(index);
}

QString AppModel::projectDisplayName() const {
    if (!projectURL_) return untitledProjectName_;
    const QString name = QString::fromStdString(projectURL_->filename().stem().string());
    return name.isEmpty() ? untitledProjectName_ : name;
}

double AppModel::minDurationSecs(const std::string& path) {
    // The title's pseudo path is tested first: it names no file to probe.
    if (!looks::TitleSlide::isTitlePath(path) && intake::MediaKind::isVideo(path)) return minVideoDurationSecs;
    return minClipDurationSecs;
}

void AppModel::clearUndoStack() {
    undoStack_.clear();
    publishUndoMenuState();
}

void AppModel::clearClipSelection() {
    setSelectedClipIds({});
    setSelectedClipId(std::nullopt);
    clipSelectionAnchorId_.reset();
}

void AppModel::clearPlaylistSelection() {
    setSelectedPlaylistItemIds({});
    setSelectedPlaylistItemId(std::nullopt);
    playlistSelectionAnchorId_.reset();
}

namespace {

// "Undo " + the newest entry's name, or "Undo"; the title shown now is reused when it already
// reads so, as every merged slider step republishes it.
QString menuTitle(const QString& shown, QLatin1StringView verb, const std::vector<document::ProjectUndoEntry>& entries) {
    if (entries.empty()) return QString(verb);
    const std::string& name = entries.back().actionName;
    const QStringView shownView(shown);
    if (shownView.size() > verb.size() && shownView.startsWith(verb) && shownView.at(verb.size()) == u' ' &&
        QAnyStringView::equal(shownView.sliced(verb.size() + 1), QUtf8StringView(name))) {
        return shown;
    }
    return QString(verb) + QLatin1Char(' ') + QString::fromStdString(name);
}

}  // namespace

void AppModel::publishUndoMenuState() {
    setCanUndo(undoStack_.canUndo());
    setCanRedo(undoStack_.canRedo());
    setUndoMenuTitle(menuTitle(undoMenuTitle_, QLatin1StringView("Undo"), undoStack_.undoEntries()));
    setRedoMenuTitle(menuTitle(redoMenuTitle_, QLatin1StringView("Redo"), undoStack_.redoEntries()));
}

bool AppModel::differs(const Playlist& a, const Playlist& b) {
    if (a.size() != b.size()) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i]) || a[i].displayName != b[i].displayName || a[i].waveform != b[i].waveform) return true;
    }
    return false;
}

void AppModel::setTimelineZoom(double value) {
    publish(timelineZoom_, value, &AppModel::timelineZoomChanged);
    // Limited by a second write, so that a binding which wrote out of range hears the correction.
    // A NaN, which no limit catches, becomes the smallest zoom.
    const double limited =
        std::isnan(value) ? minTimelineZoom : motion::clamped(value, minTimelineZoom, maxTimelineZoom);
    if (limited != timelineZoom_) setTimelineZoom(limited);
}

// ---- Published properties without rules of their own ----

void AppModel::setFolders(PathList value) { publish(folders_, std::move(value), &AppModel::foldersChanged); }
void AppModel::setMediaFiles(PathList value) { publish(mediaFiles_, std::move(value), &AppModel::mediaFilesChanged); }
void AppModel::setTimeline(OptionalTimeline value) { publish(timeline_, std::move(value), &AppModel::timelineChanged); }
void AppModel::setRenderPlan(OptionalRenderPlan value) {
    // As publish, but the replaced plan is kept for its storage while a plan is shown.
    const bool changes = differs(renderPlan_, value);
    emit willChange();
    std::swap(renderPlan_, value);
    retiredPlan_ = renderPlan_ && value ? std::move(*value) : bridge::RenderPlanDTO{};
    if (changes) emit renderPlanChanged();
}
void AppModel::setPlaylist(Playlist value) { publish(playlist_, std::move(value), &AppModel::playlistChanged); }
void AppModel::setSelectedClipId(OptionalText value) { publish(selectedClipId_, std::move(value), &AppModel::selectedClipIdChanged); }
void AppModel::setSelectedClipIds(TextSet value) { publish(selectedClipIds_, std::move(value), &AppModel::selectedClipIdsChanged); }
void AppModel::setSelectedPlaylistItemId(OptionalUuid value) { publish(selectedPlaylistItemId_, std::move(value), &AppModel::selectedPlaylistItemIdChanged); }
void AppModel::setSelectedPlaylistItemIds(UuidSet value) { publish(selectedPlaylistItemIds_, std::move(value), &AppModel::selectedPlaylistItemIdsChanged); }
void AppModel::setExcludedMediaPaths(TextSet value) { publish(excludedMediaPaths_, std::move(value), &AppModel::excludedMediaPathsChanged); }
void AppModel::setStatus(QString value) { publish(status_, std::move(value), &AppModel::statusChanged); }
void AppModel::setIsBusy(bool value) { publish(isBusy_, value, &AppModel::isBusyChanged); }
void AppModel::setIsExporting(bool value) { publish(isExporting_, value, &AppModel::isExportingChanged); }
void AppModel::setExportProgress(double value) { publish(exportProgress_, value, &AppModel::exportProgressChanged); }
void AppModel::setAssetCount(qint64 value) { publish(assetCount_, value, &AppModel::assetCountChanged); }
void AppModel::setProjectURL(OptionalPath value) { publish(projectURL_, std::move(value), &AppModel::projectURLChanged); }
void AppModel::setUntitledProjectName(QString value) { publish(untitledProjectName_, std::move(value), &AppModel::untitledProjectNameChanged); }
void AppModel::setLastAutosavedAt(OptionalDateTime value) { publish(lastAutosavedAt_, std::move(value), &AppModel::lastAutosavedAtChanged); }
void AppModel::setIsDropTargeted(bool value) { publish(isDropTargeted_, value, &AppModel::isDropTargetedChanged); }
void AppModel::setDraggingLibraryPath(OptionalText value) { publish(draggingLibraryPath_, std::move(value), &AppModel::draggingLibraryPathChanged); }
void AppModel::setCanUndo(bool value) { publish(canUndo_, value, &AppModel::canUndoChanged); }
void AppModel::setCanRedo(bool value) { publish(canRedo_, value, &AppModel::canRedoChanged); }
void AppModel::setUndoMenuTitle(QString value) { publish(undoMenuTitle_, std::move(value), &AppModel::undoMenuTitleChanged); }
void AppModel::setRedoMenuTitle(QString value) { publish(redoMenuTitle_, std::move(value), &AppModel::redoMenuTitleChanged); }

}  // namespace corvinelle::model
