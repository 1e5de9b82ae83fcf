#pragma once

// The time at which "Set Start Here" and "Set End Here" act on a cell spanning lower...upper:
// the time under the pointer at the right click, else the playhead when it lies well inside the
// span, else a fixed point of the span; then moved inward when it sits so close to an end that
// neither edit could apply, unless the span is too short for that.
//
// Threads: pure functions of values; any thread may call.

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace corvinelle::views {

// A drawn cell and the timeline span its rectangle covers, left edge to right edge.
struct CellFrame {
    QRectF rect;
    double timeStart = 0.0;
    double timeEnd = 0.0;
};

inline constexpr double kDefaultMinInteriorSecs = 0.75;

// The Here time for the span lower...upper (an upper bound not above the lower one widens to
// lower + 0.001). `stamp` is the time under the right click, if any; it counts when it lies within
// 0.0001 s of the span. The playhead counts when it lies at least 0.05 s inside both ends.
// Otherwise the time is 35 % into the span. The result is nudged with `minInterior`.
double hereTime(double lower, double upper, double minInterior, std::optional<double> stamp, double playhead);

// t within lo...hi, moved to the nearest offset where a start or an end edit could apply (a tie
// goes to the start side). A span not longer than its margin + 0.04 s is only clamped.
double nudge(double t, double lo, double hi, double minInterior);

// The time under `point` of the narrowest cell containing it (a later cell wins a tie), used only
// when that cell is wider than 1 pt: its span (at least 0.001 s) at the point's fraction of the
// width. None when no cell is usable.
std::optional<double> stampTime(const std::vector<CellFrame>& cells, QPointF point);

// Whether a start (or end) edit at offset `off` into a span `len` s long keeps at least 0.02 s
// before it (after it) and at least `m` after it (before it).
bool isStartable(double off, double len, double m);
bool isEndable(double off, double len, double m);

}  // namespace corvinelle::views
