#include "app/playback/PlaybackController.h"

#include <QFile>

#include <exception>
#include <memory>

#include "app/platform/async/RunDetached.h"
#include "app/playback/SoundtrackToken.h"

// The transport's calls into the sound players. The videos' own sound and the music auditions
// are not built yet: their calls are no-ops the transport already makes at the right moment.

namespace corvinelle::playback {

void PlaybackController::reloadPreviewAudio(bool force) {
    if (!model_) return;
    const QString token = QString::fromStdString(SoundtrackToken::make(model_->playlist(), duration_));
    if (!force && token == audioLoadToken_) {
        previewAudio_.sync(mediaTime_, isPlaying_);
        return;
    }
    audioLoadToken_ = token;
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
    if (!current()) {
        QFile::remove(prepared.path);
        co_return;
    }
    const auto previous = previewAudio_.install(std::move(prepared));
    previewAudio_.sync(mediaTime_, isPlaying_);
    syncVideoAudio();
    if (previous) {
        auto remove = [path = *previous] { QFile::remove(path); };
        co_await async::runDetached(remove);
    }
}

void PlaybackController::syncPreviewAudio(double t, bool playing) { previewAudio_.sync(t, playing); }
void PlaybackController::clearPreviewAudio() { previewAudio_.clear(); }
void PlaybackController::clearPreviewVideoAudio() {}
void PlaybackController::syncVideoAudio() {}
void PlaybackController::stopMusicSelectionAudition() {}
void PlaybackController::updateMusicSelectionAudition(double /*t*/) {}
void PlaybackController::scheduleMusicSelectionAuditionStop() {}
void PlaybackController::cancelMusicSelectionAuditionStop() {}
void PlaybackController::auditionPlayheadScrubIfMoving(double /*t*/) {}

}  // namespace corvinelle::playback
