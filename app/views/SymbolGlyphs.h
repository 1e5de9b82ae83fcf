#pragma once

// The few pictograms the views draw, as vector paths of our own (no icon theme, so they look
// the same on every desktop and scale to any size).
//
// Threads: any thread with its own QPainter.

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace corvinelle::views {

enum class Symbol {
    PlayFill,        // a right-pointing triangle
    PauseFill,       // two upright bars
    PlayCircleFill,  // a disc (secondary) with a triangle cut into it (primary)
    Photo,           // a framed landscape with a sun
    Video,           // a camera body with its lens hood
    TimelineSelection,     // three staggered bars under a bracket: a stretch of a timeline
    MinusMagnifyingGlass,  // a lens with a minus in it
    PlusMagnifyingGlass,   // a lens with a plus in it
    SpeakerWave2Fill,      // a speaker with two sound waves
    SpeakerSlashFill,      // a speaker struck through
};

// Draws `symbol` centred in the largest square inside `rect`. Single-colour symbols use
// `primary` only; PlayCircleFill paints its disc in `secondary` and its triangle in `primary`.
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& rect, const QColor& primary,
                 const QColor& secondary = Qt::transparent);

}  // namespace corvinelle::views
