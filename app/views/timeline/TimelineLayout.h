#pragma once

// The strip's horizontal geometry for one state of the project: the placed clips and tracks, the
// running time shown and the width of the time track. Recomputed when the timeline, the
// playlist, the zoom, the running time, the presence of a trim or the width change; paints only
// read it.
//
// Threads: pure values; any thread.

#include <vector>

#include "app/bridge/PlaylistItem.h"
#include "app/bridge/TimelineDTO.h"
#include "app/motion/ClipRange.h"
#include "app/views/timeline/TimelineConstants.h"

namespace corvinelle::views {

struct TimelineLayout {
    std::vector<motion::ClipRange> ranges;
    std::vector<bridge::AudioTrackRange> tracks;
    double total = 1.0;   // seconds shown across the track
    double trackW = 1.0;  // points from time 0 to `total`
    double rangesTotal = 1.0;  // the ranges' end
    bool trimming = false;     // laid out for a running trim

    static TimelineLayout make(const bridge::TimelineDTO& timeline, const std::vector<bridge::PlaylistItem>& playlist,
                               double zoom, double durationSecs, bool trimming, double readerWidth);
    // The same, `spare`, a layout no longer needed (the previous one), lending its storage; the
    // result does not depend on it.
    static TimelineLayout make(const bridge::TimelineDTO& timeline, const std::vector<bridge::PlaylistItem>& playlist,
                               double zoom, double durationSecs, bool trimming, double readerWidth,
                               TimelineLayout spare);

    // max(1, (width − 2 × gutter) × zoom), the width counted as at least 1.
    static double trackWidth(double readerWidth, double zoom);
    // The ranges' end while a trim runs (the clock's duration lags behind the edit), else the
    // longer of the two.
    static double shownTotal(double rangesTotal, double durationSecs, bool trimming);

    // Whether a new running time would leave the layout as it is.
    bool keepsTotal(double durationSecs, bool trimming) const;
    double contentWidth() const { return trackW + 2 * TimelineConstants::gutter; }
    // Where time t lies in the content.
    double xAt(double t) const;
    // Points per second along the track.
    double pixelsPerSecond() const;
};

}  // namespace corvinelle::views
