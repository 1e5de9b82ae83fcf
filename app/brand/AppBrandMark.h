#pragma once

// The application's mark: its icon picture in a rounded square with a soft shadow, or, when no
// picture is found, a surface-coloured tile with a sand outline. Decoration only: it takes no
// focus and has no accessible name (the text beside it names the application).
//
// Threads: main thread only. The composed pictures are cached per size and device pixel ratio;
// the cache holds a few entries and is emptied when full.

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QWidget>

namespace corvinelle::brand {

class AppBrandMark : public QWidget {
    Q_OBJECT
public:
    static constexpr double defaultSize = 20.0;
    // Corner radius over the mark's side; circular corners stand in for continuous ones.
    static constexpr double cornerRadiusFactor = 0.22;
    static constexpr double shadowOpacity = 0.25;
    static constexpr double shadowBlurPoints = 1.0;
    static constexpr double shadowOffsetYPoints = 0.5;  // downwards
    static constexpr double outlineOpacity = 0.7;
    static constexpr double outlineWidthPoints = 1.0;

    explicit AppBrandMark(double size = defaultSize, QWidget* parent = nullptr);

    double markSize() const { return size_; }

    static double cornerRadius(double size) { return cornerRadiusFactor * size; }

    // Draws the mark into the square `rect` (its top-left corner and width; a taller or wider
    // rect is not stretched), so painted cards and cells show the same mark as the widget.
    static void paint(QPainter& painter, const QRectF& rect);
    // The same with a given picture (a null image draws the tile), composed afresh.
    static void paint(QPainter& painter, const QRectF& rect, const QImage& icon);

    // The picture of the mark for `icon` at `size` points and `dpr` device pixels per point:
    // `icon` fitted and clipped to the rounded square, its shadow beneath. The raster covers the
    // square plus `shadowMargin(size, dpr)` device pixels on every side, so the shadow is not cut.
    static QImage composeIcon(const QImage& icon, double size, double dpr);
    static int shadowMargin(double dpr);

    // The fallback tile (no picture found), drawn straight into `rect`'s square.
    static void paintTile(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
};

}  // namespace corvinelle::brand
