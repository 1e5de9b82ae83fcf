#pragma once

// The painters of the library grid: a cell (the title card, a photo, or a video with its play
// badge and mute button) and the dashed marker where a dragged cell would land. They fill any
// rectangle they are given; the grid places them. No widget per cell: a library may hold a
// thousand items.
//
// Threads: main thread (the play badge's picture table lives there).

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <QString>

#include <string>

#include "app/looks/TitleSlideSettings.h"

namespace corvinelle::views {

namespace LibraryThumbnailCell {

enum class Kind {
    Title,
    Photo,  // also a file whose kind is not known yet: no video layer until it is
    Video,
};

// What the model says about the title card, read once per paint of the grid.
struct TitleState {
    QString text;
    bool rtl = false;
    looks::TitleSlideSettings settings;
};

struct CellState {
    Kind kind = Kind::Photo;
    bool selected = false;
    bool muted = false;
    QImage thumbnail;                  // null while it loads
    const TitleState* title = nullptr;  // for Kind::Title
};

inline constexpr double cornerRadius = 6.0;
inline constexpr double thumbnailMaxDimension = 256.0;
inline constexpr double placeholderOpacity = 0.2;
inline constexpr double videoDimOpacity = 0.22;
inline constexpr double playBadgeDiameter = 22.0;
inline constexpr double muteGlyphSize = 10.0;
inline constexpr double muteGlyphPadding = 4.0;
inline constexpr double muteButtonInset = 4.0;  // from the top and right edges
inline constexpr double muteDiscOpacity = 0.55;
inline constexpr double selectedBorderWidth = 2.5;
inline constexpr double borderWidth = 0.5;
inline constexpr double borderOpacity = 0.12;

// Paints a cell into `rect`. The selection border takes the palette's Highlight (the window's
// accent), the faint one its WindowText.
void paint(QPainter& painter, const QRectF& rect, const CellState& state, const QPalette& palette = QPalette());

// The mute button's disc in a video cell at `cell`.
QRectF muteButtonRect(const QRectF& cell);
QString muteTooltip(bool muted);
// "Title" for the title card, else the file name with its extension.
QString cellTooltip(const std::string& path);

}  // namespace LibraryThumbnailCell

namespace LibraryDropSlot {

inline constexpr double fillOpacity = 0.14;
inline constexpr double strokeOpacity = 0.85;
inline constexpr double strokeWidth = 2.0;
inline constexpr double dashLength = 5.0;
inline constexpr double gapLength = 3.0;

// The insert marker: an accent tint with a dashed accent line just inside its edge.
void paint(QPainter& painter, const QRectF& rect, const QColor& accent);

}  // namespace LibraryDropSlot

}  // namespace corvinelle::views
