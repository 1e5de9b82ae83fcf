/*
 * Draws a row of a track list in two passes: the style paints the item with its text removed, then
 * the optional symbol, the name and the duration are drawn over it. layout() is static and needs
 * only a rectangle, font metrics and strings, so positions can be worked out without a painter or
 * a model. paint() gives it metrics of the same two fonts it later draws with, which is what makes
 * the measured widths fit the drawn text.
 */
#include "app/views/PlaylistRowDelegate.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

#include "app/views/PlaylistListModel.h"
#include "app/views/SymbolGlyphs.h"
#include "app/views/TextStyles.h"

namespace corvinelle::views {

PlaylistRowDelegate::PlaylistRowDelegate(QObject* parent, Look look) : QStyledItemDelegate(parent), look_(look) {}

// Works from both ends towards the middle: the icon fixes the left edge, the duration's measured
// width fixes the right one, and the name gets the rest. For a row 200 wide at x 0, with the icon
// and a duration 30 wide, the duration starts at 164, the name at 24, and the name is 136 wide (24
// up to 160).
PlaylistRowDelegate::RowLayout PlaylistRowDelegate::layout(const QRect& row, const QFontMetrics& nameMetrics,
                                                           const QFontMetrics& durationMetrics, const QString& name,
                                                           const QString& duration, bool withIcon) {
    RowLayout result;
    const QRect inner = row.adjusted(sideMargin, 0, -sideMargin, 0);
    if (withIcon) result.icon = QRect(inner.left(), inner.center().y() - iconSize / 2, iconSize, iconSize);
    // The duration stays whole; the name takes what is left, shortened in its middle.
    const int durationWidth = durationMetrics.horizontalAdvance(duration);
    // QRect::right() is the last column inside the rectangle, one less than left plus width, hence
    // the + 1 here and for the icon below.
    result.duration = QRect(inner.right() + 1 - durationWidth, inner.top(), durationWidth, inner.height());
    const int nameLeft = withIcon ? result.icon.right() + 1 + spacing : inner.left();
    // On a row too narrow for everything the name shrinks to width 0 instead of getting a negative
    // width.
    const int nameRight = std::max(nameLeft, result.duration.left() - minimumGap);
    result.name = QRect(nameLeft, inner.top(), nameRight - nameLeft, inner.height());
    result.shownName = nameMetrics.elidedText(name, Qt::ElideMiddle, result.name.width());
    return result;
}

void PlaylistRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    // This fills in the text from the index, so the clearing has to come after it.
    initStyleOption(&base, index);
    base.text.clear();  // the style draws the selection; the texts are ours
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const QFont nameFont = TextStyles::font(look_.text);
    const QFont durationFont = TextStyles::font(look_.text, -1, FontDesign::MonospacedDigits);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString duration = index.data(PlaylistListModel::DurationLabelRole).toString();
    const RowLayout parts =
        layout(option.rect, QFontMetrics(nameFont), QFontMetrics(durationFont), name, duration, look_.icon);

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette& palette = option.palette;
    const QColor primary = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    QColor secondary = primary;
    // On a selected row the duration keeps the highlighted text colour, since the secondary colour
    // is picked for the unselected background.
    if (!selected) secondary = TextStyles::foreground(Foreground::Secondary, palette);

    painter->save();
    if (look_.icon) paintSymbol(*painter, Symbol::MusicNote, QRectF(parts.icon), selected ? primary : TextStyles::accent(palette));
    painter->setFont(nameFont);
    painter->setPen(primary);
    painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter, parts.shownName);
    painter->setFont(durationFont);
    painter->setPen(secondary);
    painter->drawText(parts.duration, Qt::AlignRight | Qt::AlignVCenter, duration);
    painter->restore();
}

QSize PlaylistRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The fixed row height wins until the font is more than 16 high; from there the row grows with
    // the text.
    const int text = QFontMetrics(TextStyles::font(look_.text)).height() + 6;
    return {option.rect.width(), std::max(rowHeight, text)};
}

}  // namespace corvinelle::views
