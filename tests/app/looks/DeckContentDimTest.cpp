/*
 * Checks applyContentDim, which multiplies the stored colour bytes by one minus the dim and leaves
 * alpha alone. expectScaled compares input and output pixel by pixel within one level, and the
 * tests feed it a drawn plate and a ramp of byte values. Other tests hold the cases where the
 * input's own buffer comes back and a few exact results.
 */
#include "app/looks/DeckContentDim.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <string>

namespace corvinelle::looks {
namespace {

using imaging::Image;

// A plate with a colour gradient, a half-transparent band and a fully transparent corner.
QImage testPlate() {
    // The fill comes first because a new QImage has undefined pixels. The corner from column 80
    // and row 40 is not painted again and stays transparent.
    QImage image(96, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QLinearGradient g(0, 0, 96, 64);
    g.setColorAt(0, QColor(230, 60, 20));
    g.setColorAt(1, QColor(30, 120, 250));
    p.fillRect(QRect(0, 0, 96, 40), g);
    p.fillRect(QRect(0, 40, 80, 24), QColor(200, 100, 50, 128));
    p.end();
    return image;
}

// Reads the stored word, so the colours are the premultiplied bytes. The pixel is returned by
// value, since the QImage it is read from may be a temporary.
QRgb rawPixel(const Image& image, int x, int y) {
    return reinterpret_cast<const QRgb*>(image.toQImage().constScanLine(y))[x];
}

using Channel = int (*)(QRgb);

// Every pixel of `out` is `in` with its colour bytes times `factor` (±1) and its alpha kept.
void expectScaled(const Image& in, const Image& out, double factor) {
    // The format comes first because rawPixel reads 32-bit words. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(out.toQImage().format(), QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(out.grid(), in.grid());
    ASSERT_EQ(out.extent(), in.extent());
    int worst = 0;
    for (int y = 0; y < in.height(); ++y) {
        for (int x = 0; x < in.width(); ++x) {
            const QRgb a = rawPixel(in, x, y);
            const QRgb b = rawPixel(out, x, y);
            ASSERT_EQ(qAlpha(b), qAlpha(a)) << x << "," << y;
            for (const Channel channel : {Channel{qRed}, Channel{qGreen}, Channel{qBlue}}) {
                // For a byte of 200 and a factor of 0.7 the expected value is 140, so 139 to 141
                // pass. Only the worst difference is reported, once for the image.
                const int expected = static_cast<int>(std::lround(channel(a) * factor));
                worst = std::max(worst, std::abs(channel(b) - expected));
            }
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(DeckContentDim, ANegligibleDimReturnsTheInputItselfShared) {
    const Image plate = Image::fromQImage(testPlate());
    // Negative and NaN dims count as none. Equal constBits pointers show that no pixels were
    // copied. The limit lies between 0.0005 here and 0.0011 below, which does give a new buffer.
    for (const double dim : {0.0, 0.0005, -2.0, static_cast<double>(NAN)}) {
        SCOPED_TRACE(dim);
        const Image out = applyContentDim(plate, dim);
        EXPECT_EQ(out.constBits(), plate.constBits());
        EXPECT_EQ(out.extent(), plate.extent());
    }
    EXPECT_TRUE(applyContentDim(Image(), 0.5).isEmpty());
}

TEST(DeckContentDim, ColourIsScaledAndAlphaKept) {
    // Placed off the origin with a fractional extent: both are kept.
    const Image plate(testPlate(), -7, 12, {-6.5, 12.25, 95.0, 63.5});
    // The factor is 1 - dim, and a dim above 1 acts as 1: 1.7 gives black, not negative colours.
    const struct { double dim, factor; } cases[] = {{1.0, 0.0}, {1.7, 0.0}, {0.5, 0.5}, {0.3, 0.7}, {0.0011, 0.9989}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dim);
        const Image out = applyContentDim(plate, c.dim);
        EXPECT_NE(out.constBits(), plate.constBits());
        expectScaled(plate, out, c.factor);
    }

    QImage pixels(2, 1, QImage::Format_ARGB32_Premultiplied);
    pixels.setPixel(0, 0, qRgba(200, 100, 50, 255));
    pixels.setPixel(1, 0, qRgba(100, 60, 20, 128));  // premultiplied: half-transparent
    const Image two = Image::fromQImage(pixels);
    const Image half = applyContentDim(two, 0.5);
    EXPECT_EQ(rawPixel(half, 0, 0), qRgba(100, 50, 25, 255));
    EXPECT_EQ(rawPixel(half, 1, 0), qRgba(50, 30, 10, 128));
    EXPECT_EQ(rawPixel(two, 0, 0), qRgba(200, 100, 50, 255));  // the input is untouched
    EXPECT_EQ(rawPixel(applyContentDim(two, 1.0), 1, 0), qRgba(0, 0, 0, 128));
}

TEST(DeckContentDim, EveryByteValueScalesAlikeInEveryColumn) {
    // Five columns, so the last pixel of each row is handled apart from the first four; each row
    // repeats one pixel, with every byte value as colour and as alpha somewhere.
    QImage ramp(5, 512, QImage::Format_ARGB32_Premultiplied);
    for (int v = 0; v < 256; ++v) {
        for (int x = 0; x < 5; ++x) {
            ramp.setPixel(x, v, qRgba(v, v / 2, 0, 255));
            // Colours stay at or below alpha, as premultiplied pixels need: v = 200 gives 200, 66,
            // 200 with alpha 200.
            ramp.setPixel(x, 256 + v, qRgba(v, v / 3, v, v));
        }
    }
    const Image in = Image::fromQImage(ramp);
    for (const double dim : {0.5, 0.3, 0.42, 0.9, 0.0015}) {
        SCOPED_TRACE(dim);
        const Image out = applyContentDim(in, dim);
        expectScaled(in, out, 1.0 - dim);
        for (int y = 0; y < out.height(); ++y) {
            // Equality is exact here, while expectScaled allows one level, so a last column that
            // rounded differently would be caught.
            for (int x = 1; x < 5; ++x) ASSERT_EQ(rawPixel(out, x, y), rawPixel(out, 0, y)) << x << "," << y;
        }
    }
}

TEST(DeckContentDim, WritesBeforeAndAfterForReview) {
    const Image plate = Image::fromQImage(testPlate());
    // The folder must exist already, as QImage::save does not create it. The test checks only that
    // the three images could be written.
    const std::string dir = CORVINELLE_TEST_TMP;
    EXPECT_TRUE(plate.toQImage().save(QString::fromStdString(dir + "/deck-content-dim-before.png")));
    EXPECT_TRUE(applyContentDim(plate, 0.3).toQImage().save(
        QString::fromStdString(dir + "/deck-content-dim-after-0.3.png")));
    EXPECT_TRUE(applyContentDim(plate, 1.0).toQImage().save(
        QString::fromStdString(dir + "/deck-content-dim-after-1.png")));
}

}  // namespace
}  // namespace corvinelle::looks
