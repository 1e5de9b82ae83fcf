#pragma once

#include <QImage>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the movie writer asks of whatever composes its frames: the video frames a frame needs,
// and the frame itself. The compositor binds the plan, the image table, the looks and its caches;
// the writer knows only times.
namespace corvinelle::movie {

// One video frame an output frame shows: the file, the time in it, and the longest side wanted.
struct VideoFrameRequest {
    std::string path;
    double mediaSecs = 0.0;
    int maxDimension = 0;

    bool operator==(const VideoFrameRequest&) const = default;
};

// A fetched frame beside its request; none when the file gave no frame.
struct VideoFrame {
    VideoFrameRequest request;
    std::optional<QImage> image;
};
using VideoFrames = std::vector<VideoFrame>;

struct FrameSource {
    // The video frames the frame at content time t shows. Called on the writer thread, in frame
    // order, so that exact decoders only move forward. May be empty: no video.
    std::function<std::vector<VideoFrameRequest>(double t)> videoFrameRequests;
    // The composed frame at t (an opaque canvas of the plan's size), given the frames fetched
    // for its requests; none when it cannot be made (the movie then has no frame there).
    // Called on several worker threads at once.
    std::function<std::optional<QImage>(double t, const VideoFrames& frames)> renderFrame;
    // Readies what the frame at t will need (its new stills decoded and their layers' images
    // made, side by side), composing nothing. Called on a worker thread ahead of the frames (for
    // the first frame, beside it), so that they do not wait for a decode while the encoder
    // starves; a failure is left for the frame itself to meet. May be empty.
    std::function<void(double t)> prefetch;
};

}  // namespace corvinelle::movie
