#pragma once

// A row of the sidebar's music list: the note symbol, the track's name shortened in its middle
// when it does not fit, a gap of at least 4, and the usable length in digits of one width.
//
// Threads: main thread.

#include <QStyledItemDelegate>

namespace corvinelle::views {

class PlaylistRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 22;
    static constexpr int iconSize = 12;
    static constexpr int spacing = 6;
    static constexpr int minimumGap = 4;
    static constexpr int sideMargin = 6;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the row's parts go: the icon, the name (elided to its rect) and the duration.
    struct RowLayout {
        QRect icon, name, duration;
        QString shownName;
    };
    static RowLayout layout(const QRect& row, const QFontMetrics& nameMetrics, const QFontMetrics& durationMetrics,
                            const QString& name, const QString& duration);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace corvinelle::views
