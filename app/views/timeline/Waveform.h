#pragma once

// A music track's waveform and the trim rails of a selected track's cell. The waveform is drawn
// from the peaks made at import (never computed here): faintly for the whole file and brightly,
// stretched over the full width, for the part the trim keeps.
//
// Threads: the geometry is pure; painting on the thread that owns the painter. WaveformCache is
// main-thread only.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QUuid>

#include <cstddef>
#include <span>
#include <vector>

#include "app/views/timeline/ImageLru.h"

namespace corvinelle::views {

// The two layers of bars for peaks over a W × H box, in the box's coordinates.
struct WaveformBars {
    std::vector<QRectF> whole;  // every peak, faint
    std::vector<QRectF> kept;   // the peaks between the in and out points, stretched over W
    double wholeRadius = 0.0;
    double keptRadius = 0.0;
};

// The in fraction is limited to 0...1, the out fraction raised to at least in + 0.001 and
// limited to 1. Bars are never thinner than 1 pt; bars past W are left for the clip to cut.
WaveformBars waveformBars(std::span<const float> peaks, double inFraction, double outFraction, double width,
                          double height);

// Fills the bars of a box at `origin`: one path per layer, the kept layer over the whole one.
void paintWaveformBars(QPainter& painter, const WaveformBars& bars, QPointF origin, const QColor& accent);

// One trim rail: a rounded bar centred on a cell edge with a white grip capsule in its middle.
struct RailGeometry {
    double width = 0.0;
    double height = 0.0;
    double cornerRadius = 2.0;
    double capsuleWidth = 2.5;
    double capsuleHeight = 0.0;  // max(14, 0.58 × height)
    double railOpacity = 0.0;    // of the accent colour
    double capsuleOpacity = 0.0;  // of white
};
RailGeometry railGeometry(double height, double railWidth, bool emphasized);

// The two rails of a cell, each centred on one of its vertical edges (half of it outside).
void paintRails(QPainter& painter, const QRectF& cell, const RailGeometry& rail, const QColor& accent);

// Rendered waveforms of track cells, kept per item, size, fractions and peak count (the peaks of
// an item never change without their count or id changing). At most `capacity` images, the
// least recently used dropped first. Main thread.
class WaveformCache {
public:
    static constexpr std::size_t capacity = 64;
    // Larger images (a track zoomed across tens of thousands of points) are drawn straight.
    static constexpr double maxPixels = 2'000'000;
    static bool fits(QSizeF size, qreal dpr) { return size.width() * size.height() * dpr * dpr <= maxPixels; }

    // The waveform of `peaks` over `size` (points) at `dpr`, drawn on a miss.
    const QImage& image(const QUuid& id, QSizeF size, qreal dpr, double inFraction, double outFraction,
                        std::span<const float> peaks, const QColor& accent);
    std::size_t size() const { return images_.size(); }
    void clear() { images_.clear(); }

private:
    struct Key {
        QUuid id;
        int width = 0;
        int height = 0;
        double inFraction = 0.0;
        double outFraction = 0.0;
        std::size_t peakCount = 0;
        QRgb accent = 0;
        bool operator==(const Key&) const = default;
    };
    ImageLru<Key> images_{capacity};
};

}  // namespace corvinelle::views
