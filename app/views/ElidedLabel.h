#pragma once

// One line of text in one colour that never asks for more room than it is given: when the text
// does not fit, it first shrinks its font (down to minimumScale of its size), then elides at
// the end or in the middle. Its minimum width is 0, so a long text never widens a window.
//
// Threads: main thread.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/views/TextStyles.h"

namespace corvinelle::views {

// The font scale that fits `naturalWidth` into `available`: 1 when it fits, else the ratio, but
// never below `minimumScale` (then the caller elides).
double shrinkScale(double naturalWidth, double available, double minimumScale);

// `font` shrunk until `widthAt` of it fits `available`, but not below `minimumScale` of its
// size. Text does not narrow in proportion to its size (glyphs snap to whole pixels), so the
// scale is refined against the measured width.
QFont shrinkToFit(const QFont& font, const std::function<double(const QFont&)>& widthAt, double available,
                  double minimumScale);

class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }

    // Qt::ElideRight (the default) or Qt::ElideMiddle.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return elideMode_; }

    // 1 (the default) elides at once; 0.8 shrinks to 80 % first.
    void setMinimumScale(double scale);
    double minimumScale() const { return minimumScale_; }

    // The text's colour: a label level of the palette (follows palette changes), or a fixed
    // colour, which wins when valid. By default the palette's window text.
    void setForeground(Foreground level);
    void setColor(const QColor& colour);
    QColor shownColor() const;

    // What paintEvent draws at the current width: the scale of the font and the text shown.
    double shownScale() const;
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont shownFont() const;

    QString text_;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
    double minimumScale_ = 1.0;
    QColor colour_;
    std::optional<Foreground> level_;
};

}  // namespace corvinelle::views
