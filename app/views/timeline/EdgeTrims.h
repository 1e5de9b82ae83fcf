#pragma once

// Edge trims of the timeline's clips: what the photo lane's trim edges do when a drag begins,
// moves and ends, and the step that turns a drag distance into a length and in point for the
// model. One drag writes the model at every step without reloading the preview sound and once
// more at its end with it, which closes the drag's single undo step.
//
// The length bounds and a video's source length are read once when the drag begins and kept for
// it: reading a missing video's length probes the file again on every call.
//
// Threads: main thread.

#include <functional>
#include <optional>
#include <string>

#include "app/views/timeline/TrimRecords.h"
#include "app/views/timeline/TrimTracker.h"

namespace corvinelle::views {

class TimelineCanvas;

class EdgeTrims {
public:
    // A video's source length in seconds, 0 when unreadable.
    using SourceLength = std::function<double(const std::string& path)>;

    explicit EdgeTrims(TimelineCanvas& canvas);

    // Whether the trim edges take presses: no clip or track is being moved and no library drag
    // hovers over the strip.
    bool overlayEnabled() const;
    // The photo lane's begin, change and end, for a lane at `pixelsPerSecond`.
    TrimTracker::Callbacks photoCallbacks(double pixelsPerSecond);

    void beginPhotoTrim(const TrimTarget& target, double pixelsPerSecond);
    void changeTrim(const TrimSession& session, double dx);
    void endPhotoTrim(const TrimSession& session, double dx);
    // Writes the trim of `session` for a drag of `dx` points since the press; `commitAudio` at
    // its end only.
    void applyTrimDrag(const TrimSession& session, double dx, bool commitAudio);

    // The reader of source lengths (the video frame sampler's by default).
    void setSourceLength(SourceLength reader) { sourceLength_ = std::move(reader); }

private:
    struct Bounds {
        std::string path;
        double minD = 0.0;
        double maxD = 0.0;
        double source = 0.0;  // 0 for a still or an unreadable video
        bool isVideo = false;
    };
    Bounds boundsFor(const std::string& path);

    TimelineCanvas& canvas_;
    SourceLength sourceLength_;
    std::optional<Bounds> bounds_;  // of the running drag
};

}  // namespace corvinelle::views
