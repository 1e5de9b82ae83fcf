#pragma once

// One placed music track's cell in the music lane: a tinted body with the track's waveform, its
// name and usable length, a border when selected and the trim rails when the lane asks. The
// cell holds no state and takes no input; the lane places it and handles the pointer.
//
// Threads: main thread (text layout reads the application font; the caches are unguarded).

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QUuid>

#include "app/bridge/PlaylistItem.h"
#include "app/views/timeline/ImageLru.h"
#include "app/views/timeline/Waveform.h"

namespace corvinelle::views::AudioTrackCellPainter {

inline constexpr double contentInset = 4;  // of the waveform and the title, left and right

// Rails of 4 pt or a fifth of a narrow cell; 7 to 10 pt once it is wider than 20 pt.
double edgeRailWidth(double width);
// The in and out points as fractions of the whole file, within 0...1.
double inFraction(const bridge::PlaylistItem& item);
double outFraction(const bridge::PlaylistItem& item);
// "name · 1:23"; the tooltip adds the trim hint when the cell is selected.
QString title(const bridge::PlaylistItem& item);
QString toolTip(const bridge::PlaylistItem& item, bool isSelected);
// The title cut in the middle to fit a cell `width` wide, one line.
QString elidedTitle(const bridge::PlaylistItem& item, double width);

struct CellLook {
    bool isSelected = false;
    bool showTrimGrips = false;
    QColor accent;
    QColor text;  // the primary text colour
};

// The cells' bodies (tint, waveform, title and border), kept per item, look and size, and the
// waveforms under them, kept apart so a selection change redraws no waveform.
class Cache {
public:
    static constexpr std::size_t capacity = 64;
    WaveformCache waveforms;

    const QImage& body(const bridge::PlaylistItem& item, QSizeF size, qreal dpr, const CellLook& look);
    std::size_t bodies() const { return bodies_.size(); }
    void clear();

private:
    struct Key {
        QUuid id;
        int width = 0;
        int height = 0;
        bool isSelected = false;
        QString title;
        double inFraction = 0.0;
        double outFraction = 0.0;
        std::size_t peakCount = 0;
        QRgb accent = 0;
        QRgb text = 0;
        bool operator==(const Key&) const = default;
    };
    ImageLru<Key> bodies_{capacity};
};

// Draws the cell at `cell` (its height is the lane's). A cell 0 pt wide draws nothing.
void paint(QPainter& painter, const QRectF& cell, const bridge::PlaylistItem& item, const CellLook& look, Cache& cache);

}  // namespace corvinelle::views::AudioTrackCellPainter
