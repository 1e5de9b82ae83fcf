/*
 * Turns the placed clips, the playlist, the zoom and the width into one set of horizontal
 * measures, and maps times to x with them. The order in make matters: the ranges give rangesTotal,
 * and that with the clock's duration gives the total that xAt and pixelsPerSecond divide by.
 */
#include "app/views/timeline/TimelineLayout.h"

#include <algorithm>
#include <utility>

#include "app/motion/TimelineMath.h"

namespace corvinelle::views {

namespace {
constexpr double kMinTotalSecs = 0.001;  // a total of 0 still places times without dividing by 0
constexpr double kFallbackTotalSecs = 1.0;
}  // namespace

// A width of 822 at zoom 2 gives (822 − 22) × 2 = 1600; a width below the two gutters would turn
// negative and comes out as 1.
double TimelineLayout::trackWidth(double readerWidth, double zoom) {
    const double width = std::max(readerWidth, 1.0);
    return std::max(1.0, (width - 2 * TimelineConstants::gutter) * zoom);
}

double TimelineLayout::shownTotal(double rangesTotal, double durationSecs, bool trimming) {
    return trimming ? rangesTotal : std::max(durationSecs, rangesTotal);
}

TimelineLayout TimelineLayout::make(const bridge::TimelineDTO& timeline, const std::vector<bridge::PlaylistItem>& playlist,
                                    double zoom, double durationSecs, bool trimming, double readerWidth) {
    return make(timeline, playlist, zoom, durationSecs, trimming, readerWidth, TimelineLayout{});
}

TimelineLayout TimelineLayout::make(const bridge::TimelineDTO& timeline, const std::vector<bridge::PlaylistItem>& playlist,
                                    double zoom, double durationSecs, bool trimming, double readerWidth,
                                    TimelineLayout spare) {
    TimelineLayout layout;
    // Written over the spare's ranges: a trim lays the strip out again on every drag step.
    layout.ranges = std::move(spare.ranges);
    motion::TimelineMath::assignRanges(layout.ranges, timeline);
    layout.tracks = motion::TimelineMath::audioRanges(playlist);
    layout.rangesTotal = motion::TimelineMath::totalDuration(layout.ranges, kFallbackTotalSecs);
    layout.trimming = trimming;
    layout.total = shownTotal(layout.rangesTotal, durationSecs, trimming);
    layout.trackW = trackWidth(readerWidth, zoom);
    return layout;
}

// Exact comparison works because both totals come from shownTotal. With ranges ending at 8 and a
// total of 8, a duration of 6 keeps the layout and 9 does not.
bool TimelineLayout::keepsTotal(double durationSecs, bool trimming) const {
    return trimming == this->trimming && shownTotal(rangesTotal, durationSecs, trimming) == total;
}

// With trackW 1600 and a total of 8, t = 2 lies at 11 + 400 = 411. Times beyond the total are not
// clamped.
double TimelineLayout::xAt(double t) const { return TimelineConstants::gutter + trackW * t / std::max(total, kMinTotalSecs); }

double TimelineLayout::pixelsPerSecond() const { return trackW / std::max(total, kMinTotalSecs); }

}  // namespace corvinelle::views
