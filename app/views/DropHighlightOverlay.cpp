/*
 * Lays a hidden child widget over its parent and paints it only while a drop is targeted.
 * setTargeted() controls visibility, and an event filter on the parent keeps the geometry in step
 * with resizes. cardRect() sizes the card from the measured message, and paintEvent() places the
 * mark and text inside it, so both rely on the same textFont() and spacing constants.
 */
#include "app/views/DropHighlightOverlay.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/brand/AppBrandMark.h"
#include "app/brand/CorvinelleBrand.h"

namespace corvinelle::views {

using brand::CorvinelleBrand::canvas;
using brand::CorvinelleBrand::champagne;
using brand::CorvinelleBrand::sand;

DropHighlightOverlay::DropHighlightOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    if (parent) {
        // A child's geometry is in its parent's coordinates, hence rect(), which starts at 0,0,
        // and not the parent's own geometry().
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

void DropHighlightOverlay::setTargeted(bool targeted) {
    if (targeted == targeted_) return;
    targeted_ = targeted;
    if (targeted) {
        if (parentWidget()) setGeometry(parentWidget()->rect());
        raise();  // above content added since
        show();
    } else {
        hide();
    }
}

// Only observes: the base class returns false, so the parent still handles its own resize.
bool DropHighlightOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

QFont DropHighlightOverlay::textFont() const {
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + textPointSizeIncrease);
    return f;
}

// The wider of mark and text sets the width. A message measuring 300 by 20 gives 300 + 48 = 348
// wide and 40 + 10 + 20 + 48 = 118 high.
QRectF DropHighlightOverlay::cardRect() const {
    const QFontMetricsF metrics(textFont());
    const QSizeF text(metrics.horizontalAdvance(message()), metrics.height());
    const double width = std::max(markSize, text.width()) + 2 * cardPadding;
    const double height = markSize + cardSpacing + text.height() + 2 * cardPadding;
    const QPointF centre = QRectF(rect()).center();
    return {centre.x() - width / 2, centre.y() - height / 2, width, height};
}

void DropHighlightOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    QColor tint = sand();
    tint.setAlphaF(tintOpacity);
    p.fillRect(rect(), tint);

    const QRectF card = cardRect();
    QColor material = canvas();
    material.setAlphaF(cardOpacity);
    QPainterPath shape;
    shape.addRoundedRect(card, cardCornerRadius, cardCornerRadius);
    p.fillPath(shape, material);

    const QRectF mark(card.center().x() - markSize / 2, card.top() + cardPadding, markSize, markSize);
    brand::AppBrandMark::paint(p, mark);

    p.setFont(textFont());
    p.setPen(champagne());
    // What remains under the mark is exactly the text's height: 118 - 24 - 40 - 10 - 24 = 20.
    const QRectF text(card.left() + cardPadding, mark.bottom() + cardSpacing, card.width() - 2 * cardPadding,
                      card.bottom() - cardPadding - mark.bottom() - cardSpacing);
    p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, message());
}

}  // namespace corvinelle::views
