#pragma once

// The videos' own sound in the preview: one mixer voice per video clip on screen, playing the
// clip's loudness-normalised copy from the source time the clock asks for. A clip whose copy is
// not known yet stays silent; the copy is asked of the loudness cache off the main thread, once
// per path at a time, and asked again by a later sync when none came back. The movie file itself
// is never played.
//
// Seeks follow jumps only: while playing each voice runs on its own and the record of where it
// should be follows the clock, so a voice is sought again only when the wanted time moves by more
// than seekPlayingSecs between two syncs (seekPausedSecs while paused).
//
// Threads: main thread only.


#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>

#include "app/platform/async/CancelToken.h"
#include "app/platform/async/Task.h"
#include "app/platform/audio/Mixer.h"
#include "app/playback/VideoSoundTable.h"

namespace corvinelle::playback {

class PreviewVideoAudioPlayer {
public:
    static constexpr double seekPlayingSecs = 0.18;
    static constexpr double seekPausedSecs = 0.03;
    static constexpr double seekTimescale = 600.0;  // seek targets are whole 1/600 s
    static constexpr float minRunningVolume = 0.001F;

    // Answers a media path with its normalised copy, or none; runs on a pool thread. The default
    // asks the shared loudness cache and waits for its build.
    using Resolve = std::function<std::optional<std::filesystem::path>(const std::string& path)>;

    explicit PreviewVideoAudioPlayer(platform::audio::Mixer& mixer, Resolve resolve = {});
    ~PreviewVideoAudioPlayer();
    PreviewVideoAudioPlayer(const PreviewVideoAudioPlayer&) = delete;
    PreviewVideoAudioPlayer& operator=(const PreviewVideoAudioPlayer&) = delete;

    // Creates, moves, levels, starts, pauses and removes the voices for the active entries.
    void sync(std::span<const ActiveVideoSound> active, bool playing);
    // Pauses and drops every voice; the known copies stay known.
    void clear();

    // For tests and the status of a clip.
    const platform::audio::Mixer::Voice* voice(const std::string& clipId) const;
    bool hasSlot(const std::string& clipId) const { return slots_.contains(clipId); }
    std::size_t slotCount() const { return slots_.size(); }
    bool isResolving(const std::string& path) const { return resolving_.contains(path); }
    const std::unordered_map<std::string, std::filesystem::path>& readyNormalized() const { return ready_; }
    int seekCount() const { return seeks_; }
    // Copies asked for and not answered yet.
    std::size_t requestsInFlight() const { return resolving_.size(); }

private:
    struct Slot {
        std::unique_ptr<platform::audio::Mixer::Voice> voice;  // none when the copy cannot be mapped
        std::string loadedPath;                                // the copy the voice plays
        std::string assetPath;                                 // the clip's media path
        double lastMediaTime = -1.0;                           // -1: not placed yet
    };

    void ensureResolving(const std::string& path);
    async::Task<void> resolve(std::string path);
    void load(Slot& slot, const std::string& assetPath, const std::string& copy);

    platform::audio::Mixer& mixer_;
    Resolve resolve_;
    std::map<std::string, Slot> slots_;  // by clip id
    std::unordered_map<std::string, std::filesystem::path> ready_;
    std::set<std::string> resolving_;
    int seeks_ = 0;
    async::CancelToken lifetime_;
};

}  // namespace corvinelle::playback
