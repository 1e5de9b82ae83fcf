#pragma once

#include <QString>

#include <ostream>

// Lets GoogleTest show QString values as text in failure messages instead of raw UTF-16 units.
// Found by argument-dependent lookup, so it lives in QString's (global) namespace.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

#include <QPointF>
#include <QRectF>

// Points and rectangles as their coordinates.
inline void PrintTo(const QPointF& p, std::ostream* os) { *os << '(' << p.x() << ", " << p.y() << ')'; }
inline void PrintTo(const QRectF& r, std::ostream* os) {
    *os << '(' << r.x() << ", " << r.y() << ' ' << r.width() << 'x' << r.height() << ')';
}
