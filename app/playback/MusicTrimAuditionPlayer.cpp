/*
 * Plays one song at a time on a mixer voice, following a song position handed in again and again.
 * A scrub first makes sure the song is loaded: a decoded song gets a voice, while an unknown one
 * starts a background decode and the call ends silently. Nothing plays by itself when that decode
 * finishes, so a later scrub has to pick the song up. The decoded list, the set of running decodes
 * and the last failed path together decide whether a decode starts.
 */
#include "app/playback/MusicTrimAuditionPlayer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "app/intake/AudioLoudnessCache.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/media/AudioReader.h"

namespace corvinelle::playback {

using platform::audio::SampleBuffer;

MusicTrimAuditionPlayer::Decode MusicTrimAuditionPlayer::defaultDecode() {
    return [](const std::filesystem::path& file) -> Decoded {
        platform::media::AudioReader reader(file);
        if (!reader.hasAudio()) return {};
        std::vector<float> samples;
        // A rate of zero would divide by zero here. As an example, 441000 frames at 44100 Hz
        // reserve 480000 samples.
        if (reader.sampleRate() > 0)
            samples.reserve(static_cast<std::size_t>(reader.estimatedFrames() * decodeRateHz / reader.sampleRate()));
        reader.readMono(decodeRateHz, [&](std::span<const float> chunk) { samples.insert(samples.end(), chunk.begin(), chunk.end()); });
        if (samples.empty()) return {};
        // The gain lookup stats the file: it belongs here, off the main thread, too.
        return Decoded{SampleBuffer::fromSamples(std::move(samples), decodeRateHz),
                       intake::AudioLoudness::Cache::shared().cachedGain(file)};
    };
}

MusicTrimAuditionPlayer::MusicTrimAuditionPlayer(platform::audio::Mixer& mixer, Decode decode)
    : mixer_(mixer), decode_(std::move(decode)) {}

MusicTrimAuditionPlayer::~MusicTrimAuditionPlayer() {
    lifetime_.cancel();  // a decode in flight ends without touching this player
    clear();
}

void MusicTrimAuditionPlayer::stop() {
    if (voice_) voice_->pause();
    lastSongTime_ = -1.0;
}

void MusicTrimAuditionPlayer::clear() {
    voice_.reset();
    loadedPath_.reset();
    lastSongTime_ = -1.0;
}

void MusicTrimAuditionPlayer::prepare(const std::string& path) {
    if (path.empty() || decodedSong(path) || decoding_.contains(path) || failedPath_ == path) return;
    // Entered before the task starts, so repeated scrubs during a decode do not start a second
    // one.
    decoding_.insert(path);
    async::spawn(decode(path), lifetime_);
}

const MusicTrimAuditionPlayer::Song* MusicTrimAuditionPlayer::decodedSong(const std::string& path) {
    const auto found = std::ranges::find(songs_, path, &Song::path);
    if (found == songs_.end()) return nullptr;
    // Splicing relinks the node without copying samples. Since prepare() also looks songs up here,
    // preparing a decoded song makes it the last to be dropped.
    songs_.splice(songs_.begin(), songs_, found);
    return &songs_.front();
}

bool MusicTrimAuditionPlayer::ensureLoaded(const std::string& path) {
    if (loadedPath_ == path && voice_) return true;
    // Runs before the lookup, so the previous song falls silent even when the new one still has to
    // be decoded.
    clear();
    if (failedPath_ && failedPath_ != path) failedPath_.reset();  // another song is asked: try again later
    const Song* song = decodedSong(path);
    if (!song) {
        prepare(path);
        return false;
    }
    try {
        voice_ = mixer_.openVoice(song->decoded.buffer);
    } catch (const std::exception&) {
        return false;  // every voice of the mixer is taken
    }
    const auto gain = song->decoded.cachedGain;
    voice_->setGain(gain && std::isfinite(*gain) ? std::clamp(*gain, 0.0F, 1.0F) : 1.0F);
    loadedPath_ = path;
    return true;
}

async::Task<void> MusicTrimAuditionPlayer::decode(std::string path) {
    // The job owns copies of the function and the path, so the pool thread reads no member of the
    // player.
    auto job = [decode = decode_, file = std::filesystem::path(path)] { return decode(file); };
    Decoded decoded;
    try {
        ++decodes_;
        decoded = co_await async::runDetached(job);
    } catch (const async::Cancelled&) {
        // The player may already be destroyed, so no member may be touched on this way out.
        throw;
    } catch (const std::exception&) {
        decoded = {};  // missing or unreadable: no sound, nothing shown
    }
    decoding_.erase(path);
    if (!decoded.buffer || decoded.buffer->size() == 0) {
        failedPath_ = path;
        co_return;
    }
    songs_.push_front(Song{path, std::move(decoded)});
    while (songs_.size() > maxDecodedSongs) songs_.pop_back();  // a voice keeps its own buffer
}

void MusicTrimAuditionPlayer::scrub(const std::string& path, double songTime) {
    if (!ensureLoaded(path)) return;
    const double d = voice_->duration();
    if (!(d > minDurationSecs)) return;
    const double target = std::min(std::max(0.0, songTime), std::max(0.0, d - endMarginSecs));
    // Compared with the last position sought, so small steps add up: after a seek to 5.00, 5.02 is
    // ignored and 5.04 seeks. After stop() the stored -1 makes any target count as moved.
    const bool moved = std::abs(target - lastSongTime_) > movedSecs;
    const bool off = std::abs(voice_->currentTime() - target) > driftSecs;
    const bool playing = voice_->isPlaying();
    if (!playing || moved || off) {
        voice_->setCurrentTime(target);
        lastSongTime_ = target;
    }
    if (!playing) voice_->play();
}

}  // namespace corvinelle::playback
