#pragma once

// The titled box of the controls bar: a heading line (title, and an optional trailing text at
// its right end), the box's content below it, 10 px of padding and the bar's rounded two-layer
// background. The box fills the height of the bar's row and keeps its content in its top-left
// corner; its width is its natural width limited to the box's width frame.
//
// Threads: main thread.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "app/views/TextStyles.h"

class QHBoxLayout;
class QLabel;
class QPainter;
class QRectF;
class QSpacerItem;
class QVBoxLayout;

namespace corvinelle::views {

// The box look every box of the bar shares: radius 8, the control background at 0.55 under the
// brand surface at 0.45.
void paintSectionBackground(QPainter& painter, const QRectF& rect);

// A label in one of the view kit's text styles and foreground levels.
QLabel* styledLabel(const QString& text, TextStyle style, Foreground level, QWidget* parent,
                    FontDesign design = FontDesign::Default, int weight = -1);

// A widget whose width is its natural width limited to a frame [minimum, maximum] and fixed
// there: a row never squeezes it below that, it scrolls instead.
class WidthFramedWidget : public QWidget {
    Q_OBJECT
public:
    WidthFramedWidget(int minimumWidth, int maximumWidth, QWidget* parent = nullptr);

    void setWidthFrame(int minimumWidth, int maximumWidth);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int minimumWidth_;
    int maximumWidth_;
};

class ControlSection : public WidthFramedWidget {
    Q_OBJECT
public:
    static constexpr int padding = 10;
    static constexpr int stackSpacing = 8;
    static constexpr int headingSpacing = 8;
    static constexpr int minimumTrailingGap = 4;

    // `contentSpacing` separates the rows of the content.
    ControlSection(const QString& title, int minimumWidth, int maximumWidth, int contentSpacing,
                   QWidget* parent = nullptr);

    // Rows of the box go here, top to bottom.
    QVBoxLayout* content() const { return content_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* trailingLabel() const { return trailing_; }

    // No trailing text hides it with its gap: the title stands alone at the leading edge.
    void setTrailing(const std::optional<QString>& text);
    // Gives the trailing text the width of the widest of `texts`, right-aligned, so a text that
    // changes on every step of a drag never lays the box out again.
    void reserveTrailingWidth(const QStringList& texts);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* trailing_;
    QVBoxLayout* content_;
};

}  // namespace corvinelle::views
