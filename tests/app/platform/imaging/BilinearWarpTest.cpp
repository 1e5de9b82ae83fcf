#include "app/platform/imaging/BilinearWarp.h"
#include "app/platform/imaging/KernelRunner.h"
#include "tests/app/platform/imaging/Pixels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvinelle::imaging::detail {
namespace {

using corvinelle::imaging::testing::premultipliedNoise;

// The exact bilinear value, transparent outside the source.
double reference(const cv::Mat& s, double u, double v, int k) {
    const double fx = u - std::floor(u), fy = v - std::floor(v);
    const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    auto tap = [&](int x, int y) {
        return x < 0 || y < 0 || x >= s.cols || y >= s.rows ? 0.0 : double(s.at<cv::Vec4b>(y, x)[k]);
    };
    return (1 - fy) * ((1 - fx) * tap(x0, y0) + fx * tap(x0 + 1, y0)) +
           fy * ((1 - fx) * tap(x0, y0 + 1) + fx * tap(x0 + 1, y0 + 1));
}

cv::Vec3d mapped(const cv::Matx33d& m, int x, int y) {
    const cv::Vec3d p = m * cv::Vec3d(x, y, 1.0);
    return {p[0] / p[2], p[1] / p[2], p[2]};
}

class BilinearWarpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!KernelRunner::hasAvx2()) GTEST_SKIP() << "no AVX2 here: the warps take OpenCV's way";
    }
};

TEST_F(BilinearWarpTest, FollowsTheExactBilinearInsideAcrossTheEdgesAndBeyondTheHorizon) {
    const cv::Mat source = premultipliedNoise(157, 93, 7);
    struct Case {
        const char* name;
        cv::Matx33d toSource;
    };
    const double turn = 0.3;
    const Case cases[] = {
        {"shift", {1, 0, -20.37, 0, 1, -11.81, 0, 0, 1}},
        {"zoom and turn", {0.8 * std::cos(turn), -0.8 * std::sin(turn), 30.2, 0.8 * std::sin(turn),
                           0.8 * std::cos(turn), -15.6, 0, 0, 1}},
        {"shrink", {1.9, 0.1, -8.0, -0.05, 1.7, -3.3, 0, 0, 1}},
        {"perspective", {0.9, 0.2, -5.0, 0.05, 1.1, -9.0, 0.002, 0.003, 1.0}},
        {"horizon", {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, -0.01, 0.0, 1.0}},  // w <= 0 from column 100 on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat target(121, 301, CV_8UC4, cv::Scalar::all(77));  // more than one tile each way
        ASSERT_TRUE(bilinearWarp(source, target, c.toSource));
        int worst = 0;
        for (int y = 0; y < target.rows; ++y)
            for (int x = 0; x < target.cols; ++x) {
                const cv::Vec3d p = mapped(c.toSource, x, y);
                const auto px = target.at<cv::Vec4b>(y, x);
                for (int k = 0; k < 4; ++k) {
                    const double want = p[2] > 0 ? reference(source, p[0], p[1], k) : 0.0;
                    // Positions in 1/64 pixel, across neighbours up to 255 apart.
                    worst = std::max(worst, int(std::lround(std::fabs(px[k] - want) * 1000)));
                }
                ASSERT_LE(std::max({px[0], px[1], px[2]}), px[3]) << "at " << x << ", " << y;
            }
        EXPECT_LE(worst, 3500) << "worst difference in thousandths of a level";
    }
}

TEST_F(BilinearWarpTest, WholeAndHalfPixelStepsAreExact) {
    const cv::Mat source = premultipliedNoise(64, 40, 3);
    cv::Mat target(40, 64, CV_8UC4);
    ASSERT_TRUE(bilinearWarp(source, target, cv::Matx33d::eye()));
    EXPECT_EQ(cv::norm(source, target, cv::NORM_INF), 0.0);

    // Half a pixel across: each target pixel is the rounded mean of two neighbours.
    ASSERT_TRUE(bilinearWarp(source, target, {1, 0, 0.5, 0, 1, 0, 0, 0, 1}));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 63; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(target.at<cv::Vec4b>(y, x)[k],
                          (source.at<cv::Vec4b>(y, x)[k] + source.at<cv::Vec4b>(y, x + 1)[k] + 1) / 2);
}

// Pixels near a row's end go one at a time when the row's last group is short; the vector path
// must give them the very same bits.
TEST_F(BilinearWarpTest, TheVectorAndOnePixelPathsGiveTheSameBits) {
    const cv::Mat source = premultipliedNoise(300, 200, 11);
    const cv::Matx33d map(0.93, 0.04, 3.3, -0.03, 0.97, 5.1, 0, 0, 1);
    const cv::Matx33d tilted(0.93, 0.04, 3.3, -0.03, 0.97, 5.1, 0.0001, -0.0002, 1);
    for (const cv::Matx33d& m : {map, tilted}) {
        cv::Mat whole(150, 261, CV_8UC4), narrower(150, 253, CV_8UC4);
        ASSERT_TRUE(bilinearWarp(source, whole, m));
        ASSERT_TRUE(bilinearWarp(source, narrower, m));
        EXPECT_EQ(cv::norm(whole(cv::Rect(0, 0, 253, 150)), narrower, cv::NORM_INF), 0.0);
    }
}

// An axis-aligned map blends each target row's two source rows once; a hair of shear (too small
// to move any position) takes the general way, which must give the same bits.
TEST_F(BilinearWarpTest, AxisAlignedMapsGiveWhatTheGeneralWayGives) {
    const cv::Mat source = premultipliedNoise(157, 93, 17);
    for (const double scale : {1.13, 0.62, 2.4}) {
        SCOPED_TRACE(scale);
        const cv::Matx33d aligned(scale, 0, -5.4, 0, 1.1, -5.4663, 0, 0, 1);
        cv::Matx33d sheared = aligned;
        sheared(0, 1) = sheared(1, 0) = 1e-12;
        cv::Mat fast(120, 203, CV_8UC4), general(120, 203, CV_8UC4);
        ASSERT_TRUE(bilinearWarp(source, fast, aligned));
        ASSERT_TRUE(bilinearWarp(source, general, sheared));
        EXPECT_EQ(cv::norm(fast, general, cv::NORM_INF), 0.0);
        EXPECT_GT(cv::countNonZero(fast.reshape(1)), 0);
    }
}

TEST_F(BilinearWarpTest, TinySourcesAndFarMapsStayInBounds) {
    cv::Mat target(20, 37, CV_8UC4, cv::Scalar::all(9));
    const cv::Mat dot(1, 1, CV_8UC4, cv::Scalar(40, 50, 60, 200));
    ASSERT_TRUE(bilinearWarp(dot, target, {1, 0, -10, 0, 1, -10, 0, 0, 1}));
    EXPECT_EQ(target.at<cv::Vec4b>(10, 10), cv::Vec4b(40, 50, 60, 200));
    EXPECT_EQ(cv::countNonZero(target.reshape(1)), 4);

    const cv::Mat source = premultipliedNoise(30, 30, 5);
    ASSERT_TRUE(bilinearWarp(source, target, {1, 0, 1e30, 0, 1, -1e30, 0, 0, 1}));
    EXPECT_EQ(cv::countNonZero(target.reshape(1)), 0);
}

}  // namespace
}  // namespace corvinelle::imaging::detail
