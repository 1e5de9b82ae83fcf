#pragma once

// Where a picture sits in an inspection view, where its focus ring goes and which point of the
// picture a click names. Pure functions, points in the view's own coordinates (y downwards).

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace corvinelle::views::CloseUpGeometry {

// How far outside the picture a click still counts, in points (it clamps to the edge).
constexpr double tapSlopPoints = 0.5;

// The image scaled to touch the container on one axis and centred on the other; the whole
// container when a side of either is 1 or less (or not a number).
QRectF aspectFitRect(QSizeF image, QSizeF container);

// The focus centre (x then y, fractions from the top-left; a missing value is 0.5, each
// clamped to 0…1) placed in `picture`.
QPointF focusPoint(const std::optional<std::vector<double>>& focusCenter, const QRectF& picture);

// The normalised point of a click at `p` on `picture`, clamped to 0…1; none when the picture
// is 1 point or less on a side, or when `p` lies more than tapSlopPoints outside it.
std::optional<QPointF> tapPoint(QPointF p, const QRectF& picture);

}  // namespace corvinelle::views::CloseUpGeometry
