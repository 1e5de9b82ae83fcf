#include "app/platform/imaging/Filters.h"

#include "Pixels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>
#include <utility>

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

// A mask with soft and hard features everywhere, off the origin.
Mask bumpyMask() {
    cv::Mat coverage(30, 40, CV_32FC1);
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 40; ++c)
            coverage.at<float>(r, c) = float(0.5 + 0.5 * std::sin(0.7 * c + 0.3 * r) * std::cos(0.45 * r - 0.2 * c));
    coverage(cv::Rect(12, 8, 9, 7)).setTo(1.0f);
    coverage(cv::Rect(25, 18, 6, 5)).setTo(0.0f);
    return Mask(coverage, 5, 7, {5, 7, 40, 30});
}

// `part` of `mask` as its own mask.
Mask cut(const Mask& mask, PixelRect part) {
    const PixelRect g = mask.grid();
    return Mask(mask.mat()(cv::Rect(part.x - g.x, g.maxY() - part.maxY(), part.width, part.height)).clone(), part.x,
                part.y, {double(part.x), double(part.y), double(part.width), double(part.height)});
}

double largestDifference(const Mask& a, const Mask& b) {
    EXPECT_EQ(a.grid(), b.grid());
    return cv::norm(a.mat(), b.mat(), cv::NORM_INF);
}

TEST(FiltersWithin, EqualTheWholeMasksFiltersCutToThePart) {
    const Mask mask = bumpyMask();
    // Inside, and touching the raster's lower-left corner, where the outside counts as 0.
    for (const PixelRect part : {PixelRect{14, 15, 20, 12}, PixelRect{5, 7, 17, 9}}) {
        SCOPED_TRACE(::testing::Message() << part.x << "," << part.y);
        for (const double radius : {1.35, 2.5, 3.2, 4.805, 9.5}) {
            SCOPED_TRACE(radius);
            EXPECT_EQ(largestDifference(erodeDiscWithin(mask, part, radius), cut(erodeDisc(mask, radius), part)), 0.0);
            EXPECT_EQ(largestDifference(dilateDiscWithin(mask, part, radius), cut(dilateDisc(mask, radius), part)), 0.0);
        }
    }
    // The blurs see nothing around the mask: the part is a mask of its own. A tall narrow part
    // is blurred on its side.
    for (const PixelRect part : {PixelRect{14, 15, 20, 12}, PixelRect{9, 8, 5, 28}}) {
        const Mask alone = cut(mask, part);
        for (const double sigma : {1.1, 7.0}) {
            SCOPED_TRACE(::testing::Message() << part.width << "x" << part.height << " sigma " << sigma);
            const Mask blurred = gaussianBlurWithin(alone, sigma);
            EXPECT_EQ(blurred.extent(), alone.extent());
            EXPECT_LT(largestDifference(blurred, cut(gaussianBlur(alone, sigma), part)), 1e-5);
        }
    }
    for (const PixelRect grid : {PixelRect{3, 4, 40, 30}, PixelRect{3, 4, 6, 40}}) {
        const Image image = filledImage(grid, Bgra{40, 80, 120, 160});
        const Image blurred = gaussianBlurWithin(image, 1.5);
        EXPECT_EQ(blurred.grid(), image.grid());
        const QImage expected = gaussianBlur(image, 1.5).rendered(image.grid());
        const cv::Mat expectedMat(expected.height(), expected.width(), CV_8UC4, const_cast<uchar*>(expected.constBits()),
                                  std::size_t(expected.bytesPerLine()));
        EXPECT_LE(cv::norm(blurred.constMat(), expectedMat, cv::NORM_INF), 1.0);
    }
}

TEST(FiltersWithin, ShiftedMovesBilinearlyUpAndRightWithZerosMovingIn) {
    const Mask mask = bumpyMask();
    // Whole pixels: an exact move (one up is one row nearer the top).
    const Mask whole = shifted(mask, 3.0, 1.0);
    EXPECT_EQ(whole.grid(), mask.grid());
    EXPECT_EQ(whole.mat().at<float>(0, 3 + 10), mask.mat().at<float>(1, 10));
    EXPECT_EQ(whole.mat().at<float>(20, 2), 0.0f);   // moved in from the left
    EXPECT_EQ(whole.mat().at<float>(29, 20), 0.0f);  // moved in from below
    // Fractions: OpenCV's bilinear warp, which rounds its weights to 1/32.
    for (const auto& [dx, dy] : {std::pair{0.35, -0.55}, std::pair{-1.7, 2.25}, std::pair{12.4, -0.2}}) {
        SCOPED_TRACE(::testing::Message() << dx << "," << dy);
        cv::Mat expected;
        cv::warpAffine(mask.mat(), expected, cv::Matx23d(1, 0, -dx, 0, 1, dy), mask.mat().size(),
                       cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        EXPECT_LT(cv::norm(shifted(mask, dx, dy).mat(), expected, cv::NORM_INF), 0.02);
    }
    EXPECT_EQ(cv::countNonZero(shifted(mask, 40.5, 0).mat()), 0);
    EXPECT_EQ(cv::countNonZero(shifted(mask, std::nan(""), 0).mat()), 0);
}

}  // namespace
}  // namespace corvinelle::imaging
