/*
 * Checks what AppBrandMark paints for a given picture, what it paints when there is none, and how
 * the widget sizes itself. Most of the checks paint into a transparent image and read single
 * pixels back, so alpha 0 means that nothing was drawn there. Flat areas are compared exactly,
 * blended ones within a tolerance. The PNGs saved along the way are for looking at; no check reads
 * them.
 */
#include "app/brand/AppBrandMark.h"

#include <QAccessible>
#include <QDir>

#include <cmath>

#include <gtest/gtest.h>

#include "app/brand/CorvinelleBrand.h"
#include "tests/app/support/QtPrinters.h"

namespace corvinelle::brand {
namespace {

// The mark at `size` on a transparent canvas of that size, at one device pixel per point.
QImage drawMark(double size, const QImage& icon) {
    // Rounded up so that a fractional size still fits: 39.5 gets a canvas of 40.
    const int side = static_cast<int>(std::ceil(size));
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    AppBrandMark::paint(p, QRectF(0, 0, size, size), icon);
    p.end();
    canvas.save(QStringLiteral(CORVINELLE_TEST_TMP "/brand-mark-%1-%2.png")
                    .arg(side)
                    .arg(icon.isNull() ? QStringLiteral("tile") : QString::number(icon.width())));
    return canvas;
}

QImage solid(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// For blended pixels, where rounding may shift a channel by a step or so.
void expectNear(QColor actual, QColor expected, int tolerance) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
}

TEST(AppBrandMark, CornerRadiusIsAFifthAndABitOfTheSide) {
    // The radius is 0.22 of the side: 0.22 * 40 = 8.8.
    const struct { double size, radius; } cases[] = {
        {14, 3.08}, {18, 3.96}, {20, 4.4}, {22, 4.84}, {36, 7.92}, {40, 8.8}, {64, 14.08}};
    for (const auto& c : cases) EXPECT_NEAR(AppBrandMark::cornerRadius(c.size), c.radius, 1e-9) << c.size;
}

TEST(AppBrandMark, WideIconIsFittedWithItsShadowBelow) {
    const QImage mark = drawMark(40, solid(100, 50, Qt::red));
    // Fitted to 40 x 20, centred: rows 10 to 29.
    EXPECT_EQ(QColor(mark.pixel(20, 20)), QColor(Qt::red));
    // Row 4 lies above the picture, and the shadow must not reach up there either.
    EXPECT_EQ(qAlpha(mark.pixel(20, 4)), 0);
    // Just under the picture: the shadow, black and partly opaque.
    const QRgb under = mark.pixel(20, 30);
    EXPECT_GT(qAlpha(under), 8);
    EXPECT_LT(qAlpha(under), 128);
    EXPECT_EQ(qRed(under), 0);
    // The rounded clip follows the square, not the fitted picture: its corners stay square.
    EXPECT_EQ(QColor(mark.pixel(0, 11)), QColor(Qt::red));
}

TEST(AppBrandMark, SquareIconHasRoundedCorners) {
    const QImage mark = drawMark(40, solid(64, 64, Qt::blue));
    // With a radius of 8.8 the corner pixels fall wholly outside the arc, while the middle of an
    // edge keeps the full colour.
    EXPECT_EQ(qAlpha(mark.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(mark.pixel(39, 0)), 0);
    EXPECT_EQ(QColor(mark.pixel(20, 0)), QColor(Qt::blue));
    EXPECT_EQ(QColor(mark.pixel(0, 20)), QColor(Qt::blue));
}

TEST(AppBrandMark, WithoutIconDrawsTheOutlinedTile) {
    const QImage mark = drawMark(40, QImage());
    EXPECT_EQ(QColor(mark.pixel(20, 20)), CorvinelleBrand::surface());
    const QColor sand = CorvinelleBrand::sand(), surface = CorvinelleBrand::surface();
    // The outline is sand at 70 % over the surface colour. For red that is 0.7 * 184 + 0.3 * 43 =
    // 141.7, so 142.
    const QColor edge(qRound(0.7 * sand.red() + 0.3 * surface.red()), qRound(0.7 * sand.green() + 0.3 * surface.green()),
                      qRound(0.7 * sand.blue() + 0.3 * surface.blue()));
    for (const QPoint at : {QPoint(20, 0), QPoint(0, 20), QPoint(39, 20), QPoint(20, 39)}) {
        // Packs the point into one number for the failure message: (39, 20) shows as 3920.
        SCOPED_TRACE(at.x() * 100 + at.y());
        expectNear(QColor(mark.pixel(at)), edge, 2);
    }
    EXPECT_EQ(qAlpha(mark.pixel(0, 0)), 0);

    // No shadow: nothing is drawn outside the square.
    QImage larger(48, 48, QImage::Format_ARGB32_Premultiplied);
    // Eight pixels wider than the mark, so row 40 and column 40 are the first ones outside it.
    larger.fill(Qt::transparent);
    QPainter p(&larger);
    AppBrandMark::paint(p, QRectF(0, 0, 40, 40), QImage());
    p.end();
    for (const QPoint at : {QPoint(20, 40), QPoint(20, 41), QPoint(40, 20)}) EXPECT_EQ(qAlpha(larger.pixel(at)), 0);
}

TEST(AppBrandMark, WidgetIsAFixedDecorativeSquareShowingTheMark) {
    AppBrandMark standard;
    EXPECT_EQ(standard.size(), QSize(20, 20));
    // Equal minimum and maximum sizes are what keep a layout from stretching the mark.
    EXPECT_EQ(standard.minimumSize(), standard.maximumSize());
    EXPECT_EQ(standard.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(standard.accessibleName().isEmpty());

    AppBrandMark large(64);
    EXPECT_EQ(large.size(), QSize(64, 64));
    // grab() renders the widget without it having to be shown.
    const QImage shown = large.grab().toImage();
    shown.save(QStringLiteral(CORVINELLE_TEST_TMP "/brand-mark-widget-64.png"));
    // The compiled-in mark: a dark tile with a light card in the middle, transparent corners.
    EXPECT_GT(qAlpha(shown.pixel(32, 4)), 200);
    EXPECT_GT(qGray(shown.pixel(32, 34)), qGray(shown.pixel(32, 4)));
}

}  // namespace
}  // namespace corvinelle::brand
