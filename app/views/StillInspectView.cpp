/*
 * Two inputs drive the view: setInputs chooses the picture and the ring's centre, and the mouse
 * proposes a new centre through the tapped signal. The picture is either shown straight from the
 * cache or fetched, and a repaint follows when it changes. The ring is drawn only when painting
 * the picture returned a fitted rectangle, and a click without a picture is dropped.
 */
#include "app/views/StillInspectView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

#include "app/intake/ImageCache.h"
#include "app/views/InspectGeometry.h"

namespace corvinelle::views {

StillInspectView::StillInspectView(QWidget* parent) : QWidget(parent) {
    connect(&picture_, &InspectPicture::imageChanged, this, qOverload<>(&QWidget::update));
}

void StillInspectView::setInputs(const QString& assetPath, std::optional<std::vector<double>> focusCenter) {
    // The centre is stored and a repaint asked for before the path check, so a call that only
    // moves the focus still redraws the ring.
    focusCenter_ = std::move(focusCenter);
    update();
    // An unchanged path returns early only while loading or with a picture in hand; a load that
    // left no picture is started again by the next call.
    if (assetPath == assetPath_ && (picture_.isLoading() || !picture_.image().isNull())) return;
    assetPath_ = assetPath;
    // Cached full images show at once; anything else is decoded off the main thread.
    const QImage cached = intake::ImageCache::shared().cachedThumbnail(assetPath, intake::ImageCache::fullMaxDimension);
    if (!cached.isNull()) {
        picture_.show(cached);
        return;
    }
    // The lambda keeps its own copy of the path, since it may run after the caller's string is
    // gone.
    picture_.fetch([path = assetPath]() -> std::optional<QImage> { return intake::ImageCache::shared().image(path); });
}

std::optional<QRectF> StillInspectView::pictureRect() const {
    const QImage& image = picture_.image();
    if (image.isNull()) return std::nullopt;
    return InspectGeometry::aspectFitRect(QSizeF(image.size()) / image.devicePixelRatio(), QSizeF(size()));
}

// Static and given only a painter and a point, so the ring can be drawn outside this view as well.
// The save and restore hand the painter back with its pen, brush and hints unchanged.
void StillInspectView::paintFocusRing(QPainter& painter, QPointF centre) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Strokes lie inside the circles' edges: the pen runs half its width in from the rim.
    QColor ring(Qt::black);
    ring.setAlphaF(ringOpacity);
    painter.setPen(QPen(ring, ringStroke));
    const double ringRadius = (ringDiameter - ringStroke) / 2;
    painter.drawEllipse(centre, ringRadius, ringRadius);

    QColor fill(Qt::white);
    fill.setAlphaF(discFillOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The disc's radius of 11 reaches over the dark band, which starts at radius 10, so the order
    // of the three ellipses matters.
    painter.drawEllipse(centre, discDiameter / 2, discDiameter / 2);
    QColor rim(Qt::white);
    rim.setAlphaF(discStrokeOpacity);
    painter.setPen(QPen(rim, discStroke));
    painter.setBrush(Qt::NoBrush);
    const double rimRadius = (discDiameter - discStroke) / 2;
    painter.drawEllipse(centre, rimRadius, rimRadius);
    painter.restore();
}

void StillInspectView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto fit = InspectPicture::paint(p, QRectF(rect()), picture_.image(), Symbol::Photo);
    if (fit) paintFocusRing(p, InspectGeometry::focusPoint(focusCenter_, *fit));
}

void StillInspectView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->position();
    event->accept();
}

void StillInspectView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A release without a remembered left press, such as one that began on another widget, does
    // nothing.
    if (event->button() != Qt::LeftButton || !pressedAt_) return;
    const QPointF pressed = *std::exchange(pressedAt_, std::nullopt);
    // A press that travelled is a drag, not a click.
    if ((event->position() - pressed).manhattanLength() >= QApplication::startDragDistance()) return;
    // The rectangle is worked out at release, so the position is measured against the picture as
    // it is fitted then, even if the view was resized since the press.
    const auto fit = pictureRect();
    if (!fit) return;
    if (const auto point = InspectGeometry::tapPoint(event->position(), *fit)) emit tapped(*point);
}

}  // namespace corvinelle::views
