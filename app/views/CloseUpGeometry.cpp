#include "app/views/CloseUpGeometry.h"

#include <algorithm>

namespace corvinelle::views::CloseUpGeometry {

namespace {

// False for NaN as well as for small sides.
bool usable(double side) { return side > 1.0; }

}  // namespace

QRectF aspectFitRect(QSizeF image, QSizeF container) {
    const double iw = image.width(), ih = image.height(), cw = container.width(), ch = container.height();
    if (!(usable(iw) && usable(ih) && usable(cw) && usable(ch))) return {0, 0, cw, ch};
    const double s = std::min(cw / iw, ch / ih);
    const double w = iw * s, h = ih * s;
    return {(cw - w) * 0.5, (ch - h) * 0.5, w, h};
}

QPointF focusPoint(const std::optional<std::vector<double>>& focusCenter, const QRectF& picture) {
    double x = 0.5, y = 0.5;
    if (focusCenter) {
        if (!focusCenter->empty()) x = (*focusCenter)[0];
        if (focusCenter->size() >= 2) y = (*focusCenter)[1];
    }
    // std::clamp passes NaN through; a NaN focus falls back to the centre instead.
    x = x == x ? std::clamp(x, 0.0, 1.0) : 0.5;
    y = y == y ? std::clamp(y, 0.0, 1.0) : 0.5;
    return {picture.left() + x * picture.width(), picture.top() + y * picture.height()};
}

std::optional<QPointF> tapPoint(QPointF p, const QRectF& picture) {
    if (!(usable(picture.width()) && usable(picture.height()))) return std::nullopt;
    const QRectF grown = picture.adjusted(-tapSlopPoints, -tapSlopPoints, tapSlopPoints, tapSlopPoints);
    // QRectF::contains counts the right and bottom edges in, as a closed rectangle should.
    if (!grown.contains(p)) return std::nullopt;
    const double x = std::clamp((p.x() - picture.left()) / picture.width(), 0.0, 1.0);
    const double y = std::clamp((p.y() - picture.top()) / picture.height(), 0.0, 1.0);
    return QPointF(x, y);
}

}  // namespace corvinelle::views::CloseUpGeometry
