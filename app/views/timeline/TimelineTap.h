#pragma once

// What a single click on the timeline strip hits: a photo clip, a music track, or otherwise a
// time to seek to. The strip itself decides whether a click counts at all (not during drags and
// trims) and makes the selection and seek calls.
//
// Threads: pure functions of values; any thread may call.

#include <QPointF>

#include <cstddef>
#include <vector>

#include "app/bridge/PlaylistItem.h"
#include "app/motion/ClipRange.h"

namespace corvinelle::views {

struct TimelineTap {
    enum class Target {
        photoClip,   // select the clip, then seek without changing the selection
        musicTrack,  // select the track, then seek without changing the selection
        time,        // seek, letting the clip under the playhead become selected
    };
    Target target = Target::time;
    std::size_t index = 0;  // the clip's or track's position; 0 for a time
    double seekSecs = 0.0;  // where the playhead goes

    bool operator==(const TimelineTap&) const = default;
};

// `point` is in the strip's content coordinates (TimelineConstants). The lanes take clicks over
// exactly their drawn bands. Photo cells are measured with the 40-pt minimum, freshly, whatever
// widths a running drag froze for drawing; a click on the photo lane's clip seeks to the end of
// the clip before it, a click on a track to the track's start.
TimelineTap classifyTap(QPointF point, double gutter, const std::vector<motion::ClipRange>& ranges, double total,
                        double trackW, const std::vector<bridge::AudioTrackRange>& tracks);

}  // namespace corvinelle::views
