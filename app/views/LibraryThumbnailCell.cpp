/*
 * Draws grid cells and the drop marker straight onto a given painter, holding no state between
 * calls. A cell is built up in order: the picture (title card, placeholder or thumbnail), then a
 * video's dimming and controls, both clipped to the rounded shape, and last the border without
 * that clip. Both paint functions save and restore the painter, and the helpers they call rely on
 * that, as they leave pen, brush and hints changed.
 */
#include "app/views/LibraryThumbnailCell.h"

#include <QFileInfo>
#include <QPainterPath>

#include "app/looks/TitleSlide.h"
#include "app/looks/TitleSlideThumb.h"
#include "app/views/AsyncMediaThumbnail.h"
#include "app/views/SymbolGlyphs.h"
#include "app/views/VideoPlayBadge.h"

namespace corvinelle::views {

namespace {

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// A border stroked inside `rect`: its outer edge is the cell's edge.
void strokeInside(QPainter& p, const QRectF& rect, double radius, const QPen& pen) {
    // A pen is centred on its path, so the path moves inwards by half the width. The selected
    // border of 2.5 is inset by 1.25 and its radius falls from 6 to 4.75, which puts the outer
    // edge back on the cell's own corner.
    const double half = pen.widthF() / 2;
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius - half, radius - half);
}

void paintPicture(QPainter& p, const QRectF& rect, const LibraryThumbnailCell::CellState& state) {
    using LibraryThumbnailCell::Kind;
    if (state.kind == Kind::Title) {
        // A title cell without a TitleState is painted from this default one, so a null pointer is
        // never followed.
        static const LibraryThumbnailCell::TitleState none;
        const auto& title = state.title ? *state.title : none;
        // The string_view below only borrows these bytes, so the array needs a name that lives
        // through the call.
        const QByteArray text = title.text.toUtf8();
        looks::TitleSlide::paintTitleThumb(p, rect, std::string_view(text.constData(), std::size_t(text.size())),
                                           title.rtl, title.settings);
        return;
    }
    if (state.thumbnail.isNull()) {
        p.fillRect(rect, withAlpha(QColor(128, 128, 128), LibraryThumbnailCell::placeholderOpacity));
        return;
    }
    // Whatever part of the image falls outside the cell is cut by the clip that paint() has set.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(AsyncMediaThumbnail::placement(QSizeF(state.thumbnail.size()), rect, AsyncMediaThumbnail::ContentMode::Fill),
                state.thumbnail);
}

void paintVideoLayer(QPainter& p, const QRectF& rect, bool muted) {
    // The dimming comes first, so that it darkens the picture but not the badge and the button.
    p.fillRect(rect, withAlpha(Qt::black, LibraryThumbnailCell::videoDimOpacity));
    paintVideoPlayBadge(p, rect.center(), LibraryThumbnailCell::playBadgeDiameter);
    const QRectF button = LibraryThumbnailCell::muteButtonRect(rect);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::black, LibraryThumbnailCell::muteDiscOpacity));
    p.drawEllipse(button);
    const double pad = LibraryThumbnailCell::muteGlyphPadding;
    paintSymbol(p, muted ? Symbol::SpeakerSlashFill : Symbol::SpeakerWave2Fill, button.adjusted(pad, pad, -pad, -pad),
                Qt::white);
}

}  // namespace

namespace LibraryThumbnailCell {

QRectF muteButtonRect(const QRectF& cell) {
    // The disc is the glyph plus padding on both sides: 10 + 2 × 4 = 18. In a cell 100 wide at the
    // origin it starts at x = 100 − 4 − 18 = 78 and y = 4.
    const double diameter = muteGlyphSize + 2 * muteGlyphPadding;
    return {cell.right() - muteButtonInset - diameter, cell.top() + muteButtonInset, diameter, diameter};
}

QString muteTooltip(bool muted) {
    return muted ? QStringLiteral("Unmute video sound") : QStringLiteral("Mute video sound");
}

QString cellTooltip(const std::string& path) {
    // The title path is tested first; otherwise the tooltip would show the last component of that
    // path.
    if (looks::TitleSlide::isTitlePath(path)) return QStringLiteral("Title");
    return QFileInfo(QString::fromStdString(path)).fileName();
}

void paint(QPainter& painter, const QRectF& rect, const CellState& state, const QPalette& palette) {
    if (rect.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();  // the clip ends before the border
    // IntersectClip keeps a clip the caller has already set; the default operation would replace
    // it, and the cell could paint outside that area.
    painter.setClipPath(roundedPath(rect, cornerRadius), Qt::IntersectClip);
    paintPicture(painter, rect, state);
    if (state.kind == Kind::Video) paintVideoLayer(painter, rect, state.muted);
    // Drops the rounded clip but keeps the antialiasing from the outer save. Under the clip, the
    // border's smoothed outer edge could be trimmed.
    painter.restore();

    if (state.selected) {
        strokeInside(painter, rect, cornerRadius, QPen(palette.color(QPalette::Highlight), selectedBorderWidth));
    } else {
        strokeInside(painter, rect, cornerRadius,
                     QPen(withAlpha(palette.color(QPalette::WindowText), borderOpacity), borderWidth));
    }
    painter.restore();
}

}  // namespace LibraryThumbnailCell

namespace LibraryDropSlot {

void paint(QPainter& painter, const QRectF& rect, const QColor& accent) {
    if (rect.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The tint fills the whole rounded shape and the dashes go over it, so the line's colour
    // blends with the tint beneath.
    painter.setBrush(withAlpha(accent, fillOpacity));
    painter.drawPath(roundedPath(rect, LibraryThumbnailCell::cornerRadius));
    // Flat caps: Qt's default square caps would lengthen every dash into the gaps.
    QPen dashed(withAlpha(accent, strokeOpacity), strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt counts dashes in pen widths.
    dashed.setDashPattern({dashLength / strokeWidth, gapLength / strokeWidth});
    // With a pen 2 wide, the pattern is 2.5 and 1.5 pen widths, which gives dashes of 5 and gaps
    // of 3. Changing strokeWidth alone leaves those lengths as they are.
    dashed.setDashOffset(0);
    strokeInside(painter, rect, LibraryThumbnailCell::cornerRadius, dashed);
    painter.restore();
}

}  // namespace LibraryDropSlot

}  // namespace corvinelle::views
