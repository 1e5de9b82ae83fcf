/*
 * Draws the symbols as vector shapes inside the largest centred square of the given rectangle,
 * with nearly all measures as fractions of its side, so one description serves every size.
 * paintSymbol does the drawing on the caller's painter and puts its state back; the two icon
 * functions wrap it in a transparent pixmap at the screen's pixel ratio. Only the two circle
 * symbols use the secondary colour, for their disc; everything else is drawn in the primary one.
 */
#include "app/views/SymbolGlyphs.h"

#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace corvinelle::views {

namespace {

// The corners are given in unit coordinates of the box, (0, 0) at its top left and (1, 1) at its
// bottom right. In a box at x 10 and 20 wide, 0.5 lands on 20.
QPainterPath triangle(const QRectF& box, QPointF a, QPointF b, QPointF c) {
    auto at = [&](QPointF unit) { return QPointF(box.left() + unit.x() * box.width(), box.top() + unit.y() * box.height()); };
    QPainterPath path;
    path.moveTo(at(a));
    path.lineTo(at(b));
    path.lineTo(at(c));
    path.closeSubpath();
    return path;
}

// A triangle with softened corners: stroked with a round join in its own colour.
void fillSoftTriangle(QPainter& p, const QPainterPath& path, const QColor& colour, double roundness) {
    // The pen is centred on the outline, so the shape grows by half of roundness on every side;
    // callers that must stay in a box inset it by that much. Pen and brush stay set afterwards,
    // and paintSymbol's final restore undoes them.
    p.setPen(QPen(colour, roundness, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPath(path);
}

}  // namespace

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& rect, const QColor& primary, const QColor& secondary) {
    const double side = std::min(rect.width(), rect.height());
    // Written as a negation so that a side that is not a number is turned away along with zero and
    // negative ones. It returns before save(), which keeps save and restore paired.
    if (!(side > 0)) return;
    // A rectangle 40 by 20 gives a square of 20 that starts 10 in from the left.
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (symbol) {
        case Symbol::PlayFill: {
            const double round = side * 0.1;
            // The inset makes room for the round stroke. At side 20 the stroke is 2 and the inner
            // box runs from 1 to 19, so the softened corners reach 0 and 20 vertically but not
            // beyond.
            const QRectF inner = box.adjusted(round / 2, round / 2, -round / 2, -round / 2);
            fillSoftTriangle(painter, triangle(inner, {0.12, 0.0}, {0.98, 0.5}, {0.12, 1.0}), primary, round);
            break;
        }
        case Symbol::PauseFill: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            const double barWidth = side * 0.28;
            const double radius = side * 0.06;
            // In fractions of the side the bars cover 0.14 to 0.42 and 0.58 to 0.86, which leaves
            // a gap of 0.16 and equal margins.
            painter.drawRoundedRect(QRectF(box.left() + side * 0.14, box.top() + side * 0.05, barWidth, side * 0.9), radius, radius);
            painter.drawRoundedRect(QRectF(box.right() - side * 0.14 - barWidth, box.top() + side * 0.05, barWidth, side * 0.9),
                                    radius, radius);
            break;
        }
        case Symbol::PlayCircleFill: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(secondary);
            painter.drawEllipse(box);
            // Shifted right of centre so the triangle's mass sits in the middle of the disc.
            fillSoftTriangle(painter, triangle(box, {0.39, 0.29}, {0.73, 0.5}, {0.39, 0.71}), primary, side * 0.05);
            break;
        }
        case Symbol::MinusCircleFill: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(secondary);
            painter.drawEllipse(box);
            painter.setBrush(primary);
            const double bar = side * 0.14;
            // The bar spans 0.24 to 0.76 of the side, and a corner radius of half its thickness
            // makes the ends full half circles.
            painter.drawRoundedRect(QRectF(box.left() + side * 0.24, box.center().y() - bar / 2, side * 0.52, bar),
                                    bar / 2, bar / 2);
            break;
        }
        case Symbol::Photo: {
            // The floor of one unit keeps thin lines visible in small symbols; here it applies
            // below a side of about 14. The other stroked symbols have the same floor with their
            // own fractions.
            const double stroke = std::max(1.0, side * 0.07);
            // The frame is the centre line of the stroke, hence the half-stroke inset: the outer
            // edge fills the full width and runs from 0.14 to 0.86 of the height.
            const QRectF frame(box.left() + stroke / 2, box.top() + side * 0.14 + stroke / 2, side - stroke,
                               side * 0.72 - stroke);
            painter.setPen(QPen(primary, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(frame, side * 0.1, side * 0.1);
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            const double r = side * 0.08;
            painter.drawEllipse(QPointF(frame.left() + frame.width() * 0.7, frame.top() + frame.height() * 0.3), r, r);
            QPainterPath hills;
            // A whole stroke in from the centre line leaves a gap of half a stroke between the
            // hills and the frame's inner edge.
            const QRectF inner = frame.adjusted(stroke, stroke, -stroke, -stroke);
            // One closed outline with two peaks: the left one reaches 0.6 of the inner height at a
            // third of the width, the right one 0.45 at three quarters, with a dip to 0.25 between
            // them.
            hills.moveTo(inner.left(), inner.bottom());
            hills.lineTo(inner.left(), inner.bottom() - inner.height() * 0.2);
            hills.lineTo(inner.left() + inner.width() * 0.33, inner.top() + inner.height() * 0.4);
            hills.lineTo(inner.left() + inner.width() * 0.6, inner.bottom() - inner.height() * 0.25);
            hills.lineTo(inner.left() + inner.width() * 0.75, inner.bottom() - inner.height() * 0.45);
            hills.lineTo(inner.right(), inner.bottom() - inner.height() * 0.15);
            hills.lineTo(inner.right(), inner.bottom());
            hills.closeSubpath();
            painter.drawPath(hills);
            break;
        }
        case Symbol::Video: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            const QRectF body(box.left(), box.top() + side * 0.22, side * 0.68, side * 0.56);
            painter.drawRoundedRect(body, side * 0.1, side * 0.1);
            const double round = side * 0.06;
            // The triangle points at the body and widens to the right. Its box runs from 0.72 to
            // 0.97 of the side; the stroke adds 0.03 each way, so it ends on the box's edge and
            // clears the body by 0.01.
            fillSoftTriangle(painter,
                             triangle(QRectF(body.right() + side * 0.04, body.top() + round, side * 0.28 - round / 2,
                                             body.height() - 2 * round),
                                      {0.0, 0.5}, {1.0, 0.0}, {1.0, 1.0}),
                             primary, round);
            break;
        }
        case Symbol::TimelineSelection: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            const double bar = side * 0.16;
            const double r = bar / 2;
            // Three staggered bars, each 0.16 thick and starting 0.22 below the last, which leaves
            // gaps of 0.06. The last one ends at 0.9 of the side.
            painter.drawRoundedRect(QRectF(box.left() + side * 0.05, box.top() + side * 0.3, side * 0.55, bar), r, r);
            painter.drawRoundedRect(QRectF(box.left() + side * 0.3, box.top() + side * 0.52, side * 0.65, bar), r, r);
            painter.drawRoundedRect(QRectF(box.left() + side * 0.15, box.top() + side * 0.74, side * 0.5, bar), r, r);
            // The bracket over the bars marks the selected stretch.
            const double stroke = std::max(1.0, side * 0.08);
            painter.setPen(QPen(primary, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            // The bracket's ends hang down to 0.2 of the side. With half the stroke added they
            // reach 0.24, above the first bar at 0.3, as long as the stroke is not held at its
            // minimum.
            const double top = box.top() + side * 0.1;
            QPainterPath bracket;
            bracket.moveTo(box.left() + side * 0.2, top + side * 0.1);
            bracket.lineTo(box.left() + side * 0.2, top);
            bracket.lineTo(box.right() - side * 0.2, top);
            bracket.lineTo(box.right() - side * 0.2, top + side * 0.1);
            painter.drawPath(bracket);
            break;
        }
        // Both symbols share the lens, handle and horizontal arm; only the plus adds the vertical
        // one.
        case Symbol::MinusMagnifyingGlass:
        case Symbol::PlusMagnifyingGlass: {
            const double stroke = std::max(1.0, side * 0.1);
            painter.setPen(QPen(primary, stroke, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            const double radius = side * 0.32;
            const QPointF centre(box.left() + side * 0.42, box.top() + side * 0.42);
            painter.drawEllipse(centre, radius, radius);
            // The handle starts on the rim at 45 degrees, where each offset from the centre is the
            // radius divided by the square root of 2: 0.32 gives about 0.226. It stops half a
            // stroke short of the corner so that the round cap stays inside the box.
            const double reach = radius / std::sqrt(2.0);
            painter.drawLine(centre + QPointF(reach, reach), QPointF(box.right() - stroke / 2, box.bottom() - stroke / 2));
            const double arm = radius * 0.5;
            painter.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
            if (symbol == Symbol::PlusMagnifyingGlass) painter.drawLine(centre - QPointF(0, arm), centre + QPointF(0, arm));
            break;
        }
        // The speaker is drawn for both symbols; what follows on its right is either two arcs or
        // two crossed strokes.
        case Symbol::SpeakerSlashFill:
        case Symbol::SpeakerWave2Fill: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            // The speaker's box and cone in the left half.
            QPainterPath speaker;
            speaker.moveTo(box.left() + side * 0.04, box.top() + side * 0.36);
            speaker.lineTo(box.left() + side * 0.2, box.top() + side * 0.36);
            speaker.lineTo(box.left() + side * 0.44, box.top() + side * 0.14);
            speaker.lineTo(box.left() + side * 0.44, box.top() + side * 0.86);
            speaker.lineTo(box.left() + side * 0.2, box.top() + side * 0.64);
            speaker.lineTo(box.left() + side * 0.04, box.top() + side * 0.64);
            speaker.closeSubpath();
            painter.drawPath(speaker);
            const double stroke = std::max(1.0, side * 0.09);
            painter.setPen(QPen(primary, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            if (symbol == Symbol::SpeakerWave2Fill) {
                const QPointF c(box.left() + side * 0.44, box.center().y());
                for (const double r : {side * 0.2, side * 0.38}) {
                    // Qt counts arc angles in sixteenths of a degree from three o'clock,
                    // counter-clockwise, so this runs from 50 degrees below the horizontal to 50
                    // above and opens to the right. Both arcs are centred on the cone's wide edge.
                    painter.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
                }
            } else {
                painter.drawLine(QPointF(box.left() + side * 0.6, box.top() + side * 0.34),
                                 QPointF(box.left() + side * 0.92, box.top() + side * 0.66));
                painter.drawLine(QPointF(box.left() + side * 0.92, box.top() + side * 0.34),
                                 QPointF(box.left() + side * 0.6, box.top() + side * 0.66));
            }
            break;
        }
        case Symbol::MusicNote: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            const double stemWidth = std::max(1.0, side * 0.1);
            const QPointF head(box.left() + side * 0.36, box.top() + side * 0.78);
            // The inner save and restore confine the move and tilt to the head; the stem and flag
            // below are placed in the untilted box.
            painter.save();
            painter.translate(head);
            // Negative angles turn counter-clockwise on screen, so the head's right end tips up
            // towards the stem.
            painter.rotate(-20);
            painter.drawEllipse(QPointF(0, 0), side * 0.2, side * 0.14);
            painter.restore();
            // Puts the stem's right edge 0.19 of the side from the head's centre, just inside the
            // head's right edge. The stem ends level with that centre, so its foot is hidden in
            // the head.
            const double stemX = head.x() + side * 0.19 - stemWidth;
            painter.drawRect(QRectF(stemX, box.top() + side * 0.08, stemWidth, side * 0.7));
            // The flag.
            QPainterPath flag;
            // The first curve is the flag's outer edge, from the stem's top down to the tip; the
            // second comes back underneath to the stem's right side.
            flag.moveTo(stemX, box.top() + side * 0.08);
            flag.cubicTo(stemX + side * 0.1, box.top() + side * 0.22, stemX + side * 0.42, box.top() + side * 0.26,
                         stemX + side * 0.3, box.top() + side * 0.52);
            flag.cubicTo(stemX + side * 0.3, box.top() + side * 0.36, stemX + side * 0.14, box.top() + side * 0.32,
                         stemX + stemWidth, box.top() + side * 0.3);
            flag.closeSubpath();
            painter.drawPath(flag);
            break;
        }
    }
    painter.restore();
}

// The side and inset are in points: side 16 at ratio 2 makes a pixmap of 32 pixels that is still
// drawn in coordinates 0 to 16. An inset of half the side or more leaves the icon blank.
QIcon symbolIcon(Symbol symbol, int side, const QColor& colour, qreal dpr, double inset) {
    QPixmap pixmap(QSize(side, side) * dpr);
    // The ratio must be set before the painter is opened, because the painter takes its scale from
    // it.
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, symbol, QRectF(inset, inset, side - 2 * inset, side - 2 * inset), colour);
    return QIcon(pixmap);
}

QIcon destructiveMenuIcon(qreal dpr) {
    constexpr int side = 16;
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Primary is the bar and secondary the disc, which gives a white bar on a red disc. The 1.5
    // margin leaves a disc 13 across in the 16-point icon.
    paintSymbol(painter, Symbol::MinusCircleFill, QRectF(1.5, 1.5, side - 3, side - 3), Qt::white, QColor(destructiveRed));
    return QIcon(pixmap);
}

}  // namespace corvinelle::views
