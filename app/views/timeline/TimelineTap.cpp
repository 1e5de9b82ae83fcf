/*
 * Sorts a click by height first and then by its place along that lane. A point inside a lane's
 * band that hits no cell falls through to the time result, so every click gets an answer.
 */
#include "app/views/timeline/TimelineTap.h"

#include "app/views/timeline/ClipWidths.h"
#include "app/views/timeline/MusicTrackGeometry.h"
#include "app/views/timeline/TimelineAxis.h"
#include "app/views/timeline/TimelineConstants.h"

namespace corvinelle::views {

namespace {

namespace tc = TimelineConstants;

// The top edge belongs to the band and the bottom edge does not, so bands that touch never both
// claim a point.
bool within(double y, double top, double height) { return top <= y && y < top + height; }

}  // namespace

TimelineTap classifyTap(QPointF point, double gutter, const std::vector<motion::ClipRange>& ranges, double total,
                        double trackW, const std::vector<bridge::AudioTrackRange>& tracks) {
    using Target = TimelineTap::Target;
    const double x = point.x() - gutter;
    if (within(point.y(), tc::photoTop, tc::photoHeight)) {
        const auto widths = clipWidths(ranges, total, trackW, tc::clipGap, true);
        if (const auto i = clipIndex(x, widths, tc::clipGap); i && *i < ranges.size())
            return {Target::photoClip, *i, exclusiveSeekTime(*i, ranges, total)};
    } else if (within(point.y(), tc::musicTop, tc::audioHeight) && !tracks.empty()) {
        const auto frames = musicTrackFrames(tracks, total, trackW);
        if (const auto i = musicTrackIndex(x, frames); i && *i < tracks.size())
            return {Target::musicTrack, *i, tracks[*i].start()};
    }
    // Takes the raw x together with the gutter, while the lane lookups above take x with the
    // gutter already removed.
    return {Target::time, 0, timeAt(point.x(), trackW, gutter, total)};
}

}  // namespace corvinelle::views
