#include "app/model/AppModel.h"

#include "app/document/DocumentWriter.h"
#include "app/document/MediaInventory.h"
#include "app/document/ProjectStore.h"
#include "app/looks/TitleSlide.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <deque>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace corvinelle::model {

namespace fs = std::filesystem;
using document::DocumentWriter::submit;
namespace ProjectStore = document::ProjectStore;

namespace {

QString applicationName() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Corvinelle") : name;
}

QString projectExtension() { return QString::fromUtf8(ProjectStore::fileExtension); }

QString failureText(const std::exception& failure) { return QString::fromUtf8(failure.what()); }

}  // namespace

fs::path AppModel::normalizedURL(const fs::path& url) { return document::normalizedMediaPath(url); }

std::string AppModel::normalizedPath(const fs::path& url) { return normalizedURL(url).string(); }

std::string AppModel::rememberedNormalForm(const std::string& path) const {
    if (const auto found = normalForms_.find(path); found != normalForms_.end()) return found->second;
    return normalizedPath(path);
}

document::ProjectDocument AppModel::makeDocument() const {
    ++snapshotsTaken_;
    document::ProjectDocument doc;  // version 1, stamped now

    if (selectedClipId_ && timeline_) {
        const auto& clips = timeline_->clips;
        const auto it = std::ranges::find(clips, *selectedClipId_, &bridge::ClipDTO::id);
        if (it != clips.end() && !looks::TitleSlide::isTitleClip(*it)) doc.selectedClipAssetPath = it->asset_path;
    }

    // The timeline's manual points laid over the stored ones; an automatic focus removes nothing,
    // and a later clip of the same file wins.
    doc.focusOverrides = focusOverrides_;
    if (timeline_) {
        for (const auto& clip : timeline_->clips) {
            if (clip.focus.type != "manual") continue;
            if (clip.focus.x && clip.focus.y) {
                doc.focusOverrides[clip.asset_path] = {*clip.focus.x, *clip.focus.y};
            } else if (clip.focus_center && clip.focus_center->size() >= 2) {
                doc.focusOverrides[clip.asset_path] = {(*clip.focus_center)[0], (*clip.focus_center)[1]};
            }
        }
    }
    doc.durationOverrides = durationOverrides_;

    // Every undo step takes this snapshot: the forms and files the session
    // already knows are taken as known, so a large project is not walked on
    // disk before each edit.
    doc.mediaFiles.reserve(mediaFiles_.size());
    for (const auto& file : mediaFiles_) doc.mediaFiles.push_back(rememberedNormalForm(file.string()));
    if (doc.mediaFiles.empty()) {
        // A project whose files came from folders still lists the ones its order
        // names. The engine's clips were read from their files: only paths it
        // does not hold are looked for.
        std::deque<std::string> computed;  // forms not remembered; the views below point here
        const auto formOf = [&](const std::string& path) -> std::string_view {
            if (const auto found = normalForms_.find(path); found != normalForms_.end()) return found->second;
            return computed.emplace_back(normalizedPath(path));
        };
        // Each clip's form with whether it is listed yet: one hash lists a clip's file.
        std::unordered_map<std::string_view, bool> clipForms;
        if (timeline_) {
            clipForms.reserve(timeline_->clips.size());
            for (const auto& clip : timeline_->clips) {
                if (!looks::TitleSlide::isTitleClip(clip)) clipForms.emplace(formOf(clip.asset_path), false);
            }
        }
        doc.mediaFiles.reserve(mediaOrder_.size());
        std::unordered_set<std::string_view> others;  // forms of no clip, looked for once each
        for (const auto& path : mediaOrder_) {
            if (looks::TitleSlide::isTitlePath(path)) continue;
            const std::string_view normal = formOf(path);
            if (const auto clip = clipForms.find(normal); clip != clipForms.end()) {
                if (!std::exchange(clip->second, true)) doc.mediaFiles.emplace_back(normal);
                continue;
            }
            if (!others.insert(normal).second) continue;
            std::error_code error;
            if (fs::exists(fs::path(normal), error)) doc.mediaFiles.emplace_back(normal);
        }
    }

    doc.folders.reserve(folders_.size());
    for (const auto& folder : folders_) doc.folders.push_back(folder.string());
    // The sets keep byte order: the document lists them sorted.
    doc.excludedMediaPaths.assign(excludedMediaPaths_.begin(), excludedMediaPaths_.end());
    doc.videoMutedPaths.assign(videoMutedPaths_.begin(), videoMutedPaths_.end());

    doc.playlist.reserve(playlist_.size());
    for (const auto& item : playlist_) {
        doc.playlist.push_back({.path = item.url().string(),
                                .duration = item.duration,
                                .musicInSecs = item.musicInSecs,
                                .musicOutSecs = item.musicOutSecs,
                                .displayName = item.displayName.toStdString()});
    }
    doc.selectedClipId = selectedClipId_;

    doc.dynamics = dynamics_;
    doc.photoBorder = photoBorder_;
    doc.photoBorderWidth = photoBorderWidth_;
    doc.photoBorderOpacity = photoBorderOpacity_;
    doc.photoTornEdge = photoTornEdge_;
    doc.photoTornEdgeOpacity = photoTornEdgeOpacity_;
    doc.photoCurl = photoCurl_;
    doc.photoShadow = photoShadow_;
    doc.entryGlow = entryGlow_;
    doc.windEffect = windEffect_;
    doc.windDirection = windDirection_;
    doc.lightLeak = lightLeak_;
    doc.outputFormat = outputFormat_;
    doc.mediaOrder = mediaOrder_;
    doc.lensEffects = lensEffects_;
    doc.endFadeToBlack = endFadeToBlack_;
    doc.titleSlideEnabled = titleSlideEnabled_;
    doc.titleSlideText = titleSlideText_.toStdString();
    doc.titleSlideRTL = false;  // the direction follows the text wherever it is needed
    doc.titleSlideSettings = titleSlideSettings_;
    doc.deckOfCardsSettings = deckOfCardsSettings_;
    return doc;
}

void AppModel::registerUndoCheckpoint(const std::string& actionName, std::optional<std::string> coalesceKey) {
    if (isRestoring_ || isApplyingUndo_ || suppressUndoRegistration_) return;
    // A merged step keeps the state from before the run began: no snapshot per slider step. It
    // leaves the stack as it was, so the menu state already published still describes it, and
    // a dragged slider does not republish it on every step.
    if (undoStack_.wouldMerge(coalesceKey)) return;
    undoStack_.registerStep(makeDocument(), actionName, std::move(coalesceKey));
    publishUndoMenuState();
}

bool AppModel::isVideoMuted(const fs::path& path) const { return videoMutedPaths_.contains(normalizedPath(path)); }

void AppModel::toggleVideoMute(const fs::path& path) {
    const std::string key = normalizedPath(path);
    TextSet muted = videoMutedPaths_;
    if (!muted.erase(key)) muted.insert(key);
    setVideoMutedPaths(std::move(muted));
}

bool AppModel::titleSlideEffectiveRTL() const { return looks::TitleSlide::effectiveRTL(titleSlideText_.toStdString()); }

// ---- Saving ----

void AppModel::saveProject() {
    if (!projectURL_) {
        saveProjectAs();
        return;
    }
    persist(*projectURL_, true);
}

void AppModel::saveProjectAs() { presentProjectSavePanel(projectDisplayName()); }

void AppModel::presentProjectSavePanel(const QString& suggestedName) {
    if (!fileChooser_) return;
    std::optional<fs::path> startFolder;
    if (projectURL_) startFolder = projectURL_->parent_path();
    fileChooser_->chooseSaveTarget(suggestedName, startFolder,
                                   [self = QPointer<AppModel>(this), suggestedName](std::optional<fs::path> chosen) {
                                       if (self && chosen) self->completeSave(*chosen, suggestedName);
                                   });
}

void AppModel::completeSave(const fs::path& chosen, const QString& suggestedName) {
    fs::path folder = chosen.parent_path();
    if (folder.empty()) folder = QDir::homePath().toStdString();
    QString name = QString::fromStdString(chosen.filename().string()).trimmed();
    if (name.isEmpty() || name.compare(applicationName(), Qt::CaseInsensitive) == 0) name = suggestedName;
    // One typed extension is cut (in any letter case) and the project's is added back.
    const QString ending = QStringLiteral(".") + projectExtension();
    if (name.toLower().endsWith(ending)) name.chop(ending.size());
    persist(folder / (name + ending).toStdString(), true);
}

void AppModel::persist(const fs::path& target, bool remember) {
    // Snapshot and submission in one turn: the writer's queue keeps the snapshots' order.
    QFuture<void> write = submit(makeDocument(), {target, ProjectStore::recoveryURL()});
    async::spawn(reportSave(QPointer<AppModel>(this), std::move(write), target, remember, projectGeneration_),
                 lifetime_);
}

async::Task<void> AppModel::reportSave(QPointer<AppModel> self, QFuture<void> write, fs::path target, bool remember,
                                       std::uint64_t generation) {
    try {
        co_await write;
    } catch (const std::exception& failure) {
        if (self) self->setStatus(QStringLiteral("Save failed: ") + failureText(failure));
        co_return;
    }
    if (!self || self->projectGeneration_ != generation) co_return;
    self->setProjectURL(target);
    self->setLastAutosavedAt(QDateTime::currentDateTime());
    if (remember) co_await self->rememberProject(target);
    self->setStatus(QStringLiteral("Saved ") + QString::fromStdString(target.filename().string()));
}

async::Task<void> AppModel::rememberProject(fs::path file) {
    auto job = [file = std::move(file), ticket = ProjectStore::lastProjectTicket()] {
        ProjectStore::rememberLastProjectUnlessCleared(file, ticket);
    };
    co_await settingsQueue_.run(job);
}

// ---- Autosave ----

void AppModel::scheduleAutosave(bool immediate) {
    if (isRestoring_) return;
    // Restarting the one timer replaces a pending request; an immediate one runs on the next turn.
    autosaveTimer_->start(immediate ? 0 : autosaveDelayMs);
}

void AppModel::flushPendingAutosave() {
    if (!autosaveTimer_->isActive()) return;
    autosaveTimer_->stop();
    autosaveNow();
}

void AppModel::autosaveNow() {
    if (isRestoring_) return;
    document::ProjectDocument doc = makeDocument();
    // A project without content is never written, whatever its looks.
    if (doc.folders.empty() && doc.mediaFiles.empty() && doc.playlist.empty() && doc.focusOverrides.empty() &&
        doc.durationOverrides.empty() && doc.excludedMediaPaths.empty()) {
        return;
    }
    std::vector<fs::path> targets{ProjectStore::recoveryURL()};
    if (projectURL_) targets.push_back(*projectURL_);
    QFuture<void> write = submit(std::move(doc), std::move(targets));
    async::spawn(reportAutosave(QPointer<AppModel>(this), std::move(write), projectURL_, projectGeneration_),
                 lifetime_);
}

async::Task<void> AppModel::reportAutosave(QPointer<AppModel> self, QFuture<void> write,
                                           std::optional<fs::path> project, std::uint64_t generation) {
    try {
        co_await write;
    } catch (const std::exception& failure) {
        if (self) self->setStatus(QStringLiteral("Autosave failed: ") + failureText(failure));
        co_return;
    }
    if (!self || self->projectGeneration_ != generation) co_return;
    if (project) co_await self->rememberProject(*project);
    self->setLastAutosavedAt(QDateTime::currentDateTime());
}

}  // namespace corvinelle::model
