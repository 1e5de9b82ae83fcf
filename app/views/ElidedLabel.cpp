/*
 * Fits the text afresh whenever it is painted or queried: shownFont() shrinks the font for the
 * current width, and shownText() elides with that same font. No result is cached, so a setter that
 * affects only appearance just calls update(), while a change of text or font also calls
 * updateGeometry() because the size hint depends on it.
 */
#include "app/views/ElidedLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvinelle::views {

// Fitting 200 into 150 gives 0.75, or 0.8 if that is the minimum. No room at all returns the
// minimum before the division.
double shrinkScale(double naturalWidth, double available, double minimumScale) {
    if (!(naturalWidth > available)) return 1.0;
    if (!(available > 0)) return minimumScale;
    return std::clamp(available / naturalWidth, minimumScale, 1.0);
}

// Every attempt scales the original font, so reductions do not compound. If 0.75 still measures
// 153 for 150, the next scale is 0.75 * 150 / 153, about 0.735. The size is set again after
// refining so that the fourth and last attempt also returns its newest scale. A minimum of 1 skips
// the loop.
QFont shrinkToFit(const QFont& font, const std::function<double(const QFont&)>& widthAt, double available,
                  double minimumScale) {
    double scale = shrinkScale(widthAt(font), available, minimumScale);
    QFont shrunk = font;
    for (int attempt = 0; attempt < 4 && scale < 1.0; ++attempt) {
        shrunk.setPointSizeF(font.pointSizeF() * scale);
        const double width = widthAt(shrunk);
        if (width <= available || scale <= minimumScale) break;
        scale = std::max(minimumScale, scale * available / width);
        shrunk.setPointSizeF(font.pointSizeF() * scale);
    }
    return shrunk;
}

ElidedLabel::ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    if (mode == elideMode_) return;
    elideMode_ = mode;
    update();
}

void ElidedLabel::setMinimumScale(double scale) {
    // The upper bound also keeps std::clamp in shrinkScale() valid, as its low limit must not
    // exceed 1.
    scale = std::clamp(scale, 0.1, 1.0);
    if (scale == minimumScale_) return;
    minimumScale_ = scale;
    update();
}

void ElidedLabel::setForeground(Foreground level) {
    level_ = level;
    update();
}

QColor ElidedLabel::shownColor() const {
    if (colour_.isValid()) return colour_;
    return level_ ? TextStyles::foreground(*level_, palette()) : palette().color(QPalette::WindowText);
}

// An invalid colour hands the choice back to the level or the palette.
void ElidedLabel::setColor(const QColor& colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

double ElidedLabel::shownScale() const { return shownFont().pointSizeF() / font().pointSizeF(); }

QFont ElidedLabel::shownFont() const {
    const auto widthAt = [this](const QFont& f) { return QFontMetricsF(f).horizontalAdvance(text_); };
    return shrinkToFit(font(), widthAt, width(), minimumScale_);
}

QString ElidedLabel::shownText() const {
    return QFontMetricsF(shownFont()).elidedText(text_, elideMode_, width());
}

// Measured with the unshrunk font and rounded up, so 99.2 asks for 100 and the full text fits.
QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), static_cast<int>(std::ceil(metrics.height()))};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(shownFont());
    p.setPen(shownColor());
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

}  // namespace corvinelle::views
