#pragma once

// What the videos' sound in the preview depends on, placed once per timeline or mute change so
// that a tick reads it without touching the file system: each video clip that can sound, with its
// place, trim-in and deck window, and the merged intervals over which video sound ducks the
// music. Asking a path's kind may probe the file and asking whether it is muted normalises the
// path, so both happen in build() only.
//
// Threads: any thread may build one; a built table is read on one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/motion/ClipRange.h"
#include "app/motion/DeckSound.h"
#include "app/motion/MusicDucking.h"

namespace corvinelle::playback {

// A video clip on screen whose sound the video player controls now.
struct ActiveVideoSound {
    std::string clipId;
    std::string path;        // the clip's media path
    double mediaTime = 0.0;  // seconds inside the source file
    float volume = 0.0F;     // 0...1, the overlap factor applied
    bool operator==(const ActiveVideoSound&) const = default;
};

class VideoSoundTable {
public:
    static constexpr float overlapFactor = 0.7F;  // each of two or more videos sounding at once
    static constexpr float minDeckVolume = 0.001F;

    struct Clip {
        std::string id;
        std::string path;
        double start = 0.0;
        double end = 0.0;
        double length = 0.0;  // ClipRange::duration()
        double trimIn = 0.0;
        bool audible = true;
        bool deck = false;
        std::int64_t deckIndex = 0;
        std::int64_t deckCount = 0;
    };

    using PathTest = std::function<bool(const std::string& path)>;

    VideoSoundTable() = default;
    // Title clips and clips that are not videos are left out, and so are deck cards that cannot
    // sound (muted, or with no window).
    static VideoSoundTable build(std::span<const motion::ClipRange> ranges, const PathTest& isVideo,
                                 const PathTest& isAudible);
    // The table of build() for ranges holding the same clips at new times (a trim, a length
    // scanned): the kinds and mute states asked then are kept, and no path is asked again.
    void retime(std::span<const motion::ClipRange> ranges);

    // Replaces `out` with the entries active at media time t, in timeline order; a clip counts
    // from its start to its end, both included. Reuses out's storage.
    void active(double t, std::vector<ActiveVideoSound>& out) const;
    // The music gain at t under the video sound.
    float musicGain(double t) const { return motion::MusicDucking::gain(t, audible_); }

    const std::vector<Clip>& clips() const { return clips_; }
    const std::vector<motion::MusicDucking::Interval>& audible() const { return audible_; }

private:
    // A video clip of the ranges build() was given, whether or not it sounds at its times.
    struct Source {
        std::size_t index = 0;  // into the ranges
        bool audible = true;
    };
    void place(std::span<const motion::ClipRange> ranges);

    std::vector<Source> sources_;
    std::vector<Clip> clips_;
    std::vector<motion::MusicDucking::Interval> audible_;  // merged
};

}  // namespace corvinelle::playback
