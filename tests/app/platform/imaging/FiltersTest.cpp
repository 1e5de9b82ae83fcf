#include "app/platform/imaging/Filters.h"

#include "Pixels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <stdexcept>

namespace corvinelle::imaging {
namespace {

using testing::Bgra;
using testing::filledImage;
using testing::pixelAt;

TEST(ColorMatrix, AlphaRowScalesPremultipliedChannelsAndRowsRemapColours) {
    ColorMatrix half;
    half.a = {0, 0, 0, 0.5};
    const Image translucent = colorMatrix(filledImage({0, 0, 1, 1}, {40, 100, 200, 200}), half);
    const Bgra got = pixelAt(translucent, 0, 0);
    const Bgra want{20, 50, 100, 100};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1) << k;

    ColorMatrix swapRedGreen;
    swapRedGreen.r = {0, 1, 0, 0};
    swapRedGreen.g = {1, 0, 0, 0};
    EXPECT_EQ(pixelAt(colorMatrix(filledImage({0, 0, 1, 1}, {0, 0, 255, 255}), swapRedGreen), 0, 0),
              (Bgra{0, 255, 0, 255}));
    // Unpremultiplied before the matrix: a half-transparent red stays pure red at half alpha.
    EXPECT_EQ(pixelAt(colorMatrix(filledImage({0, 0, 1, 1}, {0, 0, 128, 128}), swapRedGreen), 0, 0),
              (Bgra{0, 128, 0, 128}));

    // Results are clamped into 0...1 before premultiplying.
    ColorMatrix boost;
    boost.r = {4, 0, 0, 0};
    boost.bias = {0, -1, 0, 0};
    EXPECT_EQ(pixelAt(colorMatrix(filledImage({0, 0, 1, 1}, {0, 200, 100, 200}), boost), 0, 0),
              (Bgra{0, 0, 200, 200}));
}

TEST(Mono, WeighsChannelsByRec709LumaAndKeepsAlpha) {
    const struct { Bgra in; int grey; } cases[] = {
        {{0, 0, 255, 255}, 54},      // red: 0.2126
        {{0, 255, 0, 255}, 182},     // green: 0.7152
        {{255, 0, 0, 255}, 18},      // blue: 0.0722
        {{0, 0, 128, 128}, 27},      // premultiplied half red stays half of full red's grey
        {{200, 200, 200, 200}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grey);
        EXPECT_EQ(pixelAt(mono(filledImage({0, 0, 1, 1}, c.in)), 0, 0), (Bgra{c.grey, c.grey, c.grey, c.in[3]}));
    }
}

TEST(GaussianBlur, SpreadsIntoTransparentPaddingAndKeepsTheAlphaSum) {
    const Image square = filledImage({0, 0, 9, 9}, {255, 255, 255, 255});
    const Image blurred = gaussianBlur(square, 2.0);
    EXPECT_EQ(blurred.grid(), (PixelRect{-6, -6, 21, 21}));
    EXPECT_EQ(blurred.extent(), (RectD{-6, -6, 21, 21}));

    const cv::Scalar sums = cv::sum(blurred.constMat());
    EXPECT_NEAR(sums[3], 81 * 255, 81 * 255 * 0.01);

    // Mid-height profile: the square's edge column is about half covered (a border that
    // clamped would keep it near full), the blur reaches 3 px out clearly and fades to almost
    // nothing 6 px out.
    EXPECT_NEAR(pixelAt(blurred, 0, 4)[3], 128, 25);
    EXPECT_GT(pixelAt(blurred, -3, 4)[3], 10);
    EXPECT_LE(pixelAt(blurred, -6, 4)[3], 2);
    EXPECT_GT(pixelAt(blurred, 4, 4)[3], 230);

    EXPECT_EQ(gaussianBlur(square, 0).toQImage().cacheKey(), square.toQImage().cacheKey());
    EXPECT_EQ(gaussianBlur(square, NAN).grid(), square.grid());
    EXPECT_THROW(gaussianBlur(square, 1e9), std::invalid_argument);
}

TEST(Glow, BlursTheShapesAlphaInItsOwnColour) {
    // Any colour of shape: only its alpha counts.
    const Image shape = filledImage({0, 0, 9, 9}, {10, 200, 30, 255});
    const Image glowing = glow(shape, {1.0, 0.5, 0.0, 0.5}, 2.0);
    EXPECT_EQ(glowing.grid(), (PixelRect{-6, -6, 21, 21}));
    EXPECT_EQ(glowing.extent(), (RectD{-6, -6, 21, 21}));
    // The same as blurring the shape filled with the colour, premultiplied.
    const Image reference = gaussianBlur(filledImage({0, 0, 9, 9}, {0, 64, 128, 128}), 2.0);
    for (int y = -6; y < 15; ++y)
        for (int x = -6; x < 15; ++x) {
            const Bgra a = pixelAt(glowing, x, y), b = pixelAt(reference, x, y);
            for (int k = 0; k < 4; ++k) ASSERT_NEAR(a[k], b[k], 1) << x << "," << y << " channel " << k;
        }
    // A wide glow, blurred at half resolution, stays close to the full blur.
    const Image wide = glow(filledImage({0, 0, 31, 7}, {0, 0, 0, 255}), {1, 1, 1, 1}, 5.5);
    const Image full = gaussianBlur(filledImage({0, 0, 31, 7}, {255, 255, 255, 255}), 5.5);
    EXPECT_EQ(wide.grid(), full.grid());
    for (int y = full.grid().y; y < full.grid().maxY(); ++y)
        for (int x = full.grid().x; x < full.grid().maxX(); ++x)
            ASSERT_NEAR(pixelAt(wide, x, y)[3], pixelAt(full, x, y)[3], 3) << x << "," << y;
    EXPECT_EQ(pixelAt(glow(shape, {1, 1, 1, 1}, 0), 4, 4), (Bgra{255, 255, 255, 255}));
    EXPECT_THROW(glow(shape, {1, 1, 1, 1}, 1e9), std::invalid_argument);
}

int countAbove(const Mask& mask, float level) { return cv::countNonZero(mask.mat() > level); }

TEST(Morphology, DiscOfFractionalRadiusErodesFromTheEdgeAndDilatesOutwards) {
    const Mask ones(cv::Mat::ones(20, 20, CV_32FC1), 0, 0, {0, 0, 20, 20});

    const Mask eroded = erodeDisc(ones, 2.5);
    EXPECT_EQ(eroded.grid(), ones.grid());
    EXPECT_EQ(countAbove(eroded, 0.5f), 16 * 16);
    EXPECT_EQ(cv::countNonZero(eroded.mat()(cv::Rect(2, 2, 16, 16)) > 0.5f), 16 * 16);

    const Mask dilated = dilateDisc(ones, 2.5);
    EXPECT_EQ(dilated.grid(), (PixelRect{-3, -3, 26, 26}));
    EXPECT_EQ(dilated.extent(), (RectD{-2.5, -2.5, 25, 25}));
    // dx² + dy² <= 6.25 leaves out the (±2, ±2) corners of the 5 x 5 block.
    EXPECT_EQ(countAbove(dilated, 0.5f), 24 * 24 - 4);
    EXPECT_EQ(dilated.mat().at<float>(1, 1), 0.0f);
    EXPECT_EQ(dilated.mat().at<float>(1, 2), 1.0f);

    EXPECT_EQ(countAbove(erodeDisc(ones, 0.5), 0.5f), 400);
    EXPECT_THROW(dilateDisc(ones, 1e6), std::invalid_argument);
}

}  // namespace
}  // namespace corvinelle::imaging
