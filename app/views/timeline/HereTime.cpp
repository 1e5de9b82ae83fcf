/*
 * Picks the time a menu edit acts on and keeps it where an edit can apply. stampTime turns a press
 * into a time by way of the cell under it; hereTime later chooses between that stamp, the playhead
 * and a fixed fraction, and passes the choice through nudge. The two edit tests, isStartable and
 * isEndable, decide whether nudge has to move it.
 */
#include "app/views/timeline/HereTime.h"

#include <algorithm>
#include <cmath>

#include "app/motion/Clamp.h"

namespace corvinelle::views {

namespace {

constexpr double kSpanFloorSecs = 0.001;
constexpr double kStampSlackSecs = 0.0001;
constexpr double kPlayheadInsetSecs = 0.05;
constexpr double kFallbackFraction = 0.35;
constexpr double kShortSideSecs = 0.02;    // the least an edit leaves on the short side
constexpr double kLengthSlackSecs = 0.000001;
constexpr double kMarginFloorSecs = 0.2;
constexpr double kMarginFraction = 0.45;
constexpr double kNudgeSlackSecs = 0.04;
constexpr double kStampMinWidth = 1.0;

bool near(double v, double lo, double hi, double slack) { return lo <= v + slack && v - slack <= hi; }

}  // namespace

double hereTime(double lower, double upper, double minInterior, std::optional<double> stamp, double playhead) {
    const double lo = lower;
    const double hi = std::max(lo + kSpanFloorSecs, upper);
    const double span = hi - lo;
    double t = lo + kFallbackFraction * span;
    if (stamp && near(*stamp, lo, hi, kStampSlackSecs)) {
        t = motion::clamped(*stamp, lo, hi);
    } else if (near(playhead, lo, hi, kStampSlackSecs) && playhead - lo >= kPlayheadInsetSecs &&
               hi - playhead >= kPlayheadInsetSecs) {
        t = motion::clamped(playhead, lo, hi);
    }
    return nudge(t, lo, hi, minInterior);
}

double nudge(double t, double lo, double hi, double minInterior) {
    const double span = hi - lo;
    // The margin shrinks with the span: 10 s with a minimum of 0.75 s keeps 0.75 s, while 1 s
    // keeps only 0.45 s.
    const double margin = std::min(minInterior, std::max(kMarginFloorSecs, kMarginFraction * span));
    if (span <= margin + kNudgeSlackSecs) return motion::clamped(t, lo, hi);
    const double off = motion::clamped(t - lo, 0.0, span);
    if (isStartable(off, span, margin) || isEndable(off, span, margin)) return lo + off;
    // Here a is the nearest offset for a start edit and b the nearest for an end edit. In a 1 s
    // span with margin 0.45, offset 0.01 gives a = 0.02 and b = 0.45, so 0.02 wins; offset 0.99
    // gives 0.55 and 0.98, so 0.98 wins.
    const double a = std::min(std::max(kShortSideSecs, off), std::max(kShortSideSecs, span - margin));
    const double b = std::max(margin, std::min(off, span - kShortSideSecs));
    return lo + (std::abs(a - off) <= std::abs(b - off) ? a : b);
}

std::optional<double> stampTime(const std::vector<CellFrame>& cells, QPointF point) {
    const CellFrame* chosen = nullptr;
    QRectF chosenRect;
    for (const CellFrame& cell : cells) {
        const QRectF r = cell.rect.normalized();
        // Right and bottom edges are excluded, so a point on the border of two touching cells
        // belongs to one of them.
        const bool inside =
            r.left() <= point.x() && point.x() < r.right() && r.top() <= point.y() && point.y() < r.bottom();
        if (inside && (!chosen || r.width() <= chosenRect.width())) {
            chosen = &cell;
            chosenRect = r;
        }
    }
    // The width is tested after the choice: a sliver that wins as narrowest gives no time, even
    // with a wider cell beneath it.
    if (!chosen || !(chosenRect.width() > kStampMinWidth)) return std::nullopt;
    const double f = motion::clamped((point.x() - chosenRect.left()) / chosenRect.width(), 0.0, 1.0);
    const double span = std::max(kSpanFloorSecs, chosen->timeEnd - chosen->timeStart);
    return chosen->timeStart + f * span;
}

bool isStartable(double off, double len, double m) {
    // The slack keeps rounding in the subtraction from rejecting an offset that lies exactly on
    // the margin.
    return off >= kShortSideSecs && len - off >= m - kLengthSlackSecs;
}

bool isEndable(double off, double len, double m) {
    return off >= m - kLengthSlackSecs && len - off >= kShortSideSecs;
}

}  // namespace corvinelle::views
