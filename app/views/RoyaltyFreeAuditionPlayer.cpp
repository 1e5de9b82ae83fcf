/*
 * Plays a preview of one track at a time: play() spawns a decode, load() turns its result into a
 * mixer voice, and startVoice() sets it going. loadedId_ says whose sound is held or on its way,
 * playingId_ whose sound is wanted, so a pause during the decode clears only the second. Every
 * change of playingId_ goes through setPlayingId(), which also runs the timer that looks for the
 * end of the sound.
 */
#include "app/views/RoyaltyFreeAuditionPlayer.h"

#include "app/platform/async/RunDetached.h"
#include "app/platform/audio/SampleBuffer.h"
#include "app/platform/media/AudioReader.h"

namespace corvinelle::views {

using platform::audio::SampleBuffer;

RoyaltyFreeAuditionPlayer::Decode RoyaltyFreeAuditionPlayer::defaultDecode() {
    return [](const std::filesystem::path& file) -> std::shared_ptr<const SampleBuffer> {
        platform::media::AudioReader reader(file);
        if (!reader.hasAudio()) return nullptr;
        std::vector<float> samples;
        // Only a reservation, scaled to the output rate: 44100 frames at 44100 Hz reserve 48000
        // samples. The test keeps an unknown rate from dividing by zero.
        if (reader.sampleRate() > 0)
            samples.reserve(static_cast<std::size_t>(reader.estimatedFrames() * kDecodeRateHz / reader.sampleRate()));
        reader.readMono(kDecodeRateHz, [&](std::span<const float> chunk) { samples.insert(samples.end(), chunk.begin(), chunk.end()); });
        if (samples.empty()) return nullptr;
        return SampleBuffer::fromSamples(std::move(samples), kDecodeRateHz);
    };
}

RoyaltyFreeAuditionPlayer::RoyaltyFreeAuditionPlayer(platform::audio::Mixer& mixer, Decode decode, QObject* parent)
    : QObject(parent), mixer_(mixer), decode_(std::move(decode)) {
    endCheck_.setInterval(kEndCheckInterval);
    connect(&endCheck_, &QTimer::timeout, this, &RoyaltyFreeAuditionPlayer::checkEnd);
}

RoyaltyFreeAuditionPlayer::~RoyaltyFreeAuditionPlayer() {
    lifetime_.cancel();  // a decode in flight ends without touching this player
}

void RoyaltyFreeAuditionPlayer::toggle(const QString& id, const std::filesystem::path& file) {
    if (playingId_ == id) pause();
    else play(id, file);
}

void RoyaltyFreeAuditionPlayer::play(const QString& id, const std::filesystem::path& file) {
    if (loadedId_ != id) {
        voice_.reset();
        started_ = atEnd_ = false;
        loadedId_ = id;
        // The id alone can't tell two loads of one track apart: after play, stop and play again
        // the ids match, but the first decode holds serial 1 and the current one is 3.
        const std::uint64_t serial = ++loadSerial_;
        setPlayingId(id);
        async::spawn(load(id, file, serial), lifetime_);
        return;
    }
    setPlayingId(id);
    startVoice();  // without a voice yet, the decode in flight starts it
}

void RoyaltyFreeAuditionPlayer::pause() {
    if (voice_) {
        // The timer may not have noticed the end yet, so it is recorded here; otherwise the next
        // play would not start from 0.
        if (started_ && !voice_->isPlaying()) atEnd_ = true;  // it ended before this pause
        voice_->pause();
    }
    started_ = false;
    setPlayingId(std::nullopt);
}

void RoyaltyFreeAuditionPlayer::stop() {
    ++loadSerial_;  // a decode in flight is dropped
    voice_.reset();
    loadedId_.reset();
    started_ = atEnd_ = false;
    setPlayingId(std::nullopt);
}

// The arguments are taken by value because the coroutine uses them after it suspends, when a
// caller's references may be gone.
async::Task<void> RoyaltyFreeAuditionPlayer::load(QString id, std::filesystem::path file, std::uint64_t serial) {
    auto job = [decode = decode_, file] { return decode(file); };
    std::shared_ptr<const SampleBuffer> buffer;
    try {
        buffer = co_await async::runDetached(job);
    } catch (const std::exception&) {
        buffer = nullptr;  // unreadable: handled below as a file without sound
    }
    if (serial != loadSerial_ || loadedId_ != id) co_return;  // another track (or stop) came since
    if (!buffer || buffer->size() == 0) {
        stop();
        co_return;
    }
    try {
        voice_ = mixer_.openVoice(std::move(buffer));
    } catch (const std::exception&) {
        stop();  // every voice of the mixer is taken
        co_return;
    }
    voice_->setGain(1.0F);
    // A pause that came during the decode leaves the voice loaded but silent until the next
    // play().
    if (playingId_ == id) startVoice();
}

void RoyaltyFreeAuditionPlayer::startVoice() {
    if (!voice_) return;
    // Rewinds after an end already noted, or one the timer has not seen yet. A voice that was
    // paused midway has started_ and atEnd_ both false, so it goes on from its position.
    if (atEnd_ || (started_ && !voice_->isPlaying())) voice_->setCurrentTime(0.0);
    atEnd_ = false;
    voice_->play();
    started_ = true;
}

void RoyaltyFreeAuditionPlayer::checkEnd() {
    // While a decode is still running there is no voice, and the timer's ticks end here.
    if (!voice_ || !started_ || voice_->isPlaying()) return;
    // Only the end stops a started voice; the player and the loaded track stay.
    started_ = false;
    atEnd_ = true;
    setPlayingId(std::nullopt);
}

void RoyaltyFreeAuditionPlayer::setPlayingId(std::optional<QString> id) {
    if (id) endCheck_.start();
    else endCheck_.stop();
    // Asking for the same state again emits nothing, so stop() on an idle player is silent.
    if (id == playingId_) return;
    playingId_ = std::move(id);
    emit playingIdChanged();
}

}  // namespace corvinelle::views
