/*
 * Each sync() matches the voices to the list of active clips: slots of clips that left are erased,
 * and the others are loaded, levelled, placed and started or paused. A path first passes through
 * resolving_ while a worker looks for its copy, then into ready_, and only then can a slot open a
 * voice on it. Nothing calls back when a copy arrives; the next sync() finds it in ready_.
 */
#include "app/playback/PreviewVideoAudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/intake/AudioLoudnessCache.h"
#include "app/platform/async/FutureAwait.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/audio/SampleBuffer.h"

namespace corvinelle::playback {

using platform::audio::SampleBuffer;

PreviewVideoAudioPlayer::PreviewVideoAudioPlayer(platform::audio::Mixer& mixer, Resolve resolve)
    : mixer_(mixer), resolve_(std::move(resolve)) {}

PreviewVideoAudioPlayer::~PreviewVideoAudioPlayer() {
    lifetime_.cancel();  // an answer still on its way lands nowhere
    clear();
}

const platform::audio::Mixer::Voice* PreviewVideoAudioPlayer::voice(const std::string& clipId) const {
    const auto found = slots_.find(clipId);
    return found != slots_.end() ? found->second.voice.get() : nullptr;
}

void PreviewVideoAudioPlayer::clear() { slots_.clear(); }  // closing a voice stops its sound

void PreviewVideoAudioPlayer::sync(std::span<const ActiveVideoSound> active, bool playing) {
    std::erase_if(slots_, [&](const auto& slot) {
        return std::ranges::none_of(active, [&](const ActiveVideoSound& a) { return a.clipId == slot.first; });
    });
    for (const auto& entry : active) {
        ensureResolving(entry.path);
        const auto copy = ready_.find(entry.path);
        if (copy == ready_.end()) {
            // Silent until the copy is known; whatever played before waits paused.
            if (auto found = slots_.find(entry.clipId); found != slots_.end() && found->second.voice)
                found->second.voice->pause();
            continue;
        }
        Slot& slot = slots_[entry.clipId];
        const std::string& copyPath = copy->second.native();
        // Reloads when the clip now shows another medium or its copy has another path; otherwise
        // the open voice is kept.
        if (slot.assetPath != entry.path || slot.loadedPath != copyPath) load(slot, entry.path, copyPath);
        if (!slot.voice) continue;  // the copy could not be mapped: silent, not retried each tick

        const float volume = std::clamp(entry.volume, 0.0F, 1.0F);
        slot.voice->setGain(volume);
        const double target = std::max(0.0, entry.mediaTime);
        const double tolerance = playing ? seekPlayingSecs : seekPausedSecs;
        // While playing, a record of 3.00 s and a target of 3.02 need no seek and the record moves
        // to 3.02; a target of 5.00 seeks. A new slot holds -1 and therefore always seeks.
        if (slot.lastMediaTime < 0.0 || std::abs(slot.lastMediaTime - target) > tolerance) {
            // Rounded to the seek grid: 1.2345 s is 740.7 units, so the voice goes to 741 / 600 =
            // 1.235 s.
            slot.voice->setCurrentTime(std::round(target * seekTimescale) / seekTimescale);
            slot.lastMediaTime = target;
            ++seeks_;
        } else if (playing) {
            // Advanced only while playing. When paused the record stays at the last seek, so small
            // moves add up until they exceed the tolerance.
            slot.lastMediaTime = target;
        }
        const bool run = playing && entry.volume > minRunningVolume;
        if (run && !slot.voice->isPlaying()) slot.voice->play();
        else if (!run && slot.voice->isPlaying()) slot.voice->pause();
    }
}

void PreviewVideoAudioPlayer::load(Slot& slot, const std::string& assetPath, const std::string& copy) {
    slot.voice.reset();
    // Both paths are recorded before the voice is opened, so after a failure sync() sees a loaded
    // slot and does not try again on each call.
    slot.assetPath = assetPath;
    slot.loadedPath = copy;
    slot.lastMediaTime = -1.0;
    try {
        slot.voice = mixer_.openVoice(SampleBuffer::mapWav(QString::fromStdString(copy)));
    } catch (const std::exception&) {
        slot.voice.reset();  // unreadable copy, or every voice taken: this clip stays silent
    }
}

void PreviewVideoAudioPlayer::ensureResolving(const std::string& path) {
    if (ready_.contains(path) || resolving_.contains(path)) return;
    // Marked before the spawn, because resolve() removes the mark when it ends and later syncs
    // must not start a second request meanwhile.
    resolving_.insert(path);
    async::spawn(resolve(path), lifetime_);
}

async::Task<void> PreviewVideoAudioPlayer::resolve(std::string path) {
    std::optional<std::filesystem::path> copy;
    try {
        if (resolve_) {
            // The job holds its own copies of the function and the path, so the worker does not
            // reach into this object.
            auto job = [resolve = resolve_, path] { return resolve(path); };
            copy = co_await async::runDetached(job);
        } else {
            // The cache hashes, stats and checks the disk on the calling thread: not this one.
            auto job = [path] { return intake::AudioLoudness::Cache::shared().normalizedAudioURL(path); };
            // Two waits: the first gets the cache's future from a worker, the second waits for the
            // copy itself.
            auto future = co_await async::runDetached(job);
            copy = co_await std::move(future);
        }
    } catch (const async::Cancelled&) {
        // Leaves without touching a member: the destructor cancels lifetime_, so the player may
        // already be gone.
        throw;
    } catch (const std::exception&) {
        copy.reset();  // asked again by the next sync that lists the path
    }
    // With no copy the path only loses its mark, which allows a new request.
    if (copy) ready_[path] = *copy;
    resolving_.erase(path);
}

}  // namespace corvinelle::playback
