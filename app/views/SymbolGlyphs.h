#pragma once

// The few pictograms the views draw, as vector paths of our own (no icon theme, so they look
// the same on every desktop and scale to any size).
//
// Threads: any thread with its own QPainter.

#include <QColor>
#include <QIcon>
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
    SpeakerSlashFill,  // a speaker crossed out: sound off
    SpeakerWave2Fill,  // a speaker with two sound waves
    MusicNote,         // an eighth note
    MinusCircleFill, // a disc (secondary) with a bar across it (primary): a destructive command
};

// Draws `symbol` centred in the largest square inside `rect`. Single-colour symbols use
// `primary` only; PlayCircleFill and MinusCircleFill paint its disc in `secondary` and its triangle in `primary`.
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& rect, const QColor& primary,
                 const QColor& secondary = Qt::transparent);

// An icon of `symbol` in a square of `side` points at `dpr`, the symbol inset by `inset`.
QIcon symbolIcon(Symbol symbol, int side, const QColor& colour, qreal dpr, double inset = 2.0);

// The mark of a destructive menu command, a white bar on a red disc: Qt menus have no
// destructive role, so the icon says it.
QIcon destructiveMenuIcon(qreal dpr);
inline constexpr QRgb destructiveRed = 0xFFE5484D;

}  // namespace corvinelle::views
