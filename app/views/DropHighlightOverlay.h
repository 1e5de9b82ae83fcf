#pragma once

#include <QWidget>

// Shows over a window's content that a drop would be taken: a faint sand tint over everything
// and, in the middle, a card with the mark and "Drop folders, photos, videos, or audio". It
// covers its parent and follows its size, but takes no mouse events, so hovering, clicks and the
// drop itself reach the content beneath.
//
// Threads: main thread.
namespace corvinelle::views {

class DropHighlightOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr double tintOpacity = 0.12;
    static constexpr double markSize = 40.0;
    static constexpr double cardSpacing = 10.0;  // between the mark and the text
    static constexpr double cardPadding = 24.0;
    static constexpr double cardCornerRadius = 16.0;
    // The card stands in for a translucent blur material: the canvas colour at this opacity.
    static constexpr double cardOpacity = 0.6;
    static constexpr double textPointSizeIncrease = 2.0;

    static QString message() { return QStringLiteral("Drop folders, photos, videos, or audio"); }

    // Covers `parent`, hidden until setTargeted(true).
    explicit DropHighlightOverlay(QWidget* parent);

    void setTargeted(bool targeted);
    bool isTargeted() const { return targeted_; }

    // The card's rectangle inside the overlay.
    QRectF cardRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;

    bool targeted_ = false;
};

}  // namespace corvinelle::views
