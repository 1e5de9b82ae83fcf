#pragma once

// The one application model: the open project's state, its look settings, the selection, the
// status line, the busy and export flags and the undo menu state, and the project's engine
// session. Every view reads it; views change the project only through its operations and the
// setters of a few properties they bind.
//
// Each published property has a getter, a setter and a change signal. Every write, whatever its
// value, first emits willChange() (observers must not read the value there: it is not stored
// yet), then stores the value, then emits the property's own signal only when the value differs.
// The look settings' setters keep the old value for the rules that act on a change.
//
// Defined by concern: AppModelState.cpp holds the state, the constants, the names and the undo
// menu state; the model's other operations live in files beside it.
//
// Threads: created and used on the main thread only. It never waits on the engine, a file or an
// analysis: such steps run as coroutine chains (app/platform/async) that await background jobs.
// Every chain the model starts runs under lifetime_, cancelled when the model is destroyed, so no
// chain resumes into a dead model; chains others start run under a view's token or lifetime().

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "app/bridge/CorvinelleBridge.h"
#include "app/export/VideoAudioSegment.h"
#include "app/platform/media/H264FileWriter.h"
#include "app/document/ProjectDocument.h"
#include "app/document/ProjectUndoStack.h"
#include "app/intake/DropSnapshot.h"
#include "app/looks/TitleSlide.h"
#include "app/model/ClipLengthRules.h"
#include "app/model/EngineQueue.h"
#include "app/model/FileChooser.h"
#include "app/model/ModelValues.h"
#include "app/model/Selection.h"
#include "app/model/SlideOrder.h"
#include "app/model/TimelineAdoption.h"
#include "app/platform/async/CancelToken.h"
#include "app/platform/async/Gate.h"
#include "app/platform/async/Task.h"
#include "app/playback/TransportModel.h"

namespace corvinelle::movie {
struct ExportJob;
}

namespace corvinelle::model {

class AppModelTestAccess;
class AppModelTransport;

class AppModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(PathList folders READ folders WRITE setFolders NOTIFY foldersChanged)
    Q_PROPERTY(PathList mediaFiles READ mediaFiles WRITE setMediaFiles NOTIFY mediaFilesChanged)
    Q_PROPERTY(OptionalTimeline timeline READ timeline WRITE setTimeline NOTIFY timelineChanged)
    Q_PROPERTY(OptionalRenderPlan renderPlan READ renderPlan WRITE setRenderPlan NOTIFY renderPlanChanged)
    Q_PROPERTY(Playlist playlist READ playlist WRITE setPlaylist NOTIFY playlistChanged)
    Q_PROPERTY(OptionalText selectedClipId READ selectedClipId WRITE setSelectedClipId NOTIFY selectedClipIdChanged)
    Q_PROPERTY(TextSet selectedClipIds READ selectedClipIds WRITE setSelectedClipIds NOTIFY selectedClipIdsChanged)
    Q_PROPERTY(OptionalUuid selectedPlaylistItemId READ selectedPlaylistItemId WRITE setSelectedPlaylistItemId NOTIFY selectedPlaylistItemIdChanged)
    Q_PROPERTY(UuidSet selectedPlaylistItemIds READ selectedPlaylistItemIds WRITE setSelectedPlaylistItemIds NOTIFY selectedPlaylistItemIdsChanged)
    Q_PROPERTY(TextSet excludedMediaPaths READ excludedMediaPaths WRITE setExcludedMediaPaths NOTIFY excludedMediaPathsChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool isBusy READ isBusy WRITE setIsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool isExporting READ isExporting WRITE setIsExporting NOTIFY isExportingChanged)
    Q_PROPERTY(double exportProgress READ exportProgress WRITE setExportProgress NOTIFY exportProgressChanged)
    Q_PROPERTY(qint64 assetCount READ assetCount WRITE setAssetCount NOTIFY assetCountChanged)
    Q_PROPERTY(OptionalPath projectURL READ projectURL WRITE setProjectURL NOTIFY projectURLChanged)
    Q_PROPERTY(QString untitledProjectName READ untitledProjectName WRITE setUntitledProjectName NOTIFY untitledProjectNameChanged)
    Q_PROPERTY(OptionalDateTime lastAutosavedAt READ lastAutosavedAt WRITE setLastAutosavedAt NOTIFY lastAutosavedAtChanged)
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted WRITE setIsDropTargeted NOTIFY isDropTargetedChanged)
    Q_PROPERTY(OptionalText draggingLibraryPath READ draggingLibraryPath WRITE setDraggingLibraryPath NOTIFY draggingLibraryPathChanged)
    Q_PROPERTY(double dynamics READ dynamics WRITE setDynamics NOTIFY dynamicsChanged)
    Q_PROPERTY(corvinelle::looks::PhotoBorderStyle photoBorder READ photoBorder WRITE setPhotoBorder NOTIFY photoBorderChanged)
    Q_PROPERTY(double photoBorderWidth READ photoBorderWidth WRITE setPhotoBorderWidth NOTIFY photoBorderWidthChanged)
    Q_PROPERTY(double photoBorderOpacity READ photoBorderOpacity WRITE setPhotoBorderOpacity NOTIFY photoBorderOpacityChanged)
    Q_PROPERTY(corvinelle::looks::PhotoTornEdgeStyle photoTornEdge READ photoTornEdge WRITE setPhotoTornEdge NOTIFY photoTornEdgeChanged)
    Q_PROPERTY(double photoTornEdgeOpacity READ photoTornEdgeOpacity WRITE setPhotoTornEdgeOpacity NOTIFY photoTornEdgeOpacityChanged)
    Q_PROPERTY(corvinelle::looks::PhotoCurlStyle photoCurl READ photoCurl WRITE setPhotoCurl NOTIFY photoCurlChanged)
    Q_PROPERTY(corvinelle::looks::PhotoShadowStyle photoShadow READ photoShadow WRITE setPhotoShadow NOTIFY photoShadowChanged)
    Q_PROPERTY(corvinelle::looks::EntryGlowStyle entryGlow READ entryGlow WRITE setEntryGlow NOTIFY entryGlowChanged)
    Q_PROPERTY(corvinelle::looks::WindEffectStyle windEffect READ windEffect WRITE setWindEffect NOTIFY windEffectChanged)
    Q_PROPERTY(corvinelle::looks::WindDirection windDirection READ windDirection WRITE setWindDirection NOTIFY windDirectionChanged)
    Q_PROPERTY(corvinelle::looks::LightLeakStyle lightLeak READ lightLeak WRITE setLightLeak NOTIFY lightLeakChanged)
    Q_PROPERTY(corvinelle::document::VideoOutputFormat outputFormat READ outputFormat WRITE setOutputFormat NOTIFY outputFormatChanged)
    Q_PROPERTY(bool endFadeToBlack READ endFadeToBlack WRITE setEndFadeToBlack NOTIFY endFadeToBlackChanged)
    Q_PROPERTY(bool titleSlideEnabled READ titleSlideEnabled WRITE setTitleSlideEnabled NOTIFY titleSlideEnabledChanged)
    Q_PROPERTY(QString titleSlideText READ titleSlideText WRITE setTitleSlideText NOTIFY titleSlideTextChanged)
    Q_PROPERTY(corvinelle::looks::TitleSlideSettings titleSlideSettings READ titleSlideSettings WRITE setTitleSlideSettings NOTIFY titleSlideSettingsChanged)
    Q_PROPERTY(corvinelle::motion::deck::DeckOfCardsSettings deckOfCardsSettings READ deckOfCardsSettings WRITE setDeckOfCardsSettings NOTIFY deckOfCardsSettingsChanged)
    Q_PROPERTY(TextSet videoMutedPaths READ videoMutedPaths WRITE setVideoMutedPaths NOTIFY videoMutedPathsChanged)
    Q_PROPERTY(TextList mediaOrder READ mediaOrder WRITE setMediaOrder NOTIFY mediaOrderChanged)
    Q_PROPERTY(corvinelle::looks::LensEffectsSettings lensEffects READ lensEffects WRITE setLensEffects NOTIFY lensEffectsChanged)
    Q_PROPERTY(double timelineZoom READ timelineZoom WRITE setTimelineZoom NOTIFY timelineZoomChanged)
    Q_PROPERTY(bool canUndo READ canUndo WRITE setCanUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo WRITE setCanRedo NOTIFY canRedoChanged)
    Q_PROPERTY(QString undoMenuTitle READ undoMenuTitle WRITE setUndoMenuTitle NOTIFY undoMenuTitleChanged)
    Q_PROPERTY(QString redoMenuTitle READ redoMenuTitle WRITE setRedoMenuTitle NOTIFY redoMenuTitleChanged)

public:
    using BridgeFactory = std::function<std::shared_ptr<bridge::CorvinelleBridge>()>;
    // Receives (message, category) for the breadcrumb log; paths are redacted by the log.
    using BreadcrumbHook = std::function<void(std::string_view message, std::string_view category)>;

    static constexpr double minClipDurationSecs = 0.75;   // a still clip and the title slide
    static constexpr double minVideoDurationSecs = 2.0;   // a video clip
    static constexpr double minMusicSegmentSecs = 1.5;    // what a music trim may leave
    static constexpr double maxStillDurationSecs = 12.0;  // cap on twice a still's designed length
    static constexpr double minTimelineZoom = 1.0;
    static constexpr double maxTimelineZoom = 12.0;
    static constexpr std::string_view nextUntitledIndexKey = "corvinelle.nextUntitledIndex";
    static constexpr std::string_view untitledProjectNamePrefix = "Untitled Memory";
    static constexpr std::string_view welcomeStatus = "Drop folders, photos, or music — or Import Media / Import Music";

    // Opens the engine session last; when the factory throws, the error's text goes to status
    // and the model has no session. Takes the next untitled project name.
    explicit AppModel(BridgeFactory makeBridge = &bridge::CorvinelleBridge::create, QObject* parent = nullptr);
    ~AppModel() override;

    const PathList& folders() const { return folders_; }
    const PathList& mediaFiles() const { return mediaFiles_; }
    const OptionalTimeline& timeline() const { return timeline_; }
    const OptionalRenderPlan& renderPlan() const { return renderPlan_; }
    const Playlist& playlist() const { return playlist_; }
    const OptionalText& selectedClipId() const { return selectedClipId_; }
    const TextSet& selectedClipIds() const { return selectedClipIds_; }
    const OptionalUuid& selectedPlaylistItemId() const { return selectedPlaylistItemId_; }
    const UuidSet& selectedPlaylistItemIds() const { return selectedPlaylistItemIds_; }
    const TextSet& excludedMediaPaths() const { return excludedMediaPaths_; }
    const QString& status() const { return status_; }
    bool isBusy() const { return isBusy_; }
    bool isExporting() const { return isExporting_; }
    double exportProgress() const { return exportProgress_; }
    qint64 assetCount() const { return assetCount_; }
    const OptionalPath& projectURL() const { return projectURL_; }
    const QString& untitledProjectName() const { return untitledProjectName_; }
    const OptionalDateTime& lastAutosavedAt() const { return lastAutosavedAt_; }
    bool isDropTargeted() const { return isDropTargeted_; }
    const OptionalText& draggingLibraryPath() const { return draggingLibraryPath_; }
    double dynamics() const { return dynamics_; }
    looks::PhotoBorderStyle photoBorder() const { return photoBorder_; }
    double photoBorderWidth() const { return photoBorderWidth_; }
    double photoBorderOpacity() const { return photoBorderOpacity_; }
    looks::PhotoTornEdgeStyle photoTornEdge() const { return photoTornEdge_; }
    double photoTornEdgeOpacity() const { return photoTornEdgeOpacity_; }
    looks::PhotoCurlStyle photoCurl() const { return photoCurl_; }
    looks::PhotoShadowStyle photoShadow() const { return photoShadow_; }
    looks::EntryGlowStyle entryGlow() const { return entryGlow_; }
    looks::WindEffectStyle windEffect() const { return windEffect_; }
    looks::WindDirection windDirection() const { return windDirection_; }
    looks::LightLeakStyle lightLeak() const { return lightLeak_; }
    document::VideoOutputFormat outputFormat() const { return outputFormat_; }
    bool endFadeToBlack() const { return endFadeToBlack_; }
    bool titleSlideEnabled() const { return titleSlideEnabled_; }
    const QString& titleSlideText() const { return titleSlideText_; }
    const looks::TitleSlideSettings& titleSlideSettings() const { return titleSlideSettings_; }
    const motion::deck::DeckOfCardsSettings& deckOfCardsSettings() const { return deckOfCardsSettings_; }
    const TextSet& videoMutedPaths() const { return videoMutedPaths_; }
    const TextList& mediaOrder() const { return mediaOrder_; }
    const looks::LensEffectsSettings& lensEffects() const { return lensEffects_; }
    double timelineZoom() const { return timelineZoom_; }
    bool canUndo() const { return canUndo_; }
    bool canRedo() const { return canRedo_; }
    const QString& undoMenuTitle() const { return undoMenuTitle_; }
    const QString& redoMenuTitle() const { return redoMenuTitle_; }

    void setFolders(PathList value);
    void setMediaFiles(PathList value);
    void setTimeline(OptionalTimeline value);
    void setRenderPlan(OptionalRenderPlan value);
    void setPlaylist(Playlist value);
    void setSelectedClipId(OptionalText value);
    void setSelectedClipIds(TextSet value);
    void setSelectedPlaylistItemId(OptionalUuid value);
    void setSelectedPlaylistItemIds(UuidSet value);
    void setExcludedMediaPaths(TextSet value);
    void setStatus(QString value);
    void setIsBusy(bool value);
    void setIsExporting(bool value);
    void setExportProgress(double value);
    void setAssetCount(qint64 value);
    void setProjectURL(OptionalPath value);
    void setUntitledProjectName(QString value);
    void setLastAutosavedAt(OptionalDateTime value);
    void setIsDropTargeted(bool value);
    void setDraggingLibraryPath(OptionalText value);
    void setDynamics(double value);
    void setPhotoBorder(looks::PhotoBorderStyle value);
    void setPhotoBorderWidth(double value);
    void setPhotoBorderOpacity(double value);
    void setPhotoTornEdge(looks::PhotoTornEdgeStyle value);
    void setPhotoTornEdgeOpacity(double value);
    void setPhotoCurl(looks::PhotoCurlStyle value);
    void setPhotoShadow(looks::PhotoShadowStyle value);
    void setEntryGlow(looks::EntryGlowStyle value);
    void setWindEffect(looks::WindEffectStyle value);
    void setWindDirection(looks::WindDirection value);
    void setLightLeak(looks::LightLeakStyle value);
    void setOutputFormat(document::VideoOutputFormat value);
    void setEndFadeToBlack(bool value);
    void setTitleSlideEnabled(bool value);
    void setTitleSlideText(QString value);
    void setTitleSlideSettings(looks::TitleSlideSettings value);
    void setDeckOfCardsSettings(motion::deck::DeckOfCardsSettings value);
    void setVideoMutedPaths(TextSet value);
    void setMediaOrder(TextList value);
    void setLensEffects(looks::LensEffectsSettings value);
    void setTimelineZoom(double value);
    void setCanUndo(bool value);
    void setCanRedo(bool value);
    void setUndoMenuTitle(QString value);
    void setRedoMenuTitle(QString value);

    // Written and read by the library's and the timeline's drag handling; no notification.
    std::optional<std::int64_t> draggingLibraryTimelineInsert;
    std::optional<std::int64_t> draggingLibraryGridInsert;

    // The project's file name without its extension, or the untitled name when it has no
    // location (or the name would be empty).
    QString projectDisplayName() const;

    // The shortest length a clip of `path` may have: minVideoDurationSecs for a video (the title
    // slide is none), else minClipDurationSecs. May probe the file (MediaKind::isVideo).
    static double minDurationSecs(const std::string& path);
    // The longest length a clip of `path` may have, by the length rules; probes no file.
    double maxDurationSecs(const std::string& path) const;

    void clearUndoStack();
    void clearClipSelection();
    void clearPlaylistSelection();
    // canUndo, canRedo and the two menu titles from the undo stack, in that order.
    void publishUndoMenuState();
    // The newest step taken back (re-applied; AppModelUndo.cpp): on the running session when the
    // media match, else by a full load; "Undo <name>" ("Redo <name>") in the status line. With a
    // text input focused, the input's own typing instead. Dropped while a snapshot is applied or a
    // project opens.
    async::Task<void> undoEditing();
    async::Task<void> redoEditing();

    void setBreadcrumbHook(BreadcrumbHook hook) { breadcrumbHook_ = std::move(hook); }

    // The model as the playback controller reads it; a child of the model.
    playback::TransportModel& transport() const;

    // Cancelled as the model goes: a view spawns the model's operations under it when the chain
    // should outlive the view, so that none resumes into a dead model.
    async::CancelToken lifetime() const { return lifetime_; }

    // ---- The document (AppModelDocument.cpp) ----

    static constexpr int autosaveDelayMs = 400;

    // The normal form under which the model knows a media file (MediaInventory.h). Any thread.
    static std::filesystem::path normalizedURL(const std::filesystem::path& url);
    static std::string normalizedPath(const std::filesystem::path& url);

    // The project as a document: every save, autosave and undo step is one.
    // Changes nothing; touches the file system only for media paths the running
    // session does not know yet.
    document::ProjectDocument makeDocument() const;

    // Records the present state as the undo step `actionName`, unless a restore or an undo is
    // under way or registration is suppressed. A step under the open coalescing key is merged
    // into it: no snapshot is taken.
    void registerUndoCheckpoint(const std::string& actionName, std::optional<std::string> coalesceKey = std::nullopt);

    bool isVideoMuted(const std::filesystem::path& path) const;
    bool isVideoAudioAudible(const std::filesystem::path& path) const { return !isVideoMuted(path); }
    // Mutes or unmutes the video's own sound: one assignment of the whole set.
    void toggleVideoMute(const std::filesystem::path& path);
    // Whether the title is laid out right to left, from its text.
    bool titleSlideEffectiveRTL() const;

    // The dialogs the shell provides; without them Save As does nothing.
    void setFileChooser(std::shared_ptr<FileChooser> chooser) { fileChooser_ = std::move(chooser); }

    // ---- Movie export ----
    // Told of each finished movie (the shell's default plays the chime, reveals and opens it).
    using ExportAnnouncer = std::function<void(const std::filesystem::path& movie)>;
    void setExportAnnouncer(ExportAnnouncer announcer) { exportAnnouncer_ = std::move(announcer); }
    // The encoder's preset and quality; the application keeps the defaults, the export benchmark
    // compares others.
    void setExportEncoder(platform::media::H264Settings settings) { exportEncoder_ = std::move(settings); }
    // A last look at each export's job before it is written: tests make the encoder fail there,
    // the export benchmark times the frames or keeps a window of the movie. None in the application.
    using ExportJobHook = std::function<void(movie::ExportJob& job)>;
    void setExportJobHook(ExportJobHook hook) { exportJobHook_ = std::move(hook); }
    // The movie's proposed name without extension.
    QString exportSuggestedFileBaseName() const;
    // Asks for the destination and exports there. Does nothing while its dialog is open or an
    // export runs: a second run would clear the first's flags while it still writes.
    void exportMovie();
    // The export run: status, progress and flags on the model; failures end in the status.
    async::Task<void> runExport(std::filesystem::path destination);
    // The sound segment of one audible video layer whose sound file is `sound`; none for a deck
    // card that is never heard.
    static std::optional<movie::VideoAudioSegment> videoAudioSegment(const bridge::LayerDTO& layer,
                                                                     const std::filesystem::path& sound);
    // Writes to the project's file, or asks where first when it has none.
    void saveProject();
    // Asks where, then writes there; the project moves to the new file.
    void saveProjectAs();

    // ---- Selection (AppModelSelection.cpp) ----

    // A click on a clip; empties the music selection. The title clip is always chosen alone.
    void selectClip(const std::string& id, SelectionClickMode mode = SelectionClickMode::replace);
    // A click on a music item; empties the clip selection.
    void selectPlaylistItem(const QUuid& id, SelectionClickMode mode = SelectionClickMode::replace);
    // After the music list wrote selectedPlaylistItemIds: primary and anchor follow it.
    void notePlaylistListSelectionChanged();
    // The clip alone (primary and anchor too), or no clip selection at all; no autosave.
    void replaceClipSelection(const std::optional<std::string>& id);
    bool allowsDragReorder() const;
    bool canDeleteSelection() const;
    // The selected clips' media in timeline order, title left out.
    std::vector<std::string> orderedSelectedMediaPaths() const;

    // ---- Project life cycle (AppModelLifecycle.cpp) ----

    static constexpr int maxStatusErrorChars = 300;

    // Once per process: the project named after "--open" in `arguments` (the process's), else
    // the recovery file or the last project, else fresh settings.
    async::Task<void> restoreOnLaunch(QStringList arguments);
    // Asks for a project file, then opens it.
    void openProject();
    // Reads the file off the main thread and loads it in a fresh engine session; "Open failed: …"
    // leaves the open project as it was. Opens, launch restores and resets take turns.
    async::Task<void> openProject(std::filesystem::path file);
    // An empty untitled project in a fresh session ("New project" / the drop hint); after an open
    // under way, when one is.
    void newProject();
    void closeProject();

    // Whether `excluded` leaves out the path or the file it reaches. Any thread.
    static bool isExcludedIn(const TextSet& excluded, const std::string& path);

    // ---- Media intake (AppModelIntake.cpp, AppModelImport.cpp) ----
    //
    // Each is a chain the caller awaits or spawns; none throws but Cancelled. Failures go to the
    // status line.

    // Adds a folder: its duplicates of known media are excluded, the engine scans it, and the
    // timeline is rebuilt. markDirty: the user's change (an autosave follows; with registerUndo an
    // undo step "Add Folder" comes first).
    async::Task<void> ingestFolder(std::filesystem::path folder, bool markDirty = true, bool registerUndo = true);
    // Adds files one by one, known ones and repeats skipped, and rebuilds ("Add Media").
    async::Task<void> ingestMediaFiles(PathList urls, bool markDirty = true, bool registerUndo = true);
    // Takes the excluded media out of the engine; a failure goes to the status line.
    async::Task<void> applyExcludedMedia();
    // Whether the path, or the file it reaches, was excluded from the project. Touches the file
    // system.
    bool isExcludedPath(const std::string& path) const;
    // Appends the paths' normal forms that mediaOrder lacks; an empty order stays empty (the
    // engine's own order stands).
    void appendToMediaOrder(const std::vector<std::string>& paths);
    // " · Skipped N duplicates" after the status, for a count above 0.
    void appendDuplicateSkipStatus(std::int64_t count);

    // The Import Media panel; its choice is imported by importMediaSelection.
    void importMedia();
    async::Task<void> importMediaSelection(PathList urls);
    // A drop: its files stabilised and imported (Linux drops bring files or data, never promises).
    async::Task<void> importDropped(intake::DropImport::DropSnapshot snapshot);
    async::Task<void> importDroppedURLs(PathList urls);

    // ---- Clip lengths, trims and focus points (AppModelClipEdits.cpp) ----

    // One drag step of a clip's edge: the proposal clamped by the length rules and stored, the
    // timeline and plan patched in place (no engine build). A drag is one "Trim Clip" undo step;
    // the step with `reloadAudio` closes it and asks the soundtrack to mix again.
    void setClipTrim(const std::string& path, double durationSecs, double inSecs, bool reloadAudio = true);
    // A video back to its whole source (the last scan's length); nothing for a still or the title.
    void resetVideoLength(const std::string& path, bool reloadAudio = true);
    bool videoHasTrim(const std::string& path) const;
    bool hasDurationOverrides() const { return !durationOverrides_.empty(); }
    // Every clip back to its designed length, rebuilt by the engine ("Reset Durations").
    async::Task<void> resetDurations();
    // The next undo registration starts a new step, whatever its key.
    void endUndoCoalescing();
    // A focus point placed by hand (each coordinate clamped to 0…1, a non-finite one 0.5): sent to
    // the engine, kept for later builds, and reported in the status line.
    async::Task<void> setFocus(std::string clipId, double x, double y);

    // ---- Deletion (AppModelDeletion.cpp) ----

    // The Delete command and key: removeSelection, but nothing while the user types in a text input.
    void deleteSelection();
    // The selected music, else the selected clips' media, out of the project (started as a chain).
    // Menus call it directly: the user chose it, whatever holds the keyboard focus.
    void removeSelection();
    // Media out of the project and the engine: every file excluded (its folder stays), then the
    // timeline rebuilt, or the title alone, or none. "Remove Clip" / "Remove Media".
    async::Task<void> removeMedia(std::vector<std::string> paths);
    async::Task<void> removeMedia(const std::string& path);
    // Tracks out of the playlist, then the playlist to the engine ("Remove Music").
    async::Task<void> removePlaylistItems(std::vector<QUuid> ids);
    async::Task<void> removePlaylistItem(QUuid id);

    // ---- Slide ordering (AppModelOrdering.cpp) ----
    //
    // Each edit stores a new mediaOrder, shows the clips in that order at once, and lets the engine
    // rebuild from it; reorderClip and insertOrMoveMedia return before the rebuild.

    void reorderClip(std::int64_t from, std::int64_t to);
    void insertOrMoveMedia(const std::string& path, std::int64_t insertBeforeTimelineIndex);
    // The end of a library drag: placed where it was last over, or dropped when nowhere.
    void commitLibraryDragIfNeeded();
    async::Task<void> shuffleSlides();
    // The shuffle's generator, for repeatable tests.
    void seedShuffle(std::uint64_t seed) { shuffleRandom_.seed(seed); }

    // ---- The playlist at the engine (AppModelPlaylist.cpp) ----

    // The whole playlist to the engine: false without a session; throws the engine's refusal.
    async::Task<bool> pushPlaylistToCore();
    // One track's points, clamped (an out point of 0 or less is the end of the file). A drag is
    // one "Trim Music" step; the call with `reloadAudio` closes it and asks for a new mix. The
    // playlist changes at once; the push and what follows it run as a chain.
    void setMusicTrim(const QUuid& id, double inSecs, double outSecs, bool reloadAudio = true);
    // One track by index (the music lane's drag); it becomes the only selected track.
    void reorderPlaylist(std::int64_t from, std::int64_t to);
    // Tracks at `offsets` before the one at `toOffset` (the lists' moves); the selection stays.
    void movePlaylist(const std::set<std::int64_t>& offsets, std::int64_t toOffset);
    bool hasMusicTrims() const;
    void resetMusicDurations();
    // The engine's mix of the playlist for `durationSecs`; throws Error::session() without a session.
    async::Task<bridge::Pcm> mixPreviewAudio(double durationSecs);

    // ---- Music import (AppModelMusic.cpp) ----

    // The Import Music panel; its choice is imported by importMusicSelection.
    void addMusic();
    // Folders expanded to their audio files, files kept when they are audio; "Import Music".
    async::Task<void> importMusicSelection(PathList urls);
    // Each file decoded off the main thread, duplicates of playlist tracks skipped, its samples
    // given to the engine and a track appended; then the playlist to the engine and the outcome in
    // the status line. markDirty: the user's change (undo step with registerUndo, autosave).
    async::Task<void> ingestMusic(PathList urls, bool markDirty = true, bool registerUndo = true);

    // Writes the project 400 ms after the last request (at once when `immediate`), to the
    // recovery file and then to the project's file. Nothing while a document is being restored.
    void scheduleAutosave(bool immediate = false);
    // Runs a pending autosave now instead of after its delay (at quit, before a reset), so the
    // last edits reach the disk; nothing when none is pending. The write itself is queued.
    void flushPendingAutosave();

signals:
    // Before every write of a published property, equal values included.
    void willChange();
    void foldersChanged();
    void mediaFilesChanged();
    void timelineChanged();
    void renderPlanChanged();
    void playlistChanged();
    void selectedClipIdChanged();
    void selectedClipIdsChanged();
    void selectedPlaylistItemIdChanged();
    void selectedPlaylistItemIdsChanged();
    void excludedMediaPathsChanged();
    void statusChanged();
    void isBusyChanged();
    void isExportingChanged();
    void exportProgressChanged();
    void assetCountChanged();
    void projectURLChanged();
    void untitledProjectNameChanged();
    void lastAutosavedAtChanged();
    void isDropTargetedChanged();
    void draggingLibraryPathChanged();
    void dynamicsChanged();
    void photoBorderChanged();
    void photoBorderWidthChanged();
    void photoBorderOpacityChanged();
    void photoTornEdgeChanged();
    void photoTornEdgeOpacityChanged();
    void photoCurlChanged();
    void photoShadowChanged();
    void entryGlowChanged();
    void windEffectChanged();
    void windDirectionChanged();
    void lightLeakChanged();
    void outputFormatChanged();
    void endFadeToBlackChanged();
    void titleSlideEnabledChanged();
    void titleSlideTextChanged();
    void titleSlideSettingsChanged();
    void deckOfCardsSettingsChanged();
    void videoMutedPathsChanged();
    void mediaOrderChanged();
    void lensEffectsChanged();
    void timelineZoomChanged();
    void canUndoChanged();
    void canRedoChanged();
    void undoMenuTitleChanged();
    void redoMenuTitleChanged();

private:
    friend class AppModelTestAccess;
    friend class AppModelTransport;  // mixes on the session and the engine queue

    // "Untitled Memory N": N from the settings (a missing or unreadable number, 0 or less, or the
    // largest integer count as 1), N + 1 stored at once.
    static QString nextUntitledProjectName();

    template <class T, class U>
    void store(T& field, U&& value) {
        emit willChange();
        field = std::forward<U>(value);
    }
    template <class T, class U>
    void publish(T& field, U&& value, void (AppModel::*changed)()) {
        const bool changes = differs(field, value);
        store(field, std::forward<U>(value));
        if (changes) emit(this->*changed)();
    }
    template <class T>
    static bool differs(const T& a, const T& b) {
        return !(a == b);
    }
    // PlaylistItem's equality ignores the names and the peaks; a rename must still notify.
    static bool differs(const Playlist& a, const Playlist& b);

    // Runs body with undo registration suppressed, and clears the flag afterwards (also when
    // body throws); not restored to an earlier value: no caller nests it.
    template <class Body>
    void withUndoSuppressed(Body&& body) {
        suppressUndoRegistration_ = true;
        struct Clear {
            bool& flag;
            ~Clear() { flag = false; }
        } clear{suppressUndoRegistration_};
        std::forward<Body>(body)();
    }

    // ---- Look settings (AppModelSettings.cpp) ----
    //
    // A setter records the undo step when the value changes (`changes`), stores and publishes
    // the value, and returns the old one for the corrections and follow-ups.
    template <class T>
    T writeSetting(T& field, T value, void (AppModel::*changed)(), bool changes, const char* actionName,
                   const char* coalesceKey = nullptr);
    // A width or opacity within [0, high]: the correction and the autosave after a change.
    void writeLimitedSetting(double& field, double value, double high, void (AppModel::*changed)(),
                             void (AppModel::*setter)(double), const char* actionName, const char* coalesceKey);
    bool shouldRegisterSettingUndo(bool changes) const;
    // The energy to the engine 100 ms after the last change; an apply under way runs to its end.
    void scheduleDynamicsApply();
    // The engine's timeline adopted again under the current title and deck settings (the title
    // alone, or nothing, without one); "corvinellePreviewAudioNeedsReload" after an adoption.
    async::Task<void> redecorateTimeline();
    // The order and the video lengths to the engine, a build, the focus points and the adopted
    // timeline; throws the first failure of the first three.
    async::Task<void> buildFromPushedState(std::shared_ptr<bridge::CorvinelleBridge> session);
    // The document's looks through their setters, in the order loads and undo share.
    void applyDocumentLooks(const document::ProjectDocument& doc);

    // ---- Undo and redo (AppModelUndo.cpp) ----

    async::Task<void> stepHistory(bool undo);
    // `snapshot` applied, `current` being the present state; false, with nothing changed, when
    // the load it needed could not open a session.
    async::Task<bool> applyDocumentForUndo(document::ProjectDocument snapshot, document::ProjectDocument current);
    // `itemKeys` and `entryKeys`: the normal forms of the playlist's files and of the snapshot's
    // entries, in their orders.
    async::Task<void> applyDocumentKeepingSession(document::ProjectDocument snapshot, std::vector<std::string> itemKeys,
                                                  std::vector<std::string> entryKeys);

    SelectionState<std::string> clipSelection() const;
    void setClipSelection(const SelectionState<std::string>& s);
    SelectionState<QUuid> playlistSelection() const;
    void setPlaylistSelection(const SelectionState<QUuid>& s);
    // The clip selection limited to an adopted timeline's clips; no autosave.
    void pruneClipSelection(const std::vector<bridge::ClipDTO>& clips);

    void presentProjectSavePanel(const QString& suggestedName);
    void completeSave(const std::filesystem::path& chosen, const QString& suggestedName);
    // Snapshot and write in this turn (the project file, then the recovery file); the outcome is
    // reported when the write ends.
    void persist(const std::filesystem::path& target, bool remember);
    void autosaveNow();
    // A write that ends after an open or a reset reports only its failure.
    static async::Task<void> reportSave(QPointer<AppModel> self, QFuture<void> write, std::filesystem::path target,
                                        bool remember, std::uint64_t generation);
    static async::Task<void> reportAutosave(QPointer<AppModel> self, QFuture<void> write,
                                            std::optional<std::filesystem::path> project, std::uint64_t generation);
    // The last project and the recent list, written on settingsQueue_: each write syncs the
    // settings file to disk, which can stall for tens of milliseconds. A reset meanwhile wins.
    async::Task<void> rememberProject(std::filesystem::path file);

    using Session = std::shared_ptr<bridge::CorvinelleBridge>;

    // ---- Loading and life cycle (AppModelLoad.cpp, AppModelLifecycle.cpp) ----

    // The document in a fresh session: settings, media through the ingests, order, lengths,
    // focus points, the adopted timeline, the selection, the location and "Restored …". False,
    // with the error in the status line and nothing changed, when no session could be made.
    async::Task<bool> loadDocument(document::ProjectDocument doc, std::optional<std::filesystem::path> url);
    async::Task<void> loadAndAutosave(document::ProjectDocument doc, std::optional<std::filesystem::path> url);
    // openProject(at:) with the life-cycle gate already held.
    async::Task<void> openProjectHeld(std::filesystem::path file);
    void applyDocumentSettings(const document::ProjectDocument& doc);
    void resetWhenFree(QString message);
    void resetToEmptyProject(const QString& message);
    void applyFreshProjectSettings();
    // The energy to the engine on its queue; a failure is ignored.
    void sendDynamics();
    // Frees a replaced session on the engine queue, after the jobs that hold it.
    void releaseSession(Session old);
    // The first line of an error, at most maxStatusErrorChars characters.
    static QString statusErrorText(const QString& text);

    // ---- The full rebuild (AppModelRebuild.cpp) ----

    // Faces and subjects of the first timeline's clips as the engine's detections text; none when
    // no text could be made. Runs off the main thread.
    using Analysis = std::function<std::optional<std::string>(const std::vector<bridge::ClipDTO>&)>;

    // Pushes, builds and publishes the timeline, analyses its clips, builds again with the
    // detections and the focus points, and publishes the final one; P + " — building timeline…"
    // and P + " — analyzing faces…" as progress. Throws the first failure it does not absorb.
    async::Task<void> rebuildTimeline(QString prefix);
    // The order pushed (a failure dropped), then the fetched timeline adopted.
    async::Task<void> publishTimeline(Session session, TimelineAdoption::Fetched fetched);
    // The media paths the project knows, as they are spelled (the duplicate checks normalise them
    // off the main thread): the files, the order and the timeline's clips, the title left out.
    std::vector<std::string> knownMediaPaths() const;

    // ---- Adopting the engine's timeline and pushing state (AppModelTimeline.cpp) ----
    //
    // Each chain takes the session it starts with and uses it to the end: a session that replaces
    // it meanwhile is not touched. Every engine call is a job on engineQueue_.


    // One engine job: the build when asked, the timeline (its failure is thrown), the plan at
    // 1920 x 1080 and 30 fps when asked (any failure: none), and the normal forms of the clips'
    // paths and of the paths of mediaOrder and mediaFiles as they are now.
    async::Task<TimelineAdoption::Fetched> buildAndFetch(Session session, bool build, bool withPlan);
    // The body of such a job, on the engine queue's thread; `knownPaths` are normalised too.
    static TimelineAdoption::Fetched fetchTimeline(bridge::CorvinelleBridge& session, bool build, bool withPlan,
                                                   const std::vector<std::string>& knownPaths);
    // mediaOrder and mediaFiles as spelled: the paths an adoption compares besides the clips'.
    std::vector<std::string> pathsToNormalise() const;
    // Makes an engine timeline the published one, with everything that follows it: the media
    // order, the files the engine left out (unless files wait for a build), the designed lengths
    // and overrides, the title slide, the deck marks, the plan, the selection and the status.
    // Synchronous; throws nothing. `forms` spares it normalising paths on the main thread.
    void adoptTimeline(bridge::TimelineDTO timeline, std::optional<bridge::RenderPlanDTO> plan,
                       const TimelineAdoption::NormalForms& forms, bool mediaAddedSinceBuild = false);
    void adoptFetched(TimelineAdoption::Fetched fetched);
    // mediaOrder as the engine's custom order; throws the engine's error.
    async::Task<void> pushAssetOrderToCore(Session session);
    // The lengths of the project's videos, measured off the main thread and kept for the length
    // rules; those above 0.05 s go to the engine (no call when there are none). Throws the
    // engine's error.
    async::Task<void> syncVideoDurationsToCore(Session session);
    // The saved focus points onto the current timeline's clips (title left out); a point the
    // engine refuses is passed over.
    async::Task<void> applyFocusOverrides(Session session);
    // The energy to the engine and, with a timeline, a rebuild and adoption; a failure of the
    // order, the lengths or the build goes to the status line. Throws nothing but Cancelled.
    async::Task<void> applyDynamicsToCore();
    // The engine's timeline with the saved focus points re-applied, adopted; on any failure (or
    // without a session) the title alone when the title slide is on.
    async::Task<void> refreshTimelineFromBridge(Session session);
    void seedTitleOnlyTimelineIfNeeded();
    void clearTitleOnlyTimelineIfNeeded();
    // Starts preparing the loudness-normalised sound of every video clip; does not wait.
    void prefetchVideoAudioNormalization();
    ClipLengthRules lengthRules() const;
    bool isVideoPath(const std::string& path) const;
    // The normal form of a path, from the forms adoptions brought, else computed here (and kept).
    const std::string& normalForm(const std::string& path);
    // The same without keeping a computed form (for const readers such as the
    // snapshot).
    std::string rememberedNormalForm(const std::string& path) const;

    // ---- Clip edits and ordering (AppModelClipEdits.cpp, AppModelOrdering.cpp) ----

    // The engine's plan for a trimmed timeline that has none yet; dropped when an adoption
    // published one meanwhile.
    async::Task<void> fetchPlanAfterTrim(Session session);
    // The clips on screen in `order` at once (no engine call); nothing when the ids keep their order.
    void publishOptimisticClipOrder(const TextList& order);
    // Energy, order, lengths, build, focus points, adoption; a failure goes to the status line.
    async::Task<void> applyMediaOrder(QString statusPrefix);
    // The engine built from the model's energy, order, lengths and focus points, then fetched
    // (not adopted); throws the first failure.
    async::Task<TimelineAdoption::Fetched> buildFromModel(Session session);
    void shuffleMediaOrderInPlace();
    // The normal forms the adoptions brought: no file-system call in a drag.
    SlideOrder::FormOf formLookup();
    static void postPreviewAudioReload();
    // After a playlist edit: the push, then "<prefix> · N track(s)", autosave and reload.
    async::Task<void> commitPlaylistOrder(QString statusPrefix);
    async::Task<void> finishMusicTrim(bool reloadAudio);
    async::Task<void> finishMusicReset();
    // The plan re-timed to the timeline; none when the timeline's total is too long to hold its
    // frame times (a damaged video's length).
    std::optional<bridge::RenderPlanDTO> realignedPlan(const bridge::RenderPlanDTO& plan,
                                                       const bridge::TimelineDTO& timeline);

    void breadcrumb(std::string_view message, std::string_view category) const {
        if (breadcrumbHook_) breadcrumbHook_(message, category);
    }

    // Published state, in the order the constructor sets it.
    PathList folders_{};
    PathList mediaFiles_{};
    OptionalTimeline timeline_{};
    OptionalRenderPlan renderPlan_{};
    // The plan last replaced, kept only for its storage: re-timing on every drag step would
    // otherwise take fresh memory for each step's frame times.
    bridge::RenderPlanDTO retiredPlan_{};
    Playlist playlist_{};
    OptionalText selectedClipId_{};
    TextSet selectedClipIds_{};
    OptionalUuid selectedPlaylistItemId_{};
    UuidSet selectedPlaylistItemIds_{};
    TextSet excludedMediaPaths_{};
    QString status_{QString::fromUtf8(welcomeStatus)};
    bool isBusy_{false};
    bool isExporting_{false};
    double exportProgress_{0.0};
    qint64 assetCount_{0};
    OptionalPath projectURL_{};
    QString untitledProjectName_{nextUntitledProjectName()};
    OptionalDateTime lastAutosavedAt_{};
    bool isDropTargeted_{false};
    OptionalText draggingLibraryPath_{};
    double dynamics_{0.6};
    looks::PhotoBorderStyle photoBorder_{looks::PhotoBorderStyle::white};
    double photoBorderWidth_{8.0};
    double photoBorderOpacity_{1.0};
    looks::PhotoTornEdgeStyle photoTornEdge_{looks::PhotoTornEdgeStyle::none};
    double photoTornEdgeOpacity_{1.0};
    looks::PhotoCurlStyle photoCurl_{looks::PhotoCurlStyle::none};
    looks::PhotoShadowStyle photoShadow_{looks::PhotoShadowStyle::soft};
    looks::EntryGlowStyle entryGlow_{looks::EntryGlowStyle::soft};
    looks::WindEffectStyle windEffect_{looks::WindEffectStyle::none};
    looks::WindDirection windDirection_{looks::WindDirection::horizontal};
    looks::LightLeakStyle lightLeak_{looks::LightLeakStyle::none};
    document::VideoOutputFormat outputFormat_{document::VideoOutputFormat::landscape16x9};
    bool endFadeToBlack_{true};
    bool titleSlideEnabled_{false};
    QString titleSlideText_{QString::fromUtf8(looks::TitleSlide::defaultText)};
    looks::TitleSlideSettings titleSlideSettings_{};
    motion::deck::DeckOfCardsSettings deckOfCardsSettings_{motion::deck::DeckOfCardsSettings::defaults};
    TextSet videoMutedPaths_{};
    TextList mediaOrder_{};
    looks::LensEffectsSettings lensEffects_{};
    double timelineZoom_{1.0};
    bool canUndo_{false};
    bool canRedo_{false};
    QString undoMenuTitle_{QStringLiteral("Undo")};
    QString redoMenuTitle_{QStringLiteral("Redo")};

    // Private state.
    OptionalText clipSelectionAnchorId_;
    OptionalUuid playlistSelectionAnchorId_;
    std::shared_ptr<bridge::CorvinelleBridge> bridge_;  // none when the session failed to open
    std::map<std::string, document::FocusOverride> focusOverrides_;        // by asset path
    std::map<std::string, document::DurationOverride> durationOverrides_;  // by asset path
    std::map<std::string, double> designedDurations_;                      // by asset path, seconds
    bool isRestoring_ = false;
    bool isApplyingUndo_ = false;
    bool suppressUndoRegistration_ = false;
    document::ProjectUndoStack undoStack_{document::ProjectUndoStack::defaultMaxDepth};
    bool didFinishLaunchRestore_ = false;
    BreadcrumbHook breadcrumbHook_;
    std::shared_ptr<FileChooser> fileChooser_;
    ExportAnnouncer exportAnnouncer_;
    platform::media::H264Settings exportEncoder_;
    ExportJobHook exportJobHook_;
    bool exportDialogOpen_ = false;
    QTimer* autosaveTimer_;  // child of the model; restarted by every request
    QTimer* dynamicsTimer_;  // child of the model; restarted by every energy change
    AppModelTransport* transport_;  // child of the model
    mutable std::uint64_t snapshotsTaken_ = 0;  // makeDocument() calls, for the tests
    // The last scan's video lengths by normal form, 0 for an unreadable video: the length rules
    // read these, so an unreadable file is not probed again on every rule.
    std::map<std::string, double> videoLengths_;
    TimelineAdoption::NormalForms normalForms_;  // bounded by maxRememberedNormalForms
    Analysis analyze_;
    static constexpr std::size_t maxRememberedNormalForms = 65'536;
    async::CancelToken lifetime_;  // every chain of the model runs under it
    EngineQueue engineQueue_;  // its jobs hold sessions, never the model
    EngineQueue settingsQueue_;  // serial as well: remembered projects land in the order asked
    BridgeFactory makeBridge_;
    // Held by opens and launch restores: two loads never mix in one session.
    async::Gate lifeCycle_;
    std::mt19937_64 shuffleRandom_{std::random_device{}()};
    bool trimPlanPending_ = false;  // one plan request at a time for a drag without a plan
    // Bumped by every open, launch load and reset: a save that ends after one of them belongs to
    // a project that is no longer open.
    std::uint64_t projectGeneration_ = 0;
};

}  // namespace corvinelle::model
