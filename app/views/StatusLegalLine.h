#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

// The credit line laid over the middle of the status bar: creator · site link · rights. One
// line in the caption-2 font that shrinks to minimumScale before it elides from the end. The
// site link lights up under the pointer and opens the site when clicked; other clicks on the
// line are taken and do nothing.
//
// Threads: main thread.
namespace corvinelle::views {

class StatusLegalLine : public QWidget {
    Q_OBJECT
public:
    static constexpr double spacing = 6.0;
    static constexpr double minimumScale = 0.8;

    explicit StatusLegalLine(QWidget* parent = nullptr);

    // The width the line takes at its full size.
    double naturalWidth() const;
    // The font scale and where the link is drawn at the current width (an empty rectangle when
    // the link is elided away).
    double shownScale() const;
    QRectF linkRect() const;
    bool isLinkHovered() const { return linkHovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Piece {
        QString text;
        QColor colour;
        QRectF rect;
        bool link = false;
    };
    // The pieces as drawn at the current width: shrunk, then cut from the end.
    std::vector<Piece> layout(QFont& font) const;
    void setLinkHovered(bool hovered);
    QFont shownFont() const;

    bool linkHovered_ = false;
    bool pressedOnLink_ = false;
};

}  // namespace corvinelle::views
