/*
 * Divides a position by the track's width, pins the fraction to 0...1 and scales it by the total:
 * x = 50 on a track 200 wide over 10 s is 2.5 s.
 */
#include "app/views/timeline/TimelineAxis.h"

#include <algorithm>

#include "app/motion/Clamp.h"

namespace corvinelle::views {

double timeAt(double x, double trackW, double gutter, double total) { return timeAt(x - gutter, trackW, total); }

double timeAt(double trackX, double trackW, double total) {
    return motion::clamped(trackX / std::max(1.0, trackW), 0.0, 1.0) * total;
}

}  // namespace corvinelle::views
