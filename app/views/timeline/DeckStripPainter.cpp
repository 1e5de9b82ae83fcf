/*
 * Divides a cell into equal member rectangles and paints the deck from left to right: each
 * picture, a video's badge and mute circle, then the line after the member.
 */
#include "app/views/timeline/DeckStripPainter.h"

#include <algorithm>

#include "app/views/VideoPlayBadge.h"

namespace corvinelle::views::DeckStripPainter {

double deckMemberWidth(std::size_t count, double width) {
    const double n = double(std::max<std::size_t>(count, 1));
    const double separators = separatorWidth * std::max(0.0, n - 1);
    // Three members in a 92 pt cell lose 2 pt to lines and get 30 pt each. The floor of 1 pt means
    // a crowded deck runs past the cell's right edge.
    return std::max(1.0, (width - separators) / n);
}

std::vector<QRectF> memberRects(const QRectF& cell, std::size_t count) {
    const double w = deckMemberWidth(count, cell.width());
    std::vector<QRectF> rects;
    double x = cell.left();
    for (std::size_t i = 0; i < count; ++i) {
        rects.emplace_back(x, cell.top(), w, cell.height());
        x += w + separatorWidth;
    }
    return rects;
}

double badgeDiameter(double memberWidth) { return memberWidth >= largeBadgeMinWidth ? 14 : 11; }

void paint(QPainter& painter, const QRectF& cell, std::span<const std::string> paths,
           const ClipCellPainter::Pictures& pictures) {
    const auto rects = memberRects(cell, paths.size());
    painter.save();
    painter.setClipRect(cell, Qt::IntersectClip);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const QRectF& member = rects[i];
        // Members start further right each time, so none after this one can show; the outer clip
        // cuts a member that straddles the edge.
        if (member.left() >= cell.right()) break;
        painter.save();
        painter.setClipRect(member, Qt::IntersectClip);
        ClipCellPainter::paintCover(painter, member, pictures.image(paths[i]));
        if (pictures.isVideo(paths[i])) {
            paintVideoPlayBadge(painter, member.center(), badgeDiameter(member.width()));
            if (member.width() >= muteMinWidth) {
                ClipCellPainter::paintMuteCircle(painter, ClipCellPainter::muteCircle(member), pictures.isMuted(paths[i]),
                                                 true);
            }
        }
        // The member's clip has to go first, because the line lies just outside the member's
        // rectangle.
        painter.restore();
        if (i + 1 < paths.size()) {
            painter.fillRect(QRectF(member.right(), cell.top(), separatorWidth, cell.height()),
                             QColor::fromRgbF(1, 1, 1, 0.35f));
        }
    }
    painter.restore();
}

}  // namespace corvinelle::views::DeckStripPainter
