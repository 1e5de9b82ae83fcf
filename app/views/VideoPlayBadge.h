#pragma once

// The round play symbol that marks a thumbnail as a video. Cells paint it over their picture;
// it is no widget, so it takes no clicks and has no accessible object.
//
// Threads: main thread (the pictures are cached in a main-thread table).

#include <QImage>
#include <QPainter>
#include <QPointF>

namespace corvinelle::views {

struct VideoPlayBadge {
    static constexpr double defaultDiameter = 18.0;
    static constexpr double discOpacity = 0.55;
    static constexpr double shadowOpacity = 0.4;
    // The shadow keeps its size in points whatever the diameter.
    static constexpr double shadowBlurPoints = 1.5;
    static constexpr double shadowOffsetYPoints = 0.5;  // downwards
    static constexpr int maxCachedPictures = 16;

    // The badge of `diameter` points at `dpr` device pixels per point, its shadow included:
    // the disc's centre is the picture's centre (the raster has margin() device pixels on
    // every side). Cached per diameter and ratio; the table is emptied when full.
    static const QImage& picture(double diameter, double dpr);
    static int margin(double dpr);
};

// Draws the badge centred on `centre`.
void paintVideoPlayBadge(QPainter& painter, QPointF centre, double diameter = VideoPlayBadge::defaultDiameter);

}  // namespace corvinelle::views
