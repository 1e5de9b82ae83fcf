/*
 * One layout pass yields the text pieces with their colours and rectangles, and both painting and
 * the link's hit test use it, so the clickable area follows what is drawn at the current width.
 * Nothing is cached: each paint and each mouse move or left-button event lays the line out afresh.
 * Hovering changes only the link's colour, underline and cursor, never the geometry.
 */
#include "app/views/StatusLegalLine.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <utility>

#include "app/brand/AppLegal.h"
#include "app/brand/CorvinelleBrand.h"
#include "app/views/ElidedLabel.h"
#include "app/views/TextStyles.h"

namespace corvinelle::views {

namespace {

const QString dot = QStringLiteral("·");

QStringList texts() {
    return {brand::AppLegal::creatorLine(), dot, brand::AppLegal::siteLabel(), dot, brand::AppLegal::reservedShort()};
}

// Measures the whole line in a given font, and is also the measure handed to shrinkToFit. The gaps
// do not scale with the font: five pieces always carry four gaps of 6, so 24 of the width stays
// fixed while the text shrinks.
double widthOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    double width = 0;
    const QStringList all = texts();
    for (const QString& text : all) width += metrics.horizontalAdvance(text);
    return width + StatusLegalLine::spacing * (all.size() - 1);
}

}  // namespace

StatusLegalLine::StatusLegalLine(QWidget* parent) : QWidget(parent) {
    setFont(TextStyles::font(TextStyle::Caption2));
    // Without tracking, move events arrive only while a button is held, and the link would not
    // light up on a plain hover.
    setMouseTracking(true);
    setToolTip(brand::AppLegal::ownershipNotice());
}

double StatusLegalLine::naturalWidth() const { return widthOf(font()); }

QFont StatusLegalLine::shownFont() const { return shrinkToFit(font(), widthOf, width(), minimumScale); }

double StatusLegalLine::shownScale() const { return shownFont().pointSizeF() / font().pointSizeF(); }

QSize StatusLegalLine::sizeHint() const {
    return {static_cast<int>(std::ceil(naturalWidth())), static_cast<int>(std::ceil(QFontMetricsF(font()).height()))};
}

QSize StatusLegalLine::minimumSizeHint() const { return {0, sizeHint().height()}; }

// The font is an output: it receives the shrunken font the rectangles were measured with, and the
// caller must draw with that one.
std::vector<StatusLegalLine::Piece> StatusLegalLine::layout(QFont& font) const {
    font = shownFont();
    const QFontMetricsF metrics(font);
    const QPalette& pal = palette();
    // Indexed in step with texts(): entry 2 is the site link, entries 1 and 3 are the dots. A
    // change to the order or number of texts must be made here and in the link test below.
    const QColor colours[] = {TextStyles::foreground(Foreground::Tertiary, pal),
                              TextStyles::foreground(Foreground::Quaternary, pal),
                              linkHovered_ ? brand::CorvinelleBrand::sand() : brand::CorvinelleBrand::bronze(),
                              TextStyles::foreground(Foreground::Quaternary, pal),
                              TextStyles::foreground(Foreground::Tertiary, pal)};
    const QStringList all = texts();
    const double available = width();
    // Centred when it fits; from the left edge when it is cut.
    const double total = widthOf(font);
    double x = total <= available ? (available - total) / 2 : 0.0;
    std::vector<Piece> pieces;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const double room = available - x;
        if (room <= 0) break;
        QString text = all[i];
        double w = metrics.horizontalAdvance(text);
        // The small tolerance keeps rounding in the summed positions from eliding a piece that
        // fits exactly.
        const bool cut = w > room + 0.01;
        if (cut) {
            text = metrics.elidedText(text, Qt::ElideRight, room);
            if (text.isEmpty()) break;
            w = metrics.horizontalAdvance(text);
        }
        pieces.push_back({text, colours[i], QRectF(x, 0, w, height()), i == 2});
        // A cut piece has used up the room, so whatever follows it is dropped. With 50 left and a
        // piece of 70, that piece is elided to at most 50 and ends the line.
        if (cut) break;
        x += w + spacing;
    }
    return pieces;
}

QRectF StatusLegalLine::linkRect() const {
    QFont font;
    for (const Piece& piece : layout(font))
        if (piece.link) return piece.rect;
    return {};
}

void StatusLegalLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFont font;
    const std::vector<Piece> pieces = layout(font);
    for (const Piece& piece : pieces) {
        QFont pieceFont = font;
        pieceFont.setUnderline(piece.link && linkHovered_);
        p.setFont(pieceFont);
        p.setPen(piece.colour);
        p.drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.text);
    }
}

void StatusLegalLine::setLinkHovered(bool hovered) {
    if (hovered == linkHovered_) return;
    linkHovered_ = hovered;
    // Set on this widget alone and unset on leaving, so nothing is left to restore elsewhere.
    if (hovered) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
    update();
}

void StatusLegalLine::mouseMoveEvent(QMouseEvent* event) {
    setLinkHovered(linkRect().contains(event->position()));
    event->accept();
}

void StatusLegalLine::mousePressEvent(QMouseEvent* event) {
    // A click counts only if the left button went down on the link and comes up on it too. Each
    // press overwrites the flag, so an earlier press that ended elsewhere cannot carry over.
    pressedOnLink_ = event->button() == Qt::LeftButton && linkRect().contains(event->position());
    event->accept();
}

void StatusLegalLine::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool onLink = event->button() == Qt::LeftButton && linkRect().contains(event->position());
    if (onLink && std::exchange(pressedOnLink_, false)) QDesktopServices::openUrl(brand::AppLegal::siteURL());
}

void StatusLegalLine::leaveEvent(QEvent* event) {
    setLinkHovered(false);
    QWidget::leaveEvent(event);
}

}  // namespace corvinelle::views
