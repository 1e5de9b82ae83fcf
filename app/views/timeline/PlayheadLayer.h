#pragma once

// The playhead and the three ways through time with the pointer: a drag on the ruler, a drag of
// the playhead's grip, and hovering while paused, which previews the frame under the pointer
// without moving the playhead. Every time goes to the playback controller; nothing here changes
// the project.
//
// Threads: main thread.

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include "app/views/timeline/TimelineCanvas.h"

namespace corvinelle::views {

class PlayheadLayer {
public:
    explicit PlayheadLayer(TimelineCanvas& canvas);
    ~PlayheadLayer();

    // The playhead's x in the content at `playhead` seconds: placed on the axis, rounded to a
    // whole point (halves away from zero).
    static double playheadX(const TimelineLayout& layout, double playhead);
    // The grip's box and the 22-pt column the playhead covers at x.
    static QRectF gripRect(double x);
    static QRect column(double x, int height);

    // Draws the line and the grip at x.
    static void paint(QPainter& painter, double x, const QColor& accent);

    // A pointer move with no button held (an active hover phase) and the pointer leaving the
    // content (the ended phase).
    void hover(QPointF at);
    void hoverEnded();

    CanvasPointerTaker& gripTaker();
    CanvasPointerTaker& rulerTaker();

    // A playhead drag of any gesture: the first change begins the scrub (once), the end ends it.
    void beginScrubIfNeeded();
    void endScrub();
    void setHover(std::optional<double> t);

private:
    class Grip;
    class Ruler;

    TimelineCanvas& canvas_;
    std::unique_ptr<Grip> grip_;
    std::unique_ptr<Ruler> ruler_;
};

}  // namespace corvinelle::views
