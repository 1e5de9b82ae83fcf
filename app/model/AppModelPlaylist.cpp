/*
 * Edits the music playlist and passes the outcome to the engine. Trims, resets and moves work on a
 * copy of playlist_, record an undo step before installing it with setPlaylist, then spawn a
 * coroutine that awaits pushPlaylistToCore. Status, autosave and audio reload come after a
 * successful push, while a failed push shows its message and ends there. Mixing the preview is
 * separate: it runs in a detached job and changes no playlist state.
 */
#include "app/model/AppModel.h"

#include "app/bridge/CorvinelleError.h"
#include "app/model/PlaylistEdits.h"
#include "app/platform/async/RunDetached.h"

#include <algorithm>

namespace corvinelle::model {

// Sends the whole playlist, not a difference. Returns false without a session; an engine failure
// is thrown to the caller.
async::Task<bool> AppModel::pushPlaylistToCore() {
    Session session = bridge_;
    if (!session) co_return false;
    // Four parallel lists: index i describes the same track in each. A 180-second track with in 10
    // and out 0 is sent as 180, 10 and 180.
    std::vector<std::string> paths;
    std::vector<double> durations, ins, outs;
    for (const auto& item : playlist_) {
        paths.push_back(item.url().string());
        durations.push_back(item.duration);
        ins.push_back(item.musicInSecs);
        // 0 means the end of the file; the engine wants the point itself.
        outs.push_back(item.musicOutSecs > 0.0 ? item.musicOutSecs : item.duration);
    }
    // The lists are filled and moved into the job before the await, so later playlist edits cannot
    // alter a push already queued.
    auto job = [session, paths = std::move(paths), durations = std::move(durations), ins = std::move(ins),
                outs = std::move(outs)] { session->setPlaylist(paths, durations, ins, outs); };
    co_await engineQueue_.run(job);
    co_return true;
}

// ---- Trims ----

void AppModel::setMusicTrim(const QUuid& id, double inSecs, double outSecs, bool reloadAudio) {
    const auto found = std::ranges::find(playlist_, id, &bridge::PlaylistItem::id);
    if (found == playlist_.end()) return;
    // The track's id is part of the key, so successive trims of one track can share an undo step
    // while another track gets its own.
    registerUndoCheckpoint("Trim Music", "musicTrim:" + id.toString(QUuid::WithoutBraces).toStdString());
    const PlaylistEdits::MusicTrim trim = PlaylistEdits::clampTrim(found->duration, inSecs, outSecs);
    Playlist edited = playlist_;
    // The copy has the same order as playlist_, so the position found there is valid here; found
    // itself is not used after setPlaylist.
    auto& item = edited[static_cast<std::size_t>(found - playlist_.begin())];
    item.musicInSecs = trim.inSecs;
    item.musicOutSecs = trim.outSecs;
    setPlaylist(std::move(edited));
    // The push takes the playlist as it is now: a drag's pushes reach the engine in order.
    async::spawn(finishMusicTrim(reloadAudio), lifetime_);
}

// With reloadAudio false the trim is still open: the engine is updated, but the undo group stays
// open and the audio is not reloaded. True closes both.
async::Task<void> AppModel::finishMusicTrim(bool reloadAudio) {
    try {
        co_await pushPlaylistToCore();
    } catch (const std::exception& failure) {
        setStatus(QString::fromUtf8(failure.what()));
        co_return;
    }
    if (!isRestoring_) scheduleAutosave();
    if (reloadAudio) {
        endUndoCoalescing();
        postPreviewAudioReload();
    }
}

bool AppModel::hasMusicTrims() const {
    // Either point above the tolerance counts as a trim, so tiny rounding remainders do not.
    return std::ranges::any_of(playlist_, [](const bridge::PlaylistItem& item) {
        return item.musicInSecs > PlaylistEdits::pointToleranceSecs || item.musicOutSecs > PlaylistEdits::pointToleranceSecs;
    });
}

void AppModel::resetMusicDurations() {
    // Without trims there is nothing to undo, so neither a checkpoint nor a push is made.
    if (!hasMusicTrims()) return;
    registerUndoCheckpoint("Reset Music Durations");
    Playlist reset = playlist_;
    // Zero for the out point means the end of the file, so this restores full length without
    // needing the duration.
    for (auto& item : reset) item.musicInSecs = item.musicOutSecs = 0.0;
    setPlaylist(std::move(reset));
    async::spawn(finishMusicReset(), lifetime_);
}

async::Task<void> AppModel::finishMusicReset() {
    try {
        co_await pushPlaylistToCore();
    } catch (const std::exception& failure) {
        setStatus(QString::fromUtf8(failure.what()));
        co_return;
    }
    setStatus(QStringLiteral("Music durations reset · %1 track(s)").arg(playlist_.size()));
    if (!isRestoring_) scheduleAutosave();
    postPreviewAudioReload();
}

// ---- Order ----

void AppModel::reorderPlaylist(std::int64_t from, std::int64_t to) {
    if (!allowsDragReorder()) return;
    std::optional<Playlist> moved = PlaylistEdits::moveOne(playlist_, from, to);
    if (!moved) return;
    registerUndoCheckpoint("Reorder Music");
    // The moved track now sits at index to; its id is read before the list is moved away, so the
    // selection can follow it.
    const QUuid id = (*moved)[static_cast<std::size_t>(to)].id();
    setPlaylist(std::move(*moved));
    selectPlaylistItem(id, SelectionClickMode::replace);
    async::spawn(commitPlaylistOrder(QStringLiteral("Reordered music")), lifetime_);
}

void AppModel::movePlaylist(const std::set<std::int64_t>& offsets, std::int64_t toOffset) {
    if (!allowsDragReorder()) return;
    // An offset or target outside the list moves nothing (and records nothing).
    std::optional<Playlist> moved = PlaylistEdits::moveOffsets(playlist_, offsets, toOffset);
    if (!moved) return;
    registerUndoCheckpoint("Reorder Music");
    setPlaylist(std::move(*moved));
    async::spawn(commitPlaylistOrder(QStringLiteral("Reordered music")), lifetime_);
}

// Shared by both kinds of move. The count in the status is read after the push, so it reflects the
// playlist at that moment.
async::Task<void> AppModel::commitPlaylistOrder(QString statusPrefix) {
    try {
        co_await pushPlaylistToCore();
    } catch (const std::exception& failure) {
        setStatus(QString::fromUtf8(failure.what()));
        co_return;
    }
    setStatus(statusPrefix + QStringLiteral(" · %1 track(s)").arg(playlist_.size()));
    scheduleAutosave();
    postPreviewAudioReload();
}

// ---- The mix ----

async::Task<bridge::Pcm> AppModel::mixPreviewAudio(double durationSecs) {
    Session session = bridge_;  // read here, on the main thread
    // In a coroutine this reaches the caller through the awaited task, as does a failure of the
    // mix itself.
    if (!session) throw Error::session();
    // The bridge's default sample bound is the exact length: no buffer for 45 minutes.
    auto mix = [session, durationSecs] { return session->mixPreviewAudio(durationSecs); };
    co_return co_await async::runDetached(mix, async::Priority::UserInitiated);
}

}  // namespace corvinelle::model
