#pragma once

// The preview's soundtrack: the engine's mix of the playlist, faded at the end, written to a
// temporary WAVE file and played on one mixer voice that follows the transport clock. Making the
// file (fade, write, map) is prepare(), a pure job for a worker thread; install() takes its
// result on the main thread. Each install hands back the file before it for the caller to delete
// off the main thread (unlinking a 100 MB file can block for a good part of a second), and
// clear() (on quit and in the destructor too) deletes the current one, so no run leaves a
// soundtrack behind.
//
// Threads: prepare() on any thread; everything else on the main thread.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/platform/audio/Mixer.h"
#include "app/platform/audio/SampleBuffer.h"

namespace corvinelle::playback {

class PreviewAudioPlayer {
public:
    static constexpr double playingToleranceSecs = 0.12;  // drift left alone while playing
    static constexpr double pausedToleranceSecs = 0.02;
    static constexpr double endMarginSecs = 0.01;  // never placed closer to the end than this
    static constexpr std::uint32_t defaultSampleRateHz = 48000;

    struct Prepared {
        QString path;
        std::shared_ptr<const platform::audio::SampleBuffer> buffer;
    };

    explicit PreviewAudioPlayer(platform::audio::Mixer& mixer);
    ~PreviewAudioPlayer();
    PreviewAudioPlayer(const PreviewAudioPlayer&) = delete;
    PreviewAudioPlayer& operator=(const PreviewAudioPlayer&) = delete;

    // "corvinelle-preview-<UUID>.wav" in the temporary folder, the UUID upper-case without braces.
    static QString newTempPath();
    // Fades the samples' end, writes them as 32-bit float mono WAVE (a rate of 0 counts as
    // 48000 Hz) to a new temporary file and maps it. Throws when the file cannot be written or
    // read back; nothing is left behind then.
    static Prepared prepare(std::vector<float> samples, std::uint32_t sampleRateHz);

    // Unloads the soundtrack, deletes its file (a failure is ignored) and resets the gain to 1.
    void clear();
    // Replaces the soundtrack with a prepared file, at gain 1, and returns the file it played
    // before, no longer used, for the caller to delete. A failure to open a voice clears.
    std::optional<QString> install(Prepared prepared);
    // Clamped to 0...1 and applied to a loaded soundtrack.
    void setGain(float gain);
    // Puts the soundtrack at media time t, playing or paused, within the tolerances above.
    void sync(double t, bool playing);

    bool hasAudio() const { return hasAudio_; }
    float musicGain() const { return musicGain_; }
    const std::optional<QString>& tempPath() const { return tempPath_; }
    const platform::audio::Mixer::Voice* voice() const { return voice_.get(); }

private:
    platform::audio::Mixer& mixer_;
    std::unique_ptr<platform::audio::Mixer::Voice> voice_;
    std::optional<QString> tempPath_;
    bool hasAudio_ = false;
    float musicGain_ = 1.0F;
};

}  // namespace corvinelle::playback
