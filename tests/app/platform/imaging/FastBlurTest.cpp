#include "app/platform/imaging/BlurredAlphaRows.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/SourceMap.h"

#include "Pixels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace corvinelle::imaging {
namespace {

using testing::Bgra;
using testing::filledImage;
using testing::pixelAt;

// A plate of premultiplied noise over a solid disc, inside a transparent margin: edges, flat
// parts and fine detail, away from the raster's own border.
Image noisyPlate() {
    constexpr int kWidth = 220, kHeight = 150, kMargin = 30;
    Image image = Image::transparent({-7, 4, kWidth, kHeight}, {-7, 4, kWidth, kHeight});
    cv::Mat m = image.mat();
    cv::RNG rng(12345);
    for (int r = kMargin; r < kHeight - kMargin; ++r)
        for (int c = kMargin; c < kWidth - kMargin; ++c) {
            const int a = (c - 110) * (c - 110) + (r - 75) * (r - 75) < 40 * 40 ? 255 : rng.uniform(0, 256);
            auto& px = m.at<cv::Vec4b>(r, c);
            for (int k = 0; k < 3; ++k) px[k] = uchar(rng.uniform(0, a + 1));
            px[3] = uchar(a);
        }
    return image;
}

Mask noisyMask() {
    const Image plate = noisyPlate();
    return Mask::fromAlpha(plate);
}

// Pixels whose premultiplied colour exceeds their alpha, which a blur must never make.
int brighterThanAlpha(const cv::Mat& pixels) {
    int brighter = 0;
    for (int r = 0; r < pixels.rows; ++r)
        for (int c = 0; c < pixels.cols; ++c) {
            const auto& v = pixels.at<cv::Vec4b>(r, c);
            brighter += v[0] > v[3] || v[1] > v[3] || v[2] > v[3];
        }
    return brighter;
}

TEST(FastBlur, MatchesTheExactBlurWithinAFewLevels) {
    const Image plate = noisyPlate();
    const Mask mask = noisyMask();
    for (const double sigma : {6.0, 9.0, 12.0, 18.0, 32.0}) {
        SCOPED_TRACE(sigma);
        const Image exact = gaussianBlur(plate, sigma, BlurPath::exact);
        const Image fast = gaussianBlur(plate, sigma);
        ASSERT_EQ(fast.grid(), exact.grid());
        EXPECT_EQ(fast.extent(), exact.extent());
        cv::Mat diff;
        cv::absdiff(fast.constMat(), exact.constMat(), diff);
        double worst = 0;
        cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
        EXPECT_LE(worst, 3.0);
        const cv::Scalar mean = cv::mean(diff);
        for (int k = 0; k < 4; ++k) EXPECT_LE(mean[k], 0.5) << k;
        const double alphaExact = cv::sum(exact.constMat())[3], alphaFast = cv::sum(fast.constMat())[3];
        EXPECT_NEAR(alphaFast, alphaExact, alphaExact * 0.005);
        EXPECT_EQ(brighterThanAlpha(fast.constMat()), 0);

        const Mask exactMask = gaussianBlur(mask, sigma, BlurPath::exact);
        const Mask fastMask = gaussianBlur(mask, sigma);
        ASSERT_EQ(fastMask.grid(), exactMask.grid());
        EXPECT_EQ(fastMask.extent(), exactMask.extent());
        cv::Mat maskDiff;
        cv::absdiff(fastMask.mat(), exactMask.mat(), maskDiff);
        double worstMask = 0;
        cv::minMaxLoc(maskDiff, nullptr, &worstMask);
        EXPECT_LE(worstMask, 3.0 / 255.0);
        EXPECT_LE(cv::mean(maskDiff)[0], 0.5 / 255.0);
        EXPECT_NEAR(cv::sum(fastMask.mat())[0], cv::sum(exactMask.mat())[0], cv::sum(exactMask.mat())[0] * 0.005);
    }
}

TEST(FastBlur, BelowSigmaSixIsTheExactBlur) {
    const Image plate = noisyPlate();
    const Image automatic = gaussianBlur(plate, 5.9), exact = gaussianBlur(plate, 5.9, BlurPath::exact);
    ASSERT_EQ(automatic.grid(), exact.grid());
    EXPECT_EQ(cv::norm(automatic.constMat(), exact.constMat(), cv::NORM_INF), 0.0);
    const Mask mask = noisyMask();
    EXPECT_EQ(cv::norm(gaussianBlur(mask, 5.9).mat(), gaussianBlur(mask, 5.9, BlurPath::exact).mat(), cv::NORM_INF),
              0.0);
}

TEST(FastBlur, TransparentImagesAndMasksStayClearAtFullSize) {
    const Image clear = Image::transparent({0, 0, 40, 30}, {0, 0, 40, 30});
    const Image blurred = gaussianBlur(clear, 12.0);
    EXPECT_EQ(blurred.grid(), (PixelRect{-36, -36, 112, 102}));
    EXPECT_EQ(cv::countNonZero(blurred.constMat().reshape(1)), 0);
    const Mask zeros = Mask::zeros({0, 0, 40, 30}, {0, 0, 40, 30});
    const Mask blurredMask = gaussianBlur(zeros, 12.0);
    EXPECT_EQ(blurredMask.grid(), (PixelRect{-36, -36, 112, 102}));
    EXPECT_EQ(cv::countNonZero(blurredMask.mat()), 0);
    EXPECT_THROW(gaussianBlur(zeros, 1e9), std::invalid_argument);
}

// blurredAlpha shrinks straight from the alpha bytes instead of through a mask; it must give
// the mask blur's grid, extent and values, on both paths, whatever the shrink factor rounds.
TEST(FastBlur, BlurredAlphaIsTheMaskBlurOfTheScaledAlpha) {
    const Image plate = noisyPlate();
    const Image opaque = filledImage({3, -2, 97, 61}, {10, 20, 30, 255});  // no margin: the box is the raster
    for (const Image* image : {&plate, &opaque})
        for (const double sigma : {0.0, 2.5, 6.0, 9.3, 18.0, 31.0}) {
            SCOPED_TRACE(::testing::Message() << "sigma " << sigma << (image == &plate ? " plate" : " opaque"));
            cv::Mat scaled;
            Mask::fromAlpha(*image).mat().convertTo(scaled, CV_32F, 0.45);
            const Mask expected =
                gaussianBlur(Mask(scaled, image->grid().x, image->grid().y, image->extent()), sigma);
            const Mask got = blurredAlpha(*image, 0.45, sigma);
            ASSERT_EQ(got.grid(), expected.grid());
            EXPECT_EQ(got.extent(), expected.extent());
            EXPECT_LE(cv::norm(got.mat(), expected.mat(), cv::NORM_INF), 1e-5);
        }
    // Nothing to blur: zeros on the blur's grid; no picture: nothing.
    const Mask clear = blurredAlpha(Image::transparent({0, 0, 20, 10}, {0, 0, 20, 10}), 1.0, 7.0);
    EXPECT_EQ(clear.grid(), (PixelRect{-21, -21, 62, 52}));
    EXPECT_EQ(cv::countNonZero(clear.mat()), 0);
    EXPECT_TRUE(blurredAlpha(Image(), 1.0, 7.0).isEmpty());
}

// A wide blur kept to the image's own raster is shrunk further and enlarged only there, straight
// from the shrunk picture: it must stay within a few levels of the exact blur on that raster.
TEST(FastBlur, BlurWithinIsTheExactBlurOnTheImagesRasterWithinAFewLevels) {
    const Image plate = noisyPlate();
    const Image opaque = filledImage({3, -2, 97, 61}, {10, 20, 30, 255});
    for (const Image* image : {&plate, &opaque})
        for (const double sigma : {4.0, 5.3, 6.0, 8.0, 9.3, 18.0, 31.0}) {
            SCOPED_TRACE(::testing::Message() << "sigma " << sigma << (image == &plate ? " plate" : " opaque"));
            const Image within = gaussianBlurWithin(*image, sigma);
            ASSERT_EQ(within.grid(), image->grid());
            EXPECT_EQ(within.extent(), image->extent());
            const QImage exact = gaussianBlur(*image, sigma, BlurPath::exact).rendered(image->grid());
            const cv::Mat got = within.constMat();
            const cv::Mat exactMat(exact.height(), exact.width(), CV_8UC4, const_cast<uchar*>(exact.constBits()),
                                   std::size_t(exact.bytesPerLine()));
            EXPECT_LE(cv::norm(got, exactMat, cv::NORM_INF), 3.0);
            cv::Mat diff;
            cv::absdiff(got, exactMat, diff);
            const cv::Scalar mean = cv::mean(diff);
            for (int k = 0; k < 4; ++k) EXPECT_LE(mean[k], 1.0) << k;  // no drift: within a level on average
            EXPECT_EQ(brighterThanAlpha(got), 0);
        }
    const Image clear = gaussianBlurWithin(Image::transparent({0, 0, 20, 10}, {0, 0, 20, 10}), 9.0);
    EXPECT_EQ(clear.grid(), (PixelRect{0, 0, 20, 10}));
    EXPECT_EQ(cv::countNonZero(clear.constMat().reshape(1)), 0);
}

// Rows read one at a time, a wide blur shrunk further and enlarged as it is read: blends of two
// neighbouring rows of the exact blur of the scaled alpha, within a level or two, zero beyond the
// raster, over any run of columns.
TEST(FastBlur, BlurredAlphaRowsAreTheExactBlursRowsWithinAFewLevels) {
    const Image plate = noisyPlate();
    const Image opaque = filledImage({3, -2, 97, 61}, {10, 20, 30, 255});
    for (const Image* image : {&plate, &opaque})
        for (const double sigma : {2.5, 6.0, 8.0, 9.3, 18.0, 31.0}) {
            SCOPED_TRACE(::testing::Message() << "sigma " << sigma << (image == &plate ? " plate" : " opaque"));
            cv::Mat scaled;
            Mask::fromAlpha(*image).mat().convertTo(scaled, CV_32F, 0.45);
            const Mask expected = gaussianBlur(Mask(scaled, image->grid().x, image->grid().y, image->extent()), sigma,
                                               BlurPath::exact);
            const BlurredAlphaRows rows(*image, 0.45, sigma);
            ASSERT_EQ(rows.grid(), expected.grid());
            EXPECT_EQ(rows.extent(), expected.extent());
            const int w = expected.width(), h = expected.height();
            auto value = [&](int r, int c) { return r >= 0 && r < h ? expected.row(r)[c] : 0.0f; };
            std::vector<float> got(static_cast<std::size_t>(w));
            double worst = 0.0, total = 0.0;
            long count = 0;
            for (const float frac : {0.0f, 0.3f, 1.0f})
                for (int r = -2; r <= h; ++r) {
                    const int first = r % 3 == 0 ? 0 : 5, n = r % 3 == 0 ? w : w - 12;
                    rows.rowBetween(r, frac, first, n, got.data());
                    for (int c = 0; c < n; ++c) {
                        const float want = (1.0f - frac) * value(r, first + c) + frac * value(r + 1, first + c);
                        const double off = std::fabs(got[std::size_t(c)] - want);
                        worst = std::max(worst, off);
                        total += off;
                        ++count;
                    }
                }
            EXPECT_LE(worst, sigma < 6.0 ? 1e-5 : 2.5 / 255.0);
            EXPECT_LE(total / double(count), 0.5 / 255.0);
        }
    const BlurredAlphaRows clear(Image::transparent({0, 0, 20, 10}, {0, 0, 20, 10}), 1.0, 7.0);
    EXPECT_EQ(clear.grid(), (PixelRect{-21, -21, 62, 52}));
    std::vector<float> row(62, 1.0f);
    clear.rowBetween(20, 0.5f, 0, 62, row.data());
    EXPECT_EQ(std::count(row.begin(), row.end(), 0.0f), 62);
}

TEST(Morphology, ErosionWideEnoughToReachOutsideFromEveryPixelLeavesZeros) {
    const Mask ones(cv::Mat::ones(20, 20, CV_32FC1), 0, 0, {0, 0, 20, 20});
    // The four centre pixels lie 10 from the outside.
    EXPECT_EQ(cv::countNonZero(erodeDisc(ones, 9.9).mat()), 4);
    EXPECT_EQ(cv::countNonZero(erodeDisc(ones, 10.0).mat()), 0);
    EXPECT_EQ(cv::countNonZero(erodeDisc(ones, 2000.0).mat()), 0);
}

TEST(Remap, SamplesSourcePositionsBilinearlyAndIsClearOutside) {
    Image source = filledImage({10, 20, 4, 3}, {0, 0, 0, 0});
    testing::setPixel(source, 11, 21, {100, 100, 100, 200});
    SourceMap map({0, 0, 3, 1}, {0, 0, 3, 1});
    // Pixel 0: the centre of (11, 21); pixel 1: halfway to the right neighbour; pixel 2: far off.
    const float xs[] = {11.5f, 12.0f, 500.0f}, ys[] = {21.5f, 21.5f, 21.5f};
    for (int c = 0; c < 3; ++c) {
        map.xRow(0)[c] = xs[c];
        map.yRow(0)[c] = ys[c];
    }
    const Image out = remapped(source, map);
    EXPECT_EQ(out.grid(), map.grid());
    EXPECT_EQ(pixelAt(out, 0, 0), (Bgra{100, 100, 100, 200}));
    const Bgra half = pixelAt(out, 1, 0);
    EXPECT_NEAR(half[3], 100, 1);
    EXPECT_EQ(pixelAt(out, 2, 0), (Bgra{0, 0, 0, 0}));
    // Half a pixel below the bottom row blends with the clear outside.
    map.xRow(0)[0] = 11.5f;
    map.yRow(0)[0] = 20.0f;
    EXPECT_NEAR(pixelAt(remapped(source, map), 0, 0)[3], 0, 1);
    map.yRow(0)[0] = 21.0f;
    EXPECT_NEAR(pixelAt(remapped(source, map), 0, 0)[3], 100, 1);
}

}  // namespace
}  // namespace corvinelle::imaging
