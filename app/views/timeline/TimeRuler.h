#pragma once

// The time ruler over the lanes: a step that keeps labelled ticks apart, the ticks inside a
// stretch of the ruler, and their drawing. Positions are points from the ruler's leading edge
// (time 0); the ruler is the time track's width wide.
//
// Threads: niceStep and rulerTicks are pure; paintRuler on the thread that owns the painter.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <vector>

namespace corvinelle::views {

struct RulerTick {
    double x = 0.0;
    bool major = false;
    QString label;  // major ticks only

    bool operator==(const RulerTick&) const = default;
};

// Seconds between ticks at `pixelsPerSecond`: the first of 0.5, 1, 2, 5, 10, 15, 30, 60, 120 and
// 300 s that leaves at least 56 pt between ticks, else 300.
double niceStep(double pixelsPerSecond);

// The ticks of a ruler `width` wide spanning `total` seconds whose marks or labels reach into
// fromX...toX. Every fifth tick (and time 0) is major. Where the 300-s cap packs several ticks
// into one point, each point column gets one tick (major when any of its ticks is), so the list
// never grows past the stretch's width however long the document is.
std::vector<RulerTick> rulerTicks(double total, double width, double fromX, double toX);

// Draws the ruler into `ruler` (its rectangle in the painter's coordinates), only what reaches
// into `dirty`.
void paintRuler(QPainter& painter, const QRectF& ruler, double total, const QRectF& dirty, const QColor& background,
                const QColor& secondary);

}  // namespace corvinelle::views
