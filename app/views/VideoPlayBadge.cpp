/*
 * Draws the play badge from ready-made pictures, so that many thumbnails do not each repeat the
 * blur. paintVideoPlayBadge() takes the pixel ratio from the painter's device, gets the picture
 * for that ratio and diameter, and centres it on the requested point. A picture not yet in the
 * table is composed from a blurred black shadow with the symbol on top.
 */
#include "app/views/VideoPlayBadge.h"

#include <QHash>
#include <QPaintDevice>

#include <cmath>
#include <utility>

#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Image.h"
#include "app/views/SymbolGlyphs.h"

namespace corvinelle::views {

namespace {

// All sizes here are device pixels. For 18 points at a ratio of 2 the disc is 36 wide and the
// margin 11, so the raster is 36 + 22 = 58 wide, its centre is 29 and the disc runs from 11 to 47.
QImage composeBadge(double diameter, double dpr) {
    const int margin = VideoPlayBadge::margin(dpr);
    const double sidePx = diameter * dpr;
    const int raster = static_cast<int>(std::ceil(sidePx)) + 2 * margin;
    const double centre = raster / 2.0;

    const QRectF disc(centre - sidePx / 2, centre - sidePx / 2, sidePx, sidePx);
    QColor discColour(Qt::black);
    discColour.setAlphaF(VideoPlayBadge::discOpacity);
    QImage symbol(raster, raster, QImage::Format_ARGB32_Premultiplied);
    symbol.fill(Qt::transparent);
    {
        QPainter p(&symbol);
        paintSymbol(p, Symbol::PlayCircleFill, disc, Qt::white, discColour);
    }

    // The shadow follows the symbol's coverage (fainter under the translucent disc). It is drawn
    // already lowered: an image drawn at a fractional offset would snap to whole pixels.
    QImage coverage(raster, raster, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter p(&coverage);
        paintSymbol(p, Symbol::PlayCircleFill, disc.translated(0, VideoPlayBadge::shadowOffsetYPoints * dpr), Qt::white,
                    discColour);
        // SourceIn keeps the alpha already painted and replaces its colour, turning the white and
        // black symbol into an even black at 102 of 255, scaled by the coverage.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(coverage.rect(), QColor(0, 0, 0, static_cast<int>(std::lround(255 * VideoPlayBadge::shadowOpacity))));
    }
    const imaging::Image blurred =
        imaging::gaussianBlur(imaging::Image::fromQImage(coverage), VideoPlayBadge::shadowBlurPoints * dpr);
    // The blur may return a larger image, grown equally on both sides; drawing it back by half the
    // growth keeps the shadow under the symbol.
    const int grown = (blurred.width() - coverage.width()) / 2;

    QImage badge(raster, raster, QImage::Format_ARGB32_Premultiplied);
    badge.fill(Qt::transparent);
    {
        QPainter p(&badge);
        p.drawImage(QPoint(-grown, -grown), blurred.toQImage());
        p.drawImage(QPoint(0, 0), symbol);
    }
    // Set only after painting, because the drawing above counts in raster pixels and a ratio set
    // earlier would scale it.
    badge.setDevicePixelRatio(dpr);
    return badge;
}

}  // namespace

int VideoPlayBadge::margin(double dpr) {
    // Three sigmas of blur beyond the offset, in device pixels.
    return static_cast<int>(std::ceil((3.0 * shadowBlurPoints + shadowOffsetYPoints) * dpr)) + 1;
}

// The reference points into the table, and a later call may clear or rearrange that table. Use it
// at once, or copy the QImage.
const QImage& VideoPlayBadge::picture(double diameter, double dpr) {
    static QHash<std::pair<double, double>, QImage> cache;
    const auto key = std::make_pair(diameter, dpr);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    if (cache.size() >= maxCachedPictures) cache.clear();
    return *cache.insert(key, composeBadge(diameter, dpr));
}

void paintVideoPlayBadge(QPainter& painter, QPointF centre, double diameter) {
    // Written as a negation so that NaN is refused along with zero and negative diameters.
    if (!(diameter > 0) || !std::isfinite(diameter)) return;
    const QPaintDevice* device = painter.device();
    const double dpr = device ? device->devicePixelRatioF() : 1.0;
    const QImage& badge = VideoPlayBadge::picture(diameter, dpr);
    // The picture's width is in device pixels, so it is divided by the ratio first: 58 at a ratio
    // of 2 is 29 points, half of it 14.5.
    const double half = badge.width() / dpr / 2.0;
    QPointF topLeft = centre - QPointF(half, half);
    // Whole device pixels under a plain transform: a fractional position would resample.
    const QTransform& t = painter.deviceTransform();
    if (t.type() <= QTransform::TxTranslate) {
        const QPointF device = t.map(topLeft);
        topLeft = t.inverted().map(QPointF(std::round(device.x()), std::round(device.y())));
    }
    painter.drawImage(topLeft, badge);
}

}  // namespace corvinelle::views
