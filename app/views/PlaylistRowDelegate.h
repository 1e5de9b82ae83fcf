#pragma once

// A row of a music list: the note symbol (the sidebar's list only), the track's name shortened
// in its middle when it does not fit, a gap of at least 4, and the usable length in digits of one
// width at the row's right end.
//
// Threads: main thread.

#include <QStyledItemDelegate>

#include "app/views/TextStyles.h"

namespace corvinelle::views {

struct PlaylistRowLook {
    bool icon = true;
    TextStyle text = TextStyle::Caption;
};

class PlaylistRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 22;
    static constexpr int iconSize = 12;
    static constexpr int spacing = 6;
    static constexpr int minimumGap = 4;
    static constexpr int sideMargin = 6;

    using Look = PlaylistRowLook;

    explicit PlaylistRowDelegate(QObject* parent = nullptr, Look look = {});

    // Where the row's parts go: the icon (empty without one), the name (elided to its rect) and
    // the duration.
    struct RowLayout {
        QRect icon, name, duration;
        QString shownName;
    };
    static RowLayout layout(const QRect& row, const QFontMetrics& nameMetrics, const QFontMetrics& durationMetrics,
                            const QString& name, const QString& duration, bool withIcon = true);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Look look_;
};

}  // namespace corvinelle::views
