/*
 * Compares the fast blur of premultiplied BGRA images with a plain floating-point blur and checks
 * its edge cases. The reference function computes the expected picture in doubles, treating pixels
 * outside the source as zero, and the first test allows one level of difference from it. The other
 * tests need no reference: they shift images by a column, blur a constant colour, or pass input
 * that must be refused. The fixture skips them all on processors without AVX2.
 */
#include "app/platform/imaging/BgraBlur.h"
#include "app/platform/imaging/KernelRunner.h"
#include "tests/app/platform/imaging/Pixels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

namespace corvinelle::imaging::detail {
namespace {

using corvinelle::imaging::testing::premultipliedNoise;

// The real-valued blur with the same reach, zeros around the source.
cv::Mat reference(const cv::Mat& s, cv::Size size, cv::Point offset, double sigma) {
    // The kernel ends at three sigmas, rounded up: sigma 2.8 gives 8.4, so a reach of 9 and 19
    // weights.
    const int reach = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<double> w(std::size_t(2 * reach + 1));
    double total = 0.0;
    for (int i = -reach; i <= reach; ++i) total += w[std::size_t(i + reach)] = std::exp(-i * i / (2 * sigma * sigma));
    // Cutting the kernel off loses a little weight; dividing by the sum makes the rest add up to
    // 1, so constant areas keep their level.
    for (double& v : w) v /= total;
    // The blur is done in two passes. The vertical one fills an image as high as the target but
    // still as wide as the source, which the horizontal one then spreads over the target's width.
    cv::Mat rows(size.height, s.cols, CV_64FC4, cv::Scalar::all(0)), out(size, CV_64FC4, cv::Scalar::all(0));
    for (int y = 0; y < size.height; ++y)
        for (int i = -reach; i <= reach; ++i) {
            // The offset is where the source's corner lies in the target. With an offset and reach
            // of 9, target row 0 covers source rows -18 to 0, so only the last weight meets a
            // pixel.
            const int sy = y - offset.y + i;
            if (sy < 0 || sy >= s.rows) continue;
            for (int x = 0; x < s.cols; ++x)
                rows.at<cv::Vec4d>(y, x) += w[std::size_t(i + reach)] * cv::Vec4d(s.at<cv::Vec4b>(sy, x));
        }
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            for (int i = -reach; i <= reach; ++i) {
                const int sx = x - offset.x + i;
                if (sx >= 0 && sx < s.cols)
                    out.at<cv::Vec4d>(y, x) += w[std::size_t(i + reach)] * rows.at<cv::Vec4d>(y, sx);
            }
    return out;
}

class BgraBlurTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!KernelRunner::hasAvx2()) GTEST_SKIP() << "no AVX2 here: the blurs take OpenCV's way";
    }
};

TEST_F(BgraBlurTest, IsWithinALevelOfTheRealValuedBlurWithColourAtMostAlpha) {
    struct Case {
        int width, height;
        double sigma;
        int pad;  // the target is larger by this on every side
    };
    // The pads of 9 and 17 equal the reach for their sigmas, so the whole fringe of the blur fits
    // in. The 3-pixel-wide image and the last one are smaller than the reach, so there the kernel
    // sticks out on both sides.
    for (const Case c : {Case{37, 23, 0.8, 0}, Case{61, 45, 2.8, 9}, Case{3, 70, 5.6, 0}, Case{150, 40, 5.6, 17},
                         Case{1, 1, 3.0, 9}, Case{29, 31, 11.0, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " sigma " << c.sigma);
        const cv::Mat source = premultipliedNoise(c.width, c.height, c.width);
        // The fill of 77 makes pixels the blur fails to write stand out; zeros could pass for a
        // correct empty border.
        cv::Mat target(c.height + 2 * c.pad, c.width + 2 * c.pad, CV_8UC4, cv::Scalar::all(77));
        ASSERT_TRUE(exactBlurBgra(source, target, {c.pad, c.pad}, c.sigma));
        const cv::Mat expected = reference(source, target.size(), {c.pad, c.pad}, c.sigma);
        double worst = 0.0;
        for (int y = 0; y < target.rows; ++y)
            for (int x = 0; x < target.cols; ++x) {
                const cv::Vec4b px = target.at<cv::Vec4b>(y, x);
                for (int k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(px[k] - expected.at<cv::Vec4d>(y, x)[k]));
                // In premultiplied pixels no colour may exceed alpha, the fourth channel, so the
                // rounding of the channels must not break this order.
                ASSERT_LE(std::max({px[0], px[1], px[2]}), px[3]) << x << ", " << y;
            }
        EXPECT_LE(worst, 1.0);
    }
}

// Moving the target, or the source, by a column moves every pixel between the passes' vector
// and one-pixel steps: the result must move with it bit for bit.
TEST_F(BgraBlurTest, EveryStepOfARowGivesTheSameBits) {
    for (int width = 1; width <= 19; ++width) {
        SCOPED_TRACE(width);
        const cv::Mat source = premultipliedNoise(width, 9, 100 + width);
        // The extra zero column on the left equals the nothing outside the source, so blurring
        // this image at offset 0 must match blurring the original at offset 1.
        cv::Mat wider(9, width + 1, CV_8UC4, cv::Scalar::all(0));
        source.copyTo(wider(cv::Rect(1, 0, width, 9)));
        cv::Mat plain(9, width, CV_8UC4), moved(9, width + 1, CV_8UC4), fromWider(9, width + 1, CV_8UC4);
        ASSERT_TRUE(exactBlurBgra(source, plain, {0, 0}, 2.3));
        ASSERT_TRUE(exactBlurBgra(source, moved, {1, 0}, 2.3));
        ASSERT_TRUE(exactBlurBgra(wider, fromWider, {0, 0}, 2.3));
        EXPECT_EQ(cv::norm(plain, moved(cv::Rect(1, 0, width, 9)), cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(moved, fromWider, cv::NORM_INF), 0.0);
    }
}

TEST_F(BgraBlurTest, AConstantStaysItselfWhereTheKernelStaysInside) {
    const cv::Mat source(60, 80, CV_8UC4, cv::Scalar(40, 90, 200, 255));
    cv::Mat target(60, 80, CV_8UC4);
    ASSERT_TRUE(exactBlurBgra(source, target, {0, 0}, 4.4));
    // Sigma 4.4 gives a reach of 14 (13.2 rounded up). Leaving 14 pixels off every side of 80 by
    // 60 leaves 52 by 32, where the kernel never meets the zeros outside.
    const cv::Mat inside = target(cv::Rect(14, 14, 52, 32));
    EXPECT_EQ(cv::norm(inside, cv::Mat(inside.size(), CV_8UC4, cv::Scalar(40, 90, 200, 255)), cv::NORM_INF), 0.0);
}

TEST_F(BgraBlurTest, LeavesWhatItCannotWeighToTheCaller) {
    const cv::Mat source = premultipliedNoise(8, 8, 1);
    cv::Mat target(8, 8, CV_8UC4, cv::Scalar::all(5));
    EXPECT_FALSE(exactBlurBgra(source, target, {0, 0}, 0.2));  // the centre weight outgrows 16 bits
    EXPECT_FALSE(exactBlurBgra(source, target, {0, 0}, std::nan("")));
    cv::Mat floats(8, 8, CV_32FC1);
    EXPECT_FALSE(exactBlurBgra(source, floats, {0, 0}, 2.0));
    // A refused call must not have written to the target, so that the caller can still fill it in
    // another way.
    EXPECT_EQ(cv::norm(target, cv::Mat(8, 8, CV_8UC4, cv::Scalar::all(5)), cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace corvinelle::imaging::detail
