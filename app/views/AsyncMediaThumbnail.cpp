/*
 * Shows a path's thumbnail by tying a ThumbnailRequest to the widget's events. Showing the view,
 * or changing path or size while it is visible, asks for an image; hiding cancels, and
 * imageChanged schedules a repaint. paintEvent() draws whatever image the request holds at that
 * moment.
 */
#include "app/views/AsyncMediaThumbnail.h"

#include <QPainter>

namespace corvinelle::views {

AsyncMediaThumbnail::AsyncMediaThumbnail(QWidget* parent) : QWidget(parent) {
    connect(&request_, &ThumbnailRequest::imageChanged, this, qOverload<>(&QWidget::update));
}

void AsyncMediaThumbnail::setPath(const QString& path) {
    if (path == path_) return;
    path_ = path;
    restart();
}

void AsyncMediaThumbnail::setMaxDimension(double maxDimension) {
    if (maxDimension == maxDimension_) return;
    maxDimension_ = maxDimension;
    restart();
}

void AsyncMediaThumbnail::setContentMode(ContentMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    // The mode affects placement alone, so the loaded image is kept and just drawn again.
    update();
}

void AsyncMediaThumbnail::restart() {
    // While hidden, the new values are just stored; showEvent() asks with the latest ones.
    if (isVisible()) request_.request(path_, maxDimension_);
}

QRectF AsyncMediaThumbnail::placement(QSizeF imageSize, const QRectF& bounds, ContentMode mode) {
    if (imageSize.isEmpty()) return bounds;
    // A 400×200 image in 100×100 bounds at the origin becomes 200×100 at x = -50 for Fill, and
    // 100×50 at y = 25 for Fit.
    const QSizeF size =
        imageSize.scaled(bounds.size(), mode == ContentMode::Fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return {bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(), size.height()};
}

void AsyncMediaThumbnail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    request_.request(path_, maxDimension_);
}

void AsyncMediaThumbnail::hideEvent(QHideEvent* event) {
    request_.cancel();
    QWidget::hideEvent(event);
}

void AsyncMediaThumbnail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage& picture = request_.image();
    if (picture.isNull()) {
        p.setOpacity(placeholderOpacity);
        p.fillRect(rect(), QColor(128, 128, 128));
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(placement(QSizeF(picture.size()), QRectF(rect()), mode_), picture);
}

}  // namespace corvinelle::views
