#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Image.h"
#include "app/platform/imaging/Transform.h"

#include "Pixels.h"

#include <QColor>

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvinelle::imaging {
namespace {

using testing::Bgra;
using testing::filledImage;
using testing::pixelAt;
using testing::setPixel;

constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kClear{0, 0, 0, 0};

TEST(Image, LowerLeftPixelCentreIsInTheBottomRasterRow) {
    const Image image = filledImage({0, 0, 4, 3}, kClear);
    EXPECT_EQ(image.pixelCentre(0, 2), (PointD{0.5, 0.5}));  // QImage row 2 is the bottom one
    EXPECT_EQ(image.pixelCentre(3, 0), (PointD{3.5, 2.5}));
}

TEST(Image, FromQImageSharesPremultipliedPixelsAndConvertsOthers) {
    QImage premultiplied(5, 4, QImage::Format_ARGB32_Premultiplied);
    premultiplied.fill(Qt::red);
    const Image shared = Image::fromQImage(premultiplied);
    EXPECT_EQ(shared.constBits(), premultiplied.constBits());
    EXPECT_EQ(shared.extent(), (RectD{0, 0, 5, 4}));

    QImage straight(2, 1, QImage::Format_ARGB32);
    straight.fill(QColor(255, 0, 0, 128));
    const Image converted = Image::fromQImage(straight);
    EXPECT_EQ(converted.toQImage().format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(pixelAt(converted, 1, 0), (Bgra{0, 0, 128, 128}));

    EXPECT_TRUE(Image::fromQImage(QImage()).isEmpty());
}

TEST(Image, MatViewDetachesFromCopies) {
    Image a = filledImage({0, 0, 2, 2}, kClear);
    const Image b = a;
    a.mat().at<cv::Vec4b>(0, 0) = cv::Vec4b(1, 2, 3, 4);
    EXPECT_EQ(pixelAt(a, 0, 1), (Bgra{1, 2, 3, 4}));
    EXPECT_EQ(pixelAt(b, 0, 1), kClear);
}

TEST(Image, RenderedRegionIsTransparentBeyondTheRaster) {
    Image image = filledImage({2, 1, 2, 2}, kRed);
    const QImage out = image.rendered({0, 0, 5, 4});
    ASSERT_EQ(out.size(), QSize(5, 4));
    const Image view = Image::fromQImage(out);
    EXPECT_EQ(pixelAt(view, 2, 1), kRed);
    EXPECT_EQ(pixelAt(view, 3, 2), kRed);
    EXPECT_EQ(pixelAt(view, 1, 1), kClear);
    EXPECT_EQ(pixelAt(view, 4, 3), kClear);
    EXPECT_EQ(image.rendered(image.grid()).cacheKey(), image.toQImage().cacheKey());
}

// A bitmap handed back for reuse is written over only when nothing else holds it and it has
// the region's size; what it held before never shows through.
TEST(Image, RenderedIntoABitmapReusesOnlyOneNobodyElseHolds) {
    const Image image = filledImage({2, 1, 2, 2}, kRed);
    const QImage fresh = image.rendered({0, 0, 5, 4});
    auto stale = [] {
        QImage b(5, 4, QImage::Format_ARGB32_Premultiplied);
        b.fill(Qt::green);
        return b;
    };
    {
        QImage spare = stale();
        const uchar* pixels = spare.constBits();
        const QImage out = image.rendered({0, 0, 5, 4}, std::move(spare));
        EXPECT_EQ(out.constBits(), pixels);  // written in place
        EXPECT_EQ(out, fresh);
    }
    {
        const QImage shown = stale();  // still on a layer
        const QImage out = image.rendered({0, 0, 5, 4}, shown);
        EXPECT_NE(out.constBits(), shown.constBits());
        EXPECT_EQ(out, fresh);
        EXPECT_EQ(shown, stale());
    }
    const QImage out = image.rendered({0, 0, 6, 4}, stale());  // another size
    EXPECT_EQ(out.size(), QSize(6, 4));
    EXPECT_EQ(out.copy(0, 0, 5, 4), fresh);
}

TEST(Translated, WholePixelsMoveRightAndUpWithoutResampling) {
    Image image = filledImage({0, 0, 4, 4}, kClear);
    setPixel(image, 0, 0, kRed);  // lower left
    const Image moved = translated(image, 3, 2);
    EXPECT_EQ(moved.grid(), (PixelRect{3, 2, 4, 4}));
    EXPECT_EQ(moved.extent(), (RectD{3, 2, 4, 4}));
    EXPECT_EQ(moved.toQImage().cacheKey(), image.toQImage().cacheKey());

    // On a canvas from the origin the pixel lands 3 columns right and 2 rows higher up,
    // which is 2 QImage rows nearer the top.
    const QImage canvas = moved.rendered({0, 0, 8, 8});
    EXPECT_EQ(canvas.pixelColor(0, 7).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(3, 5), QColor(Qt::red));
}

TEST(Translated, FractionsSpreadAPixelBilinearly) {
    Image image = filledImage({0, 0, 1, 1}, {0, 0, 255, 255});
    const Image moved = translated(image, 0.5, 0.25);
    EXPECT_EQ(moved.grid(), (PixelRect{0, 0, 2, 2}));
    EXPECT_EQ(moved.extent(), (RectD{0.5, 0.25, 1, 1}));
    // Centre (0.5, 0.5) moves to (1.0, 0.75): half each way in x, three quarters in the lower row.
    for (int x : {0, 1}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(pixelAt(moved, x, 0)[3], 255 * 0.375, 1.5);
        EXPECT_NEAR(pixelAt(moved, x, 1)[3], 255 * 0.125, 1.5);
    }
    const Image left = translated(image, -1.75, 0);
    EXPECT_EQ(left.grid(), (PixelRect{-2, 0, 2, 1}));
    EXPECT_NEAR(pixelAt(left, -2, 0)[3], 255 * 0.75, 1.5);
    EXPECT_NEAR(pixelAt(left, -1, 0)[3], 255 * 0.25, 1.5);
}

TEST(Translated, RejectsOffsetsThatAreNotFinite) {
    const Image image = filledImage({0, 0, 2, 2}, kRed);
    EXPECT_THROW(translated(image, NAN, 0), std::invalid_argument);
    EXPECT_THROW(translated(image, 0, INFINITY), std::invalid_argument);
    EXPECT_THROW(translated(image, 1e12, 0), std::invalid_argument);
}

TEST(Scaled, HalvingOnEvenPixelsAveragesEachBlockInPlace) {
    // A 4 x 2 block at (2, 4): the left 2 x 2 red, the right half transparent but one pixel.
    Image image = filledImage({2, 4, 4, 2}, kClear);
    for (int x : {2, 3})
        for (int y : {4, 5}) setPixel(image, x, y, kRed);
    setPixel(image, 5, 5, kRed);
    const Image half = scaled(image, 0.5);
    EXPECT_EQ(half.grid(), (PixelRect{1, 2, 2, 1}));
    EXPECT_EQ(half.extent(), (RectD{1, 2, 2, 1}));
    EXPECT_EQ(pixelAt(half, 1, 2), kRed);
    EXPECT_EQ(pixelAt(half, 2, 2), (Bgra{0, 0, 64, 64}));  // a quarter, premultiplied

    // Enlarging interpolates; the extent scales exactly.
    const Image twice = scaled(filledImage({1, 1, 2, 2}, kRed), 2.0);
    EXPECT_EQ(twice.grid(), (PixelRect{2, 2, 4, 4}));
    EXPECT_EQ(pixelAt(twice, 3, 3), kRed);
    // Uneven corners snap to whole pixels; the extent stays inside the raster.
    const Image third = scaled(filledImage({1, 0, 4, 5}, kRed), 1.0 / 3.0);
    EXPECT_EQ(third.grid(), (PixelRect{0, 0, 1, 2}));
    EXPECT_EQ(intersected(third.extent(), {0, 0, 1, 2}), third.extent());
}

TEST(Scaled, RejectsFactorsThatAreNotPositiveAndFinite) {
    const Image image = filledImage({0, 0, 2, 2}, kRed);
    for (double f : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        SCOPED_TRACE(f);
        EXPECT_THROW(scaled(image, f), std::invalid_argument);
    }
    EXPECT_THROW(scaled(image, 1e12), std::invalid_argument);
    EXPECT_EQ(scaled(image, 1.0).toQImage().cacheKey(), image.toQImage().cacheKey());
}

TEST(AreaReduced, AveragesEachSourceAreaIntoTheExactSize) {
    // Columns alternating opaque white and clear: halved across, each pixel is half of each.
    QImage stripes(6, 4, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) stripes.setPixel(x, y, x % 2 ? 0u : 0xffffffffu);
    const QImage half = areaReduced(stripes, QSize(3, 2));
    ASSERT_EQ(half.size(), QSize(3, 2));
    EXPECT_EQ(half.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(half.pixel(x, y), 0x80808080u) << x << "," << y;

    // Opaque RGB32 is read as it is stored; a factor that is not whole still lands on the size.
    QImage opaque(10, 7, QImage::Format_RGB32);
    opaque.fill(QColor(200, 100, 50));
    const QImage reduced = areaReduced(opaque, QSize(4, 3));
    ASSERT_EQ(reduced.size(), QSize(4, 3));
    EXPECT_EQ(reduced.pixel(3, 2), qRgba(200, 100, 50, 255));

    EXPECT_EQ(areaReduced(opaque, opaque.size()).size(), opaque.size());
    EXPECT_TRUE(areaReduced(QImage(), QSize(2, 2)).isNull());
    EXPECT_TRUE(areaReduced(opaque, QSize(0, 3)).isNull());
}

TEST(Cropped, KeepsPixelsWhoseCentresLieInside) {
    Image image = filledImage({0, 0, 10, 10}, kRed);
    const struct {
        RectD rect;
        PixelRect grid;
        RectD extent;
    } cases[] = {
        {{2.4, 3.6, 5.2, 2.0}, {2, 4, 6, 2}, {2.4, 4.0, 5.2, 1.6}},
        {{-5, -5, 100, 100}, {0, 0, 10, 10}, {0, 0, 10, 10}},
        {{0.3, 0.2, 9.9, 9.9}, {0, 0, 10, 10}, {0.3, 0.2, 9.7, 9.8}},
        {{9.6, 0, 5, 5}, {}, {}},
        {{0, 0, NAN, 5}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rect.x);
        const Image out = cropped(image, c.rect);
        EXPECT_EQ(out.grid(), c.grid);
        EXPECT_EQ(out.extent().x, c.extent.x);
        EXPECT_NEAR(out.extent().width, c.extent.width, 1e-12);
        EXPECT_NEAR(out.extent().height, c.extent.height, 1e-12);
    }
    // A crop that keeps every pixel keeps the very raster.
    EXPECT_EQ(cropped(image, {0.3, 0.2, 9.9, 9.9}).toQImage().cacheKey(), image.toQImage().cacheKey());
}

// The warp laid over a few rows at a time gives the pixels of the warped image laid over, also
// where it runs past a target that sits elsewhere on the grid, and under a projective map.
TEST(PerspectiveWarpOverOnto, EqualsTheWarpedImageLaidOver) {
    const cv::Mat noise = testing::premultipliedNoise(90, 70, 3);
    const QImage raster(noise.data, noise.cols, noise.rows, int(noise.step[0]), QImage::Format_ARGB32_Premultiplied);
    const Image source(raster.copy(), -4, 6, {-4.0, 6.0, 90.0, 70.0});
    const cv::Mat backdropNoise = testing::premultipliedNoise(120, 80, 4);
    const QImage backdrop = QImage(backdropNoise.data, 120, 80, int(backdropNoise.step[0]),
                                   QImage::Format_ARGB32_Premultiplied)
                                .copy();
    const Projective maps[] = {{1.1, 0, 13.25, 0, 0.9, -3.5, 0, 0, 1},
                               {0.95, -0.2, 20.0, 0.18, 0.97, 5.0, 0, 0, 1},
                               {1.0, 0.1, 4.0, -0.05, 1.05, 2.0, 0.001, 0.0005, 1.0}};
    for (const Projective& map : maps)
        for (const RectD& out : {RectD{0, 0, 120, 80}, RectD{-30.5, 40.2, 200, 90}}) {
            Image expected(backdrop, 10, -5, {10, -5, 120, 80});
            overOnto(expected, perspectiveWarp(source, map, out));
            Image direct(backdrop.copy(), 10, -5, {10, -5, 120, 80});
            perspectiveWarpOverOnto(direct, source, map, out);
            EXPECT_EQ(direct.toQImage(), expected.toQImage());
            EXPECT_EQ(direct.grid(), expected.grid());
        }
}

}  // namespace
}  // namespace corvinelle::imaging
