#pragma once

#include <filesystem>

namespace corvinelle::movie {

// The audible sound of one video clip, placed in the exported movie. Times in seconds.
struct VideoAudioSegment {
    std::filesystem::path path;  // a file with an audio track
    double timelineStart = 0.0;  // where the sound starts in the movie
    double mediaIn = 0.0;        // where in the file it starts
    double duration = 0.0;       // how long it plays
    double fadeInSecs = 0.0;
    double fadeOutSecs = 0.0;

    bool operator==(const VideoAudioSegment&) const = default;
};

}  // namespace corvinelle::movie
