#pragma once

// Edge trims of the timeline's clips and music tracks: what the trim edges of the photo lane and
// the music lane do when a drag begins, moves and ends, and the steps that turn a drag distance
// into a clip's length and in point, or a track's in and out points, for the model. A music trim
// plays the song at the dragged edge from its begin to its end. One drag writes the model at every step without reloading the preview sound and once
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

    // The music lane's, likewise.
    TrimTracker::Callbacks musicCallbacks(double pixelsPerSecond);

    void beginPhotoTrim(const TrimTarget& target, double pixelsPerSecond);
    void changeTrim(const TrimSession& session, double dx);
    void endPhotoTrim(const TrimSession& session, double dx);
    void beginMusicTrim(const TrimTarget& target, double pixelsPerSecond);
    void endMusicTrim(const TrimSession& session, double dx);
    // Writes the trim of `session` for a drag of `dx` points since the press; `commitAudio` at
    // its end only. Music sessions go to applyMusicTrimDrag.
    void applyTrimDrag(const TrimSession& session, double dx, bool commitAudio);
    // A track's in and out points; during the drag the song plays at the moved edge. A session
    // whose id is no track id writes nothing. The running time does not change with a music
    // trim, so the clock's duration is left alone.
    void applyMusicTrimDrag(const TrimSession& session, double dx, bool commitAudio);

    // The reader of source lengths (the video frame sampler's by default).
    void setSourceLength(SourceLength reader) { sourceLength_ = std::move(reader); }

private:
    // What both lanes' begins do first: other drags end, the hover and its preview go.
    void endOtherGestures();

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
