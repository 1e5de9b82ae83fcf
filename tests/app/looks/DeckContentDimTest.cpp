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

// A plate with a colour gradient, a half-transparent band and a fully transparent corner.
QImage testPlate() {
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

using Channel = int (*)(QRgb);

// Every pixel of `out` is `in` with its colour bytes times `factor` (±1) and its alpha kept.
void expectScaled(const QImage& in, const QImage& out, double factor) {
    ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(out.size(), in.size());
    int worst = 0;
    for (int y = 0; y < in.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(out.constScanLine(y));
        for (int x = 0; x < in.width(); ++x) {
            ASSERT_EQ(qAlpha(b[x]), qAlpha(a[x])) << x << "," << y;
            for (const Channel channel : {Channel{qRed}, Channel{qGreen}, Channel{qBlue}}) {
                const int expected = static_cast<int>(std::lround(channel(a[x]) * factor));
                worst = std::max(worst, std::abs(channel(b[x]) - expected));
            }
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(DeckContentDim, ANegligibleDimReturnsTheInputItselfShared) {
    const QImage plate = testPlate();
    for (const double dim : {0.0, 0.0005, -2.0, static_cast<double>(NAN)}) {
        SCOPED_TRACE(dim);
        const QImage out = applyContentDim(plate, dim);
        EXPECT_EQ(out.cacheKey(), plate.cacheKey());
        EXPECT_EQ(out.constBits(), plate.constBits());
    }
    EXPECT_TRUE(applyContentDim(QImage(), 0.5).isNull());
}

TEST(DeckContentDim, ColourIsScaledAndAlphaKept) {
    const QImage plate = testPlate();
    const struct { double dim, factor; } cases[] = {{1.0, 0.0}, {1.7, 0.0}, {0.5, 0.5}, {0.3, 0.7}, {0.0011, 0.9989}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dim);
        const QImage out = applyContentDim(plate, c.dim);
        EXPECT_NE(out.cacheKey(), plate.cacheKey());
        expectScaled(plate, out, c.factor);
    }

    QImage pixels(2, 1, QImage::Format_ARGB32_Premultiplied);
    pixels.setPixel(0, 0, qRgba(200, 100, 50, 255));
    pixels.setPixel(1, 0, qRgba(100, 60, 20, 128));  // premultiplied: half-transparent
    const QImage half = applyContentDim(pixels, 0.5);
    EXPECT_EQ(half.pixel(0, 0), qRgba(100, 50, 25, 255));
    const QRgb faded = reinterpret_cast<const QRgb*>(half.constScanLine(0))[1];
    EXPECT_EQ(faded, qRgba(50, 30, 10, 128));
    EXPECT_EQ(pixels.pixel(0, 0), qRgba(200, 100, 50, 255));  // the input is untouched

    const QImage black = applyContentDim(pixels, 1.0);
    EXPECT_EQ(reinterpret_cast<const QRgb*>(black.constScanLine(0))[1], qRgba(0, 0, 0, 128));
}

TEST(DeckContentDim, EveryByteValueScalesAlikeInEveryColumn) {
    // Five columns, so the last pixel of each row is handled apart from the first four; each row
    // repeats one pixel, with every byte value as colour and as alpha somewhere.
    QImage ramp(5, 512, QImage::Format_ARGB32_Premultiplied);
    for (int v = 0; v < 256; ++v) {
        for (int x = 0; x < 5; ++x) {
            ramp.setPixel(x, v, qRgba(v, v / 2, 0, 255));
            ramp.setPixel(x, 256 + v, qRgba(v, v / 3, v, v));
        }
    }
    for (const double dim : {0.5, 0.3, 0.42, 0.9, 0.0015}) {
        SCOPED_TRACE(dim);
        const QImage out = applyContentDim(ramp, dim);
        expectScaled(ramp, out, 1.0 - dim);
        for (int y = 0; y < out.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(out.constScanLine(y));
            for (int x = 1; x < 5; ++x) ASSERT_EQ(row[x], row[0]) << x << "," << y;
        }
    }
}

TEST(DeckContentDim, OtherFormatsAreConvertedFirst) {
    QImage straight(1, 1, QImage::Format_ARGB32);
    straight.setPixel(0, 0, qRgba(200, 100, 40, 128));
    const QImage out = applyContentDim(straight, 0.5);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    expectScaled(straight.convertToFormat(QImage::Format_ARGB32_Premultiplied), out, 0.5);
}

TEST(DeckContentDim, WritesBeforeAndAfterForReview) {
    const QImage plate = testPlate();
    const std::string dir = CORVINELLE_TEST_TMP;
    EXPECT_TRUE(plate.save(QString::fromStdString(dir + "/deck-content-dim-before.png")));
    EXPECT_TRUE(applyContentDim(plate, 0.3).save(QString::fromStdString(dir + "/deck-content-dim-after-0.3.png")));
    EXPECT_TRUE(applyContentDim(plate, 1.0).save(QString::fromStdString(dir + "/deck-content-dim-after-1.png")));
}

}  // namespace
}  // namespace corvinelle::looks
