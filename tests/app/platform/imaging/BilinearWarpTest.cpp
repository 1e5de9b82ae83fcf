#include "app/platform/imaging/BilinearWarp.h"
#include "app/platform/imaging/KernelRunner.h"
#include "tests/app/platform/imaging/Pixels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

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

// One target pixel of an affine map as the warp computes it, on its own: positions in float,
// held just outside the source and rounded to 1/64 pixel, then the taps down and across in whole
// numbers; taps outside the source read 0.
cv::Vec4b integerReference(const cv::Mat& s, const cv::Matx33d& m, int x, int y) {
    auto fixed = [](float p, int size) {
        return int(std::lrint(std::min(std::max(p, -2.0f), float(size) + 1.0f) * 64.0f));
    };
    const int u = fixed(float(m(0, 0)) * float(x) + float(m(0, 1) * y + m(0, 2)), s.cols);
    const int v = fixed(float(m(1, 0)) * float(x) + float(m(1, 1) * y + m(1, 2)), s.rows);
    const int x0 = u >> 6, y0 = v >> 6, fx = u & 63, fy = v & 63;
    auto tap = [&](int tx, int ty, int k) {
        return tx < 0 || ty < 0 || tx >= s.cols || ty >= s.rows ? 0 : int(s.at<cv::Vec4b>(ty, tx)[k]);
    };
    cv::Vec4b out;
    for (int k = 0; k < 4; ++k) {
        const int left = tap(x0, y0, k) * (64 - fy) + tap(x0, y0 + 1, k) * fy;
        const int right = tap(x0 + 1, y0, k) * (64 - fy) + tap(x0 + 1, y0 + 1, k) * fy;
        out[k] = uchar((left * (64 - fx) + right * fx + 2048) >> 12);
    }
    return out;
}

// Target to source for a plate turned by `degrees` and scaled by `scale` about its centre, put
// with its centre at (cx, cy) of the target.
cv::Matx33d turnedPlate(const cv::Mat& source, double degrees, double scale, double cx, double cy) {
    const double t = degrees * CV_PI / 180.0, c = std::cos(t) / scale, s = std::sin(t) / scale;
    const double sx = (source.cols - 1) / 2.0, sy = (source.rows - 1) / 2.0;
    return {c, s, sx - c * cx - s * cy, -s, c, sy + s * cx - c * cy, 0, 0, 1};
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

// Groups of eight whose taps lie within eight source columns and two rows read each row once for
// the whole group; every pixel must still get exactly the bits of the one-at-a-time steps and of
// the per-pixel loads. Turns either way and scales on both sides of 1: where the taps of some
// groups spread past nine columns or three rows, those go the other way in the midst of the rest,
// and further out whole maps do. The plate's edges inside the target and against the source's
// last columns and rows, mirrored maps, targets of more than one tile, and sources too small for
// the rows' loads.
TEST_F(BilinearWarpTest, CloseTapsReadByRowGiveTheOnePixelBits) {
    struct Case {
        const char* name;
        int sourceWidth, sourceHeight;
        double degrees, scale;
        int targetWidth, targetHeight;
        double cx, cy;  // the plate's centre in the target
        bool mirrored;
    };
    const Case cases[] = {
        {"a hair of turn", 211, 157, 1e-7, 1.0, 245, 133, 122.3, 66.1, false},
        {"three degrees, enlarged", 211, 157, 3.0, 1.08, 245, 133, 120.5, 70.25, false},
        {"more than a tile each way", 283, 149, 2.0, 1.05, 301, 121, 150.2, 60.7, false},
        {"columns now and then nine", 211, 157, 1.0, 0.95, 245, 133, 121.0, 65.5, false},
        {"rows now and then three", 211, 157, 8.5, 1.0, 245, 133, 119.6, 67.3, false},
        {"ten degrees back, enlarged", 211, 157, -10.0, 1.3, 245, 133, 131.7, 61.4, false},
        {"ten degrees, shrunk", 211, 157, 10.0, 0.7, 245, 133, 110.0, 60.0, false},
        {"columns always too far apart", 211, 157, 2.0, 0.8, 245, 133, 120.0, 66.0, false},
        {"plate wider than the target", 300, 90, 4.0, 1.1, 251, 77, 125.0, 38.0, false},
        {"mirrored", 211, 157, 6.0, 1.05, 245, 133, 118.0, 64.0, true},
        {"mirrored, turned back", 211, 157, -4.0, 0.97, 245, 133, 124.0, 69.0, true},
        {"nine columns", 9, 40, 5.0, 1.2, 37, 61, 18.0, 30.0, false},
        {"eight columns", 8, 40, 5.0, 1.2, 37, 61, 18.0, 30.0, false},
        {"three rows", 60, 3, 0.5, 1.1, 77, 9, 38.0, 4.0, false},
        {"two rows", 60, 2, 0.5, 1.1, 77, 9, 38.0, 4.0, false},
    };
    cv::RNG rng(23);
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // And turns of up to 10 degrees, scales 0.7 to 1.3 and odd sizes at random.
    for (int i = 0; i < 12; ++i) {
        const int w = 2 * rng.uniform(60, 160) + 1, h = rng.uniform(40, 120);
        all.push_back({"random", 2 * rng.uniform(50, 130) + 1, rng.uniform(40, 120), rng.uniform(-10.0, 10.0),
                       rng.uniform(0.7, 1.3), w, h, rng.uniform(0.3, 0.7) * w, rng.uniform(0.3, 0.7) * h,
                       rng.uniform(0, 4) == 0});
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        SCOPED_TRACE(::testing::Message() << c.name << " (" << i << ")");
        const cv::Mat source = premultipliedNoise(c.sourceWidth, c.sourceHeight, int(31 + i));
        cv::Matx33d m = turnedPlate(source, c.degrees, c.scale, c.cx, c.cy);
        if (c.mirrored) m = m * cv::Matx33d(-1, 0, c.targetWidth - 1, 0, 1, 0, 0, 0, 1);
        cv::Mat byRow(c.targetHeight, c.targetWidth, CV_8UC4, cv::Scalar::all(77));
        cv::Mat byPixel(c.targetHeight, c.targetWidth, CV_8UC4, cv::Scalar::all(78));
        ASSERT_TRUE(bilinearWarp(source, byRow, m, CloseTaps::byRow));
        ASSERT_TRUE(bilinearWarp(source, byPixel, m, CloseTaps::byPixel));
        EXPECT_EQ(cv::norm(byRow, byPixel, cv::NORM_INF), 0.0);
        int wrong = 0;
        for (int y = 0; y < byRow.rows; ++y)
            for (int x = 0; x < byRow.cols; ++x) {
                const cv::Vec4b want = integerReference(source, m, x, y);
                if (byRow.at<cv::Vec4b>(y, x) != want && ++wrong <= 3)
                    ADD_FAILURE() << "at " << x << ", " << y << ": " << byRow.at<cv::Vec4b>(y, x) << " for " << want;
            }
        EXPECT_EQ(wrong, 0);
        // A good part of the plate lands in the target.
        cv::Mat alpha;
        cv::extractChannel(byRow, alpha, 3);
        EXPECT_GT(cv::countNonZero(alpha), c.sourceWidth * c.sourceHeight * c.scale * c.scale / 8);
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

// Any stretch of rows made on its own has the whole warp's bits there, whichever way the map
// takes (axis-aligned, turned, projective).
TEST_F(BilinearWarpTest, RowsMadeApartEqualTheWholeWarpsRows) {
    const cv::Mat source = premultipliedNoise(157, 93, 21);
    const cv::Matx33d maps[] = {{0.8, 0, -3.3, 0, 0.77, -4.1, 0, 0, 1},
                                turnedPlate(source, 11.0, 1.3, 100.0, 60.0),
                                {0.9, 0.05, -2.0, -0.04, 0.85, 1.5, 0.0004, 0.0002, 1.0}};
    for (const cv::Matx33d& m : maps) {
        cv::Mat whole(121, 203, CV_8UC4);
        ASSERT_TRUE(bilinearWarp(source, whole, m));
        for (const int first : {0, 7, 64, 117}) {
            SCOPED_TRACE(first);
            cv::Mat rows(std::min(9, whole.rows - first), whole.cols, CV_8UC4, cv::Scalar::all(1));
            ASSERT_TRUE(bilinearWarpRows(source, rows, m, first));
            EXPECT_EQ(cv::norm(rows, whole.rowRange(first, first + rows.rows), cv::NORM_INF), 0.0);
        }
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
