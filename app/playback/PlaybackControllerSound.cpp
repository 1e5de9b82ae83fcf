/*
 * Three sound sources follow the transport clock here: the playlist mix, the video clips' own
 * sound, and one player for single songs. reloadPreviewAudio() turns the playlist and duration
 * into a token and starts a coroutine that mixes, prepares a file on a worker and installs it.
 * syncVideoAudio() places the clips' sound and sets the music gain, so it runs again after an
 * install, which resets that gain. Selection and trim auditions share the song player. Each has
 * its own flag, and the trim audition has precedence.
 */
#include "app/playback/PlaybackController.h"

#include <QFile>

#include <exception>
#include <memory>

#include "app/motion/TimelineMath.h"
#include "app/platform/async/RunDetached.h"
#include "app/playback/SoundtrackToken.h"

// The transport's calls into the sound players: the soundtrack, the videos' own sound with the
// music ducked under it, and the music auditions heard while paused.

namespace corvinelle::playback {

void PlaybackController::reloadPreviewAudio(bool force) {
    if (!model_) return;
    const QString token = QString::fromStdString(SoundtrackToken::make(model_->playlist(), duration_));
    // An unchanged token means the loaded mix still fits, so only its position and play state are
    // brought up to date; force skips this shortcut.
    if (!force && token == audioLoadToken_) {
        previewAudio_.sync(mediaTime_, isPlaying_);
        return;
    }
    // Recorded before the coroutine starts, because a load that fails later compares its own token
    // with this one before it clears the player.
    audioLoadToken_ = token;
    // Written as a negated comparison so that a NaN duration also ends here and unloads the
    // soundtrack.
    if (!(duration_ > minSoundtrackSecs) || model_->playlist().empty()) {
        previewAudio_.clear();
        return;
    }
    async::spawn(loadPreviewAudio(token), lifetime_);
}

async::Task<void> PlaybackController::loadPreviewAudio(QString token) {
    if (!model_) co_return;
    bridge::Pcm mix;
    try {
        mix = co_await model_->mixPreviewAudio(duration_);
    } catch (const async::Cancelled&) {
        throw;
    } catch (...) {
        // Only the newest reload may silence the soundtrack: an older mix that fails after a
        // newer one loaded must not mute it.
        if (token == audioLoadToken_) previewAudio_.clear();
        co_return;
    }
    const auto current = [this] {
        return model_ && QString::fromStdString(SoundtrackToken::make(model_->playlist(), duration_)) == audioLoadToken_;
    };
    if (!current()) co_return;  // the playlist, a trim or the duration moved on meanwhile
    // The job names its file here, so that a chain cancelled meanwhile still deletes it.
    auto written = std::make_shared<QString>();
    // The lambda is mutable so that its samples can be moved into prepare(); in a const one the
    // move would turn into a copy of the whole mix.
    auto prepare = [samples = std::move(mix.samples), rate = mix.sampleRate, written]() mutable {
        auto done = PreviewAudioPlayer::prepare(std::move(samples), rate);
        *written = done.path;
        return done;
    };
    PreviewAudioPlayer::Prepared prepared;
    try {
        prepared = co_await async::runDetached(prepare);
    } catch (const async::Cancelled&) {
        if (!written->isEmpty()) QFile::remove(*written);
        throw;
    } catch (...) {
        if (token == audioLoadToken_) previewAudio_.clear();
        co_return;
    }
    // Until install() takes it, the file belongs to this coroutine, so leaving here has to delete
    // it.
    if (!current()) {
        QFile::remove(prepared.path);
        co_return;
    }
    const auto previous = previewAudio_.install(std::move(prepared));
    // A newly opened voice knows nothing of the transport: this call puts it at the clock, and
    // syncVideoAudio() then restores the ducking, since install() leaves the gain at 1.
    previewAudio_.sync(mediaTime_, isPlaying_);
    syncVideoAudio();
    if (previous) {
        auto remove = [path = *previous] { QFile::remove(path); };
        co_await async::runDetached(remove);
    }
}

void PlaybackController::syncPreviewAudio(double t, bool playing) { previewAudio_.sync(t, playing); }
void PlaybackController::clearPreviewAudio() { previewAudio_.clear(); }
void PlaybackController::clearPreviewVideoAudio() { previewVideoAudio_.clear(); }

void PlaybackController::syncVideoAudio() {
    // With no timeline there is no clip sound to duck under, so the music goes back to full gain.
    if (!model_ || !hasTimeline_) {
        previewVideoAudio_.clear();
        previewAudio_.setGain(1.0F);
        return;
    }
    videoSound_.active(mediaTime_, activeVideoSound_);
    previewVideoAudio_.sync(activeVideoSound_, isPlaying_);
    previewAudio_.setGain(videoSound_.musicGain(mediaTime_));
}

// ---- Music auditions ----

std::optional<QUuid> PlaybackController::primarySelectedPlaylistItemId() const {
    if (!model_) return std::nullopt;
    // The single selected id wins over the set of selected ids.
    if (model_->selectedPlaylistItemId()) return model_->selectedPlaylistItemId();
    const auto& ids = model_->selectedPlaylistItemIds();
    if (ids.empty()) return std::nullopt;
    // The first selected track in playlist order, so the choice does not depend on id values.
    for (const auto& item : model_->playlist()) {
        if (ids.contains(item.id())) return item.id();
    }
    // None of the selected ids is in the playlist; the lowest one is returned, so the selection
    // still counts as present.
    return *ids.begin();
}

// Converts a show time to a position in the selected song, or gives nothing when no track is
// selected or t lies outside the track by more than the tolerance.
std::optional<PlaybackController::SongTime> PlaybackController::selectedMusicSongTime(double t) const {
    const auto id = primarySelectedPlaylistItemId();
    if (!id) return std::nullopt;
    for (const auto& range : motion::TimelineMath::audioRanges(model_->playlist())) {
        if (range.id() != *id) continue;
        if (!(range.start() <= t + songCoverToleranceSecs && range.end() >= t - songCoverToleranceSecs))
            return std::nullopt;
        // With a range starting at 10 s and lasting 30 s, and an in point of 5 s, t = 12 gives
        // local 2 and song time 7. A t just before 10, within the tolerance, is clamped to local 0
        // and gives 5.
        const double local = std::clamp(t - range.start(), 0.0, range.duration());
        return SongTime{range.item().url().native(), range.item().musicInSecs + local};
    }
    return std::nullopt;
}

void PlaybackController::updateMusicSelectionAudition(double t) {
    if (isPlaying_ || isMusicTrimAuditioning_) return;
    const auto song = selectedMusicSongTime(t);
    if (!song) {
        stopMusicSelectionAudition();
        return;
    }
    // The scrub is still going on, so a stop left pending by the previous move must not cut it
    // off.
    cancelMusicSelectionAuditionStop();
    // Only the first call of an audition settles the soundtrack and the clips' sound in their
    // paused state; later calls just scrub the song.
    if (!isMusicSelectionAuditioning_) {
        isMusicSelectionAuditioning_ = true;
        syncPreviewAudio(mediaTime_, false);
        syncVideoAudio();
    }
    musicTrimAudition_.scrub(song->path, song->songTime);
}

// Call this after updateMusicSelectionAudition(), which cancels a pending stop; in the other order
// the audition would be left with none.
void PlaybackController::scheduleMusicSelectionAuditionStop() { musicSelectionAuditionStop_.start(); }
void PlaybackController::cancelMusicSelectionAuditionStop() { musicSelectionAuditionStop_.stop(); }

void PlaybackController::stopMusicSelectionAudition() {
    cancelMusicSelectionAuditionStop();
    if (!isMusicSelectionAuditioning_) return;
    isMusicSelectionAuditioning_ = false;
    if (isMusicTrimAuditioning_) return;  // the player belongs to the trim audition now
    musicTrimAudition_.stop();
}

void PlaybackController::musicSelectionDidChange() {
    // The first audition should not wait for a decode.
    if (model_) {
        if (const auto id = primarySelectedPlaylistItemId()) {
            for (const auto& item : model_->playlist()) {
                if (item.id() == *id) musicTrimAudition_.prepare(item.url().native());
            }
        }
    }
    const bool selected = primarySelectedPlaylistItemId().has_value();
    if (isPlaying_ || isMusicTrimAuditioning_ || !selected) {
        stopMusicSelectionAudition();
        return;
    }
    // A track selected in mid-scrub sounds at once, at the position being scrubbed: the media time
    // for the playhead, or the preview time, if there is one, for a preview scrub.
    if (isPlayheadScrubbing_) {
        updateMusicSelectionAudition(mediaTime_);
        scheduleMusicSelectionAuditionStop();
    } else if (isPreviewScrubbing_) {
        updateMusicSelectionAudition(scrubPreviewTime_.value_or(mediaTime_));
        scheduleMusicSelectionAuditionStop();
    } else {
        stopMusicSelectionAudition();  // selecting with nothing moving stays silent
    }
}

void PlaybackController::auditionPlayheadScrubIfMoving(double t) {
    if (!playheadScrubLastTime_) {
        playheadScrubLastTime_ = t;  // the first position of a drag does not sound
        return;
    }
    // The distance is measured from the previous call, not from the last audition, so a drag whose
    // single steps stay within auditionMoveSecs does not start a sound.
    if (std::abs(t - *playheadScrubLastTime_) > auditionMoveSecs) updateMusicSelectionAudition(t);
    scheduleMusicSelectionAuditionStop();
    playheadScrubLastTime_ = t;
}

void PlaybackController::beginMusicTrimAudition() {
    ++gestureCalls_.trimAuditionBegins;
    if (isMusicTrimAuditioning_) return;
    // Has to come before the trim flag is set: with the flag up, stopMusicSelectionAudition()
    // leaves the shared player running.
    stopMusicSelectionAudition();
    isMusicTrimAuditioning_ = true;
    clearScrubPreviewState();
    publish(videoTrimPreview_, std::nullopt, &PlaybackController::videoTrimPreviewChanged);
    // Saved before the block below sets isPlaying_ to false; endMusicTrimAudition() reads it to
    // decide whether to play on.
    restorePlayingAfterMusicTrimAudition_ = isPlaying_;
    if (isPlaying_) {
        // Halted without pause(): no breadcrumb, and the clip selection stays where it is.
        publish(isPlaying_, false, &PlaybackController::isPlayingChanged);
        playbackActive_ = false;
        stopDisplayLink();
        anchorHostTime_.reset();
        publish(playhead_, mediaTime_, &PlaybackController::playheadChanged);
        draw(mediaTime_);
    }
    syncPreviewAudio(mediaTime_, false);
    syncVideoAudio();
}

void PlaybackController::auditionMusicTrim(const std::filesystem::path& path, double songTime) {
    // A trim that reports a position without a begin opens the audition itself, which also halts
    // playback.
    if (!isMusicTrimAuditioning_) beginMusicTrimAudition();
    musicTrimAudition_.scrub(path.native(), songTime);
}

void PlaybackController::endMusicTrimAudition() {
    ++gestureCalls_.trimAuditionEnds;
    // An end without a matching begin still silences the player, but resumes nothing.
    if (!isMusicTrimAuditioning_) {
        musicTrimAudition_.stop();
        return;
    }
    isMusicTrimAuditioning_ = false;
    musicTrimAudition_.stop();
    // The exchange resets the flag as it reads it, so one halt leads to at most one resume.
    const bool resume = std::exchange(restorePlayingAfterMusicTrimAudition_, false);
    if (resume) {
        play();
        return;
    }
    syncPreviewAudio(mediaTime_, false);
    syncVideoAudio();
}

}  // namespace corvinelle::playback
