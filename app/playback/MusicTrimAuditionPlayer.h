#pragma once

// One song heard by itself while the project is paused: the selected track under a moving
// playhead, or a track at the trim edge being dragged. The song is decoded whole to mono floats
// off the main thread and played on one mixer voice at its cached loudness gain, never above 1.
// Until its decode has finished a song cannot sound (scrub does nothing); the two songs decoded
// last are kept, so going back and forth between tracks decodes nothing again.
//
// Threads: main thread only; decodes run on the pool.

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/platform/async/CancelToken.h"
#include "app/platform/async/Task.h"
#include "app/platform/audio/Mixer.h"
#include "app/platform/audio/SampleBuffer.h"

namespace corvinelle::playback {

class MusicTrimAuditionPlayer {
public:
    static constexpr int decodeRateHz = 48000;
    static constexpr std::size_t maxDecodedSongs = 2;
    static constexpr double minDurationSecs = 0.01;
    static constexpr double endMarginSecs = 0.01;  // never placed closer to the end than this
    static constexpr double movedSecs = 0.03;      // a new position closer than this is not sought
    static constexpr double driftSecs = 0.12;      // a playing voice further off than this is

    struct Decoded {
        std::shared_ptr<const platform::audio::SampleBuffer> buffer;
        std::optional<float> cachedGain;
    };
    // Decodes a song on a pool thread; throws (or gives no buffer) when it has no sound.
    using Decode = std::function<Decoded(const std::filesystem::path&)>;
    static Decode defaultDecode();

    explicit MusicTrimAuditionPlayer(platform::audio::Mixer& mixer, Decode decode = defaultDecode());
    ~MusicTrimAuditionPlayer();
    MusicTrimAuditionPlayer(const MusicTrimAuditionPlayer&) = delete;
    MusicTrimAuditionPlayer& operator=(const MusicTrimAuditionPlayer&) = delete;

    // Plays the song from songTime (clamped into it), keeping it playing across small moves.
    void scrub(const std::string& path, double songTime);
    // Pauses and forgets the last position; the song stays loaded.
    void stop();
    // Unloads the song.
    void clear();
    // Starts decoding a song so that its first audition is ready; plays nothing.
    void prepare(const std::string& path);

    const platform::audio::Mixer::Voice* voice() const { return voice_.get(); }
    const std::optional<std::string>& loadedPath() const { return loadedPath_; }
    double lastSongTime() const { return lastSongTime_; }
    bool isDecoding(const std::string& path) const { return decoding_.contains(path); }
    int decodeCount() const { return decodes_; }

private:
    struct Song {
        std::string path;
        Decoded decoded;
    };

    bool ensureLoaded(const std::string& path);
    const Song* decodedSong(const std::string& path);  // moves it to the front
    async::Task<void> decode(std::string path);

    platform::audio::Mixer& mixer_;
    Decode decode_;
    std::unique_ptr<platform::audio::Mixer::Voice> voice_;
    std::optional<std::string> loadedPath_;
    double lastSongTime_ = -1.0;
    std::list<Song> songs_;  // most recently used first, at most maxDecodedSongs
    std::set<std::string> decoding_;
    std::optional<std::string> failedPath_;  // not decoded again until another path is asked
    int decodes_ = 0;
    async::CancelToken lifetime_;
};

}  // namespace corvinelle::playback
