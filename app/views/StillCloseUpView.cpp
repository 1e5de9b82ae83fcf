/*
 * The owner passes in a path and a focus centre; the picture comes from the image cache at once or
 * through a background fetch, and its change signal repaints the view. Painting fits the picture
 * and draws the ring over it. Mouse input runs the other way: a press is remembered, and a release
 * close to it is turned into a picture position and emitted, leaving the stored centre as it was.
 */
#include "app/views/StillCloseUpView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

#include "app/intake/ImageCache.h"
#include "app/views/CloseUpGeometry.h"

namespace corvinelle::views {

StillCloseUpView::StillCloseUpView(QWidget* parent) : QWidget(parent) {
    connect(&picture_, &CloseUpPicture::imageChanged, this, qOverload<>(&QWidget::update));
}

void StillCloseUpView::setInputs(const QString& assetPath, std::optional<std::vector<double>> focusCenter) {
    focusCenter_ = std::move(focusCenter);
    update();
    // The same path is left alone while it loads or once it has a picture. If a load ended without
    // one, the next call tries again.
    if (assetPath == assetPath_ && (picture_.isLoading() || !picture_.image().isNull())) return;
    assetPath_ = assetPath;
    // Cached full images show at once; anything else is decoded off the main thread.
    const QImage cached = intake::ImageCache::shared().cachedThumbnail(assetPath, intake::ImageCache::fullMaxDimension);
    if (!cached.isNull()) {
        picture_.show(cached);
        return;
    }
    // The path is captured by value because the fetch can outlive this call.
    picture_.fetch([path = assetPath]() -> std::optional<QImage> { return intake::ImageCache::shared().image(path); });
}

std::optional<QRectF> StillCloseUpView::pictureRect() const {
    const QImage& image = picture_.image();
    if (image.isNull()) return std::nullopt;
    // Dividing by the pixel ratio turns pixels into points: 4000 pixels at ratio 2 count as 2000.
    return CloseUpGeometry::aspectFitRect(QSizeF(image.size()) / image.devicePixelRatio(), QSizeF(size()));
}

void StillCloseUpView::paintFocusRing(QPainter& painter, QPointF centre) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Strokes lie inside the circles' edges: the pen runs half its width in from the rim.
    QColor ring(Qt::black);
    ring.setAlphaF(ringOpacity);
    painter.setPen(QPen(ring, ringStroke));
    // (26 - 3) / 2 = 11.5, so the 3-point pen covers radii 10 to 13 and the ring stays 26 across.
    const double ringRadius = (ringDiameter - ringStroke) / 2;
    painter.drawEllipse(centre, ringRadius, ringRadius);

    QColor fill(Qt::white);
    fill.setAlphaF(discFillOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(centre, discDiameter / 2, discDiameter / 2);
    QColor rim(Qt::white);
    rim.setAlphaF(discStrokeOpacity);
    painter.setPen(QPen(rim, discStroke));
    painter.setBrush(Qt::NoBrush);
    // (22 - 1.5) / 2 = 10.25, so the rim covers 9.5 to 11 and overlaps the dark ring's inner edge
    // by one point; drawn last, it stays bright there.
    const double rimRadius = (discDiameter - discStroke) / 2;
    painter.drawEllipse(centre, rimRadius, rimRadius);
    painter.restore();
}

void StillCloseUpView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto fit = CloseUpPicture::paint(p, QRectF(rect()), picture_.image(), Symbol::Photo);
    if (fit) paintFocusRing(p, CloseUpGeometry::focusPoint(focusCenter_, *fit));
}

void StillCloseUpView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->position();
    event->accept();
}

void StillCloseUpView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !pressedAt_) return;
    // The exchange clears the stored press before any early return, so one press yields at most
    // one tap.
    const QPointF pressed = *std::exchange(pressedAt_, std::nullopt);
    // A press that travelled is a drag, not a click.
    if ((event->position() - pressed).manhattanLength() >= QApplication::startDragDistance()) return;
    const auto fit = pictureRect();
    if (!fit) return;
    if (const auto point = CloseUpGeometry::tapPoint(event->position(), *fit)) emit tapped(*point);
}

}  // namespace corvinelle::views
