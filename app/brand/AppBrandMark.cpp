#include "app/brand/AppBrandMark.h"

#include <QPainterPath>
#include <QPaintEvent>

#include <cmath>
#include <map>
#include <utility>

#include "app/brand/CorvinelleBrand.h"
#include "app/platform/imaging/Filters.h"

namespace corvinelle::brand {

namespace {

// Marks appear at a handful of sizes; more entries than this mean something repaints at
// ever-changing sizes, and starting over is cheaper than tracking use.
constexpr std::size_t kMaxCachedMarks = 32;

QPainterPath roundedSquare(const QRectF& square) {
    QPainterPath path;
    const double r = AppBrandMark::cornerRadius(square.width());
    path.addRoundedRect(square, r, r);
    return path;
}

QRectF squareOf(const QRectF& rect) {
    const double side = std::min(rect.width(), rect.height());
    return {rect.topLeft(), QSizeF(side, side)};
}

// The composed picture per (size, dpr); a null image records that no icon was found, so the
// search is not repeated on every repaint.
std::map<std::pair<double, double>, QImage>& markCache() {
    static std::map<std::pair<double, double>, QImage> cache;
    return cache;
}

}  // namespace

AppBrandMark::AppBrandMark(double size, QWidget* parent) : QWidget(parent), size_(size) {
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

int AppBrandMark::shadowMargin(double dpr) {
    // Three sigmas of blur beyond the offset shadow, in device pixels.
    return static_cast<int>(std::ceil((3.0 * shadowBlurPoints + shadowOffsetYPoints) * dpr)) + 1;
}

QImage AppBrandMark::composeIcon(const QImage& icon, double size, double dpr) {
    if (icon.isNull() || !(size > 0.0) || !(dpr > 0.0)) return {};
    const int margin = shadowMargin(dpr);
    const double sidePx = size * dpr;
    const int rasterSide = static_cast<int>(std::ceil(sidePx)) + 2 * margin;

    // The picture, aspect-fitted and clipped to the rounded square.
    QImage picture(rasterSide, rasterSide, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF square(margin, margin, sidePx, sidePx);
        p.setClipPath(roundedSquare(square));
        const QSizeF fitted = QSizeF(icon.size()).scaled(square.size(), Qt::KeepAspectRatio);
        const QRectF target(square.center().x() - fitted.width() / 2, square.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        p.drawImage(target, icon);
    }

    // The shadow: the picture's coverage in black, blurred, beneath it and a little lower.
    QImage coverage = picture;
    {
        QPainter p(&coverage);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(coverage.rect(), QColor(0, 0, 0, static_cast<int>(std::lround(255 * shadowOpacity))));
    }
    const imaging::Image blurred = imaging::gaussianBlur(imaging::Image::fromQImage(coverage), shadowBlurPoints * dpr);
    // The blur grew the raster by the same amount on every side; its top-left sits that far out.
    const int grown = (blurred.width() - coverage.width()) / 2;

    QImage result(rasterSide, rasterSide, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter p(&result);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QPointF(-grown, -grown + shadowOffsetYPoints * dpr), blurred.toQImage());
        p.drawImage(QPointF(0, 0), picture);
    }
    result.setDevicePixelRatio(dpr);
    return result;
}

void AppBrandMark::paintTile(QPainter& painter, const QRectF& rect) {
    const QRectF square = squareOf(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedSquare(square), CorvinelleBrand::surface());
    // A 1-pt line along the inside of the border: its centre runs half a line in from the edge.
    QColor outline = CorvinelleBrand::sand();
    outline.setAlphaF(outlineOpacity);
    painter.setPen(QPen(outline, outlineWidthPoints));
    painter.setBrush(Qt::NoBrush);
    const double inset = outlineWidthPoints / 2;
    const QRectF inner = square.adjusted(inset, inset, -inset, -inset);
    const double r = std::max(0.0, cornerRadius(square.width()) - inset);
    painter.drawRoundedRect(inner, r, r);
    painter.restore();
}

namespace {

void drawComposed(QPainter& painter, const QRectF& square, const QImage& composed, double dpr) {
    const double margin = AppBrandMark::shadowMargin(dpr) / dpr;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(square.topLeft() - QPointF(margin, margin), composed);
    painter.restore();
}

double devicePixelRatioOf(const QPainter& painter) {
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

}  // namespace

void AppBrandMark::paint(QPainter& painter, const QRectF& rect) {
    const QRectF square = squareOf(rect);
    if (square.isEmpty()) return;
    const double dpr = devicePixelRatioOf(painter);

    auto& cache = markCache();
    const auto key = std::make_pair(square.width(), dpr);
    auto found = cache.find(key);
    if (found == cache.end()) {
        if (cache.size() >= kMaxCachedMarks) cache.clear();
        const QPixmap icon = CorvinelleBrand::applicationIconImage();
        found = cache.emplace(key, composeIcon(icon.toImage(), square.width(), dpr)).first;
    }
    if (found->second.isNull()) {
        paintTile(painter, square);
    } else {
        drawComposed(painter, square, found->second, dpr);
    }
}

void AppBrandMark::paint(QPainter& painter, const QRectF& rect, const QImage& icon) {
    const QRectF square = squareOf(rect);
    if (square.isEmpty()) return;
    if (icon.isNull()) {
        paintTile(painter, square);
        return;
    }
    const double dpr = devicePixelRatioOf(painter);
    drawComposed(painter, square, composeIcon(icon, square.width(), dpr), dpr);
}

void AppBrandMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(0, 0, size_, size_));
}

}  // namespace corvinelle::brand
