/*
 * Paints the insert slot directly, and the floating copy's shadow from a small cache of blurred
 * images keyed by whole-point cell size. The blur runs only for a size not in the cache, so
 * dragging a cell of constant size repeats just an image draw.
 */
#include "app/views/timeline/LaneDecor.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Image.h"

namespace corvinelle::views::LaneDecor {

namespace {

constexpr double kSlotCornerRadius = 3;
constexpr double kShadowSigma = 3;  // a 6-pt shadow radius
constexpr double kShadowOffsetY = 2;
constexpr std::size_t kShadowCacheSize = 8;

// The floating copy's soft shadow for one cell size, blurred once and kept.
const QImage& floatingShadow(QSize size) {
    static std::map<std::pair<int, int>, QImage> cache;
    const auto key = std::pair{size.width(), size.height()};
    if (auto hit = cache.find(key); hit != cache.end()) return hit->second;
    // A ninth size empties the whole cache, so a returned reference is good only until a later
    // call.
    if (cache.size() >= kShadowCacheSize) cache.clear();
    // Three sigmas, here 9 pt on each side, leave room for the blur to fade out.
    const int pad = int(std::ceil(3 * kShadowSigma));
    QImage shape(size, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.35f));
        p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 3, 3);
    }
    const auto blurred = imaging::gaussianBlur(imaging::Image::fromQImage(shape), kShadowSigma);
    // The rectangle starts at minus pad to take in the blur outside the shape: a 100 by 60 cell
    // gives a 118 by 78 image.
    return cache[key] = blurred.rendered({-pad, -pad, size.width() + 2 * pad, size.height() + 2 * pad});
}

}  // namespace

void paintDropSlot(QPainter& painter, QRectF slot, const QColor& accent) {
    slot.setWidth(std::max(slotMinWidth, slot.width()));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = accent;
    fill.setAlphaF(0.14f);
    painter.setBrush(fill);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(slot, kSlotCornerRadius, kSlotCornerRadius);
    QColor edge = accent;
    edge.setAlphaF(0.85f);
    QPen dashed(edge, 2);
    dashed.setDashPattern({2.5, 1.5});  // 5 on, 3 off at width 2
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    // The 2 pt pen is centred on its path, so an inset of 1 pt keeps the dashes inside the filled
    // box.
    painter.drawRoundedRect(slot.adjusted(1, 1, -1, -1), kSlotCornerRadius - 1, kSlotCornerRadius - 1);
    painter.restore();
}

void paintFloatingShadow(QPainter& painter, const QRectF& cell) {
    // Rounding gives nearby fractional sizes one cache entry, and the 1 by 1 floor avoids an empty
    // image.
    const QImage& shadow = floatingShadow(cell.size().toSize().expandedTo(QSize(1, 1)));
    // The pad is recovered from the image: 118 less 100, halved, is 9.
    const int pad = (shadow.width() - int(cell.width())) / 2;
    painter.drawImage(QPointF(cell.left() - pad, cell.top() - pad + kShadowOffsetY), shadow);
}

}  // namespace corvinelle::views::LaneDecor
