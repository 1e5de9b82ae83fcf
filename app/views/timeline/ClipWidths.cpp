/*
 * Shares the lane's width among clips by time, then maps a position back to a clip and a clip to
 * its seek time. Widths run parallel to the ranges, with 0 for a deck's collapsed followers, so an
 * index means the same clip throughout. Hit testing must get the same widths and gap that the
 * cells were laid out with.
 */
#include "app/views/timeline/ClipWidths.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "app/motion/Clamp.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/TimelineMath.h"

namespace corvinelle::views {

namespace {

constexpr double kShareFloorSecs = 0.001;
constexpr double kTotalFloorSecs = 0.001;
constexpr double kAvailableFloor = 1.0;
constexpr double kMinCellWidth = 40.0;
constexpr double kFitTolerance = 0.5;
constexpr double kDrawnWidth = 1.0;  // narrower cells are not drawn

// max(floor, v); a NaN v gives the floor.
double atLeast(double v, double floor) { return v > floor ? v : floor; }

double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

}  // namespace

std::vector<double> clipWidths(const std::vector<motion::ClipRange>& ranges, double total, double width,
                               double gap, bool enforceMinWidth) {
    if (ranges.empty()) return {};
    const auto drawable = std::count_if(ranges.begin(), ranges.end(),
                                        [](const motion::ClipRange& r) { return !isCollapsedDeckFollower(r.clip); });
    // Only gaps between drawable cells are taken off: 4 such cells with a gap of 2 in a width of
    // 300 leave 294.
    const double available =
        atLeast(width - static_cast<double>(std::max<std::int64_t>(drawable - 1, 0)) * gap, kAvailableFloor);
    const double safeTotal = atLeast(total, kTotalFloorSecs);

    std::vector<double> widths(ranges.size(), 0.0);
    double previousEnd = 0.0;  // a follower's end still bounds the next clip's share
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (!isCollapsedDeckFollower(ranges[i].clip)) {
            // Measured from the previous end, not the clip's own start. With ends at 4 and 10, a
            // total of 10 and 200 available, the cells get 80 and 120.
            const double share = atLeast(ranges[i].end - previousEnd, kShareFloorSecs);
            widths[i] = available * (share / safeTotal);
        }
        previousEnd = ranges[i].end;
    }

    if (enforceMinWidth) {
        // All or nothing: raising only the cells that fit would squeeze the rest unevenly.
        std::vector<double> raised(ranges.size(), 0.0);
        for (std::size_t i = 0; i < ranges.size(); ++i)
            if (!isCollapsedDeckFollower(ranges[i].clip)) raised[i] = std::max(kMinCellWidth, widths[i]);
        // Widths of 10 and 90 in 100 would rise to 130, so they stay as they are.
        if (sum(raised) <= available + kFitTolerance) widths = std::move(raised);
    }

    const double drawnSum = sum(widths);
    if (drawnSum > 0.0) {
        const auto last = std::find_if(widths.rbegin(), widths.rend(), [](double w) { return w >= kDrawnWidth; });
        // The last drawn cell absorbs the difference, whether spare or excess, but stays wide
        // enough to be drawn.
        if (last != widths.rend()) *last = atLeast(*last + (available - drawnSum), kDrawnWidth);
    }
    return widths;
}

bool isCollapsedDeckFollower(const bridge::ClipDTO& clip) {
    return motion::deck::isDeckClip(clip) && clip.deckStackIndex > 0;
}

std::optional<std::size_t> clipIndex(double x, const std::vector<double>& widths, double gap) {
    double cursor = 0.0;
    std::optional<std::size_t> lastDrawn;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const double w = widths[i];
        // Written as a negation so that a NaN width is skipped as well.
        if (!(w >= kDrawnWidth)) continue;
        const double next = cursor + w + gap;
        // A gap belongs to the cell before it: with two cells of 50 and a gap of 2, x 51 picks the
        // first and 52 the second.
        if (cursor <= x && x < next) return i;
        lastDrawn = i;
        cursor = next;
    }
    // With no cell drawn there is nothing to pick; the click falls through to a seek.
    return x >= 0.0 ? lastDrawn : std::nullopt;
}

double exclusiveSeekTime(std::size_t index, const std::vector<motion::ClipRange>& ranges, double total) {
    if (index >= ranges.size()) return 0.0;
    const double start = motion::TimelineMath::slideStart(static_cast<std::int64_t>(index), ranges);
    return motion::clamped(start, 0.0, atLeast(total, kTotalFloorSecs));
}

}  // namespace corvinelle::views
