#include "app/platform/imaging/Gradients.h"

#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Transform.h"
#include "Pixels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace corvinelle::imaging {
namespace {

using testing::Bgra;
using testing::filledImage;
using testing::pixelAt;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int maxDifference(const Image& a, const Image& b) {
    if (a.grid() != b.grid()) return 256;
    return int(cv::norm(a.constMat(), b.constMat(), cv::NORM_INF));
}

TEST(Gradients, RadialIsLinearInDistanceBetweenItsRadii) {
    // Red at full alpha out to 10, clear from 30: halfway (d = 20) is half red, premultiplied.
    const PixelRect box{0, 0, 80, 1};
    const Image g = radialGradient({0.5, 0.5}, 10.0, 30.0, {1, 0, 0, 1}, {1, 0, 0, 0}, box);
    ASSERT_EQ(g.grid(), box);
    const struct { int x; Bgra px; } cases[] = {
        {0, {0, 0, 255, 255}}, {10, {0, 0, 255, 255}}, {20, {0, 0, 128, 128}}, {30, {0, 0, 0, 0}}, {79, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const Bgra px = pixelAt(g, c.x, 0);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(px[k], c.px[k], 1);
    }
}

TEST(Gradients, RadialThroughAStretchIsAnEllipse) {
    // A disc of radius 10 stretched 3x in x: clear at 10 up, still coloured 25 to the right.
    const AffineD pre = AffineD::scaling(3.0, 1.0).then(AffineD::translation(50.0, 50.0));
    const Image g = radialGradient({0.0, 0.0}, 0.0, 10.0, {1, 1, 1, 1}, {1, 1, 1, 0}, {0, 0, 100, 100}, pre);
    EXPECT_GT(pixelAt(g, 50 + 25, 50)[3], 30);
    EXPECT_EQ(pixelAt(g, 50, 50 + 10)[3], 0);
    EXPECT_EQ(pixelAt(g, 50 + 31, 50)[3], 0);
}

TEST(Gradients, OverOntoAFrameLeavesClearPartsAndOutsideTheBoxAlone) {
    // A vignette-like gradient: clear inside 20, black from 40, drawn only in the right half.
    Image frame = filledImage({0, 0, 100, 100}, {200, 200, 200, 255});
    radialGradientOver(frame, {50, 50}, 20, 40, {0, 0, 0, 0}, {0, 0, 0, 0.5}, {50, 0, 50, 100});
    EXPECT_EQ(pixelAt(frame, 52, 52), (Bgra{200, 200, 200, 255}));  // inside the clear centre
    EXPECT_EQ(pixelAt(frame, 2, 2), (Bgra{200, 200, 200, 255}));    // outside the box
    EXPECT_EQ(pixelAt(frame, 97, 97), (Bgra{100, 100, 100, 255}));  // full edge colour over grey
    // The same as building the gradient alone and laying it over.
    Image reference = filledImage({0, 0, 100, 100}, {200, 200, 200, 255});
    reference = over(radialGradient({50, 50}, 20, 40, {0, 0, 0, 0}, {0, 0, 0, 0.5}, {50, 0, 50, 100}), reference);
    EXPECT_LE(maxDifference(frame, reference), 1);
}

TEST(Gradients, LinearRunsFromItsFirstPointToItsSecond) {
    const Image g = linearGradient({0, 5}, {10, 5}, {0, 0, 1, 1}, {0, 0, 1, 0}, {-5, 0, 20, 10});
    EXPECT_EQ(pixelAt(g, -3, 4), (Bgra{255, 0, 0, 255}));  // behind the start: c0
    EXPECT_NEAR(pixelAt(g, 4, 4)[3], 140, 1);               // centre 4.5 of 10
    EXPECT_EQ(pixelAt(g, 12, 4), (Bgra{0, 0, 0, 0}));       // beyond the end: c1
    // Vertical, y up: the top row is the start.
    const Image v = linearGradient({0, 10}, {0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 1, 10});
    EXPECT_GT(pixelAt(v, 0, 9)[3], pixelAt(v, 0, 0)[3]);
}

TEST(Gradients, BadGeometryDrawsNothing) {
    const Image frame = filledImage({0, 0, 8, 8}, {10, 20, 30, 255});
    const struct { PointD centre; double r0, r1; AffineD pre; } cases[] = {
        {{kNaN, 4}, 0, 4, {}}, {{4, 4}, kNaN, 4, {}}, {{4, 4}, 0, std::numeric_limits<double>::infinity(), {}},
        {{4, 4}, 0, 4, AffineD::scaling(0.0, 1.0)}};
    for (const auto& c : cases) {
        Image drawn = frame;
        radialGradientOver(drawn, c.centre, c.r0, c.r1, {1, 1, 1, 1}, {1, 1, 1, 0}, {0, 0, 8, 8}, c.pre);
        EXPECT_EQ(maxDifference(drawn, frame), 0);
    }
    Image drawn = frame;
    linearGradientOver(drawn, {kNaN, 0}, {1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 8, 8});
    EXPECT_EQ(maxDifference(drawn, frame), 0);
}

TEST(Gradients, SettingARowEqualsLayingItOverAClearOne) {
    // Every kind of run: clear beyond r1 (the row's ends untouched by the gradient), a clear hole
    // inside r0, a step, a stretch, a gradient past the row's ends, one that misses the row.
    const struct { PointD centre; double r0, r1; Rgba c0, c1; AffineD pre; } cases[] = {
        {{20.3, 3.0}, 2.0, 9.5, {1, 0.8, 0.6, 0.7}, {1, 1, 1, 0}, {}},
        {{20.0, 3.5}, 6.0, 14.0, {0, 0, 0, 0}, {0.2, 0.4, 1, 0.9}, {}},
        {{15.0, 2.0}, 5.0, 5.0, {1, 1, 1, 1}, {0, 0, 1, 0.5}, {}},
        {{0.0, 0.0}, 0.0, 4.0, {1, 1, 0, 1}, {1, 1, 0, 0}, AffineD::scaling(3.0, 1.0).then(AffineD::translation(21, 2))},
        {{20.0, 2.0}, 50.0, 90.0, {0.5, 0.5, 0.5, 0.6}, {0, 0, 0, 0}, {}},
        {{20.0, 80.0}, 1.0, 5.0, {1, 1, 1, 1}, {1, 1, 1, 0}, {}},
    };
    const int width = 43;  // not a whole number of vector steps
    for (const auto& c : cases) {
        const RadialGradient g(c.centre, c.r0, c.r1, c.c0, c.c1, c.pre);
        for (int y = 0; y < 6; ++y) {
            SCOPED_TRACE(y);
            std::vector<float> laid(4 * width, 0.0f), set(4 * width, 123.0f);  // set's row starts dirty
            g.overRow(laid.data(), width, 1, y, 0, width);
            g.setRow(set.data(), width, 1, y);
            EXPECT_EQ(set, laid);
        }
    }
}

TEST(Gradients, StoringARowClampsAndRoundsHalfToEvenInBothForms) {
    // Planes of 37 pixels (the vector steps and a tail): ties, both ends, and values that are not
    // numbers or are far out of range.
    const float special[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::infinity(), -3.0f, 0.49f, 0.5f, 1.5f, 2.5f, 127.5f,
                             254.5f, 255.4f, 300.0f, 3e9f};
    const int width = 37;
    std::vector<float> row(4 * width);
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = i % 3 == 0 ? special[(i / 3) % std::size(special)] : float((i * 7919) % 2600) / 10.0f;
    std::vector<uchar> expected(4 * width);
    for (int x = 0; x < width; ++x)
        for (int k = 0; k < 4; ++k) {
            const float v = row[k * width + x];
            expected[4 * x + k] = std::isnan(v) ? 0 : uchar(std::nearbyint(std::clamp(v, 0.0f, 255.0f)));
        }
    std::vector<uchar> sse(4 * width), dispatched(4 * width);
    detail::storeRowSse2(row.data(), width, sse.data());
    storeRow(row.data(), width, dispatched.data());
    EXPECT_EQ(sse, expected);
    EXPECT_EQ(dispatched, expected);
    if (__builtin_cpu_supports("avx2")) {
        std::vector<uchar> avx(4 * width);
        detail::storeRowAvx2(row.data(), width, avx.data());
        EXPECT_EQ(avx, expected);
    }
}

TEST(Gradients, TheVectorFormsOfTheRowKernelsGiveTheSameBits) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
    // A run of 61 pixels (vector steps of both widths and a tail) across a ramp's clamped ends.
    const int n = 61;
    const detail::RampPositions p{-31.7f, 2.25f, 1.13f, -0.07f, 4.0f, 1.0f / 23.0f};
    alignas(32) float narrow[64], wide[64];
    detail::rampPositionsSse2(narrow, n, p);
    detail::rampPositionsAvx2(wide, n, p);
    EXPECT_EQ(0, std::memcmp(narrow, wide, n * sizeof(float)));
    EXPECT_EQ(narrow[0], 1.0f);  // beyond the outer radius
    EXPECT_EQ(narrow[31], 0.0f);  // inside the inner one

    const float base[4] = {12.5f, 40.0f, 200.0f, 230.0f}, delta[4] = {-12.5f, 10.0f, -150.0f, -229.0f};
    std::vector<float> start(4 * n);
    for (std::size_t i = 0; i < start.size(); ++i) start[i] = float((i * 37) % 256);
    auto planesOf = [n](std::vector<float>& row) {
        return detail::Planes{{row.data(), row.data() + n, row.data() + 2 * n, row.data() + 3 * n}};
    };
    std::vector<float> a = start, b = start;
    detail::overPlanesSse2(planesOf(a), narrow, n, base, delta);
    detail::overPlanesAvx2(planesOf(b), narrow, n, base, delta);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, start);
    a = start;
    b = start;
    detail::setPlanesSse2(planesOf(a), narrow, n, base, delta);
    detail::setPlanesAvx2(planesOf(b), narrow, n, base, delta);
    EXPECT_EQ(a, b);
}

TEST(Compositing, OverOntoMatchesOverInsideTheTargetAndDropsTheRest) {
    Image target = filledImage({0, 0, 6, 4}, {40, 80, 120, 255});
    const Image source = filledImage({3, 1, 7, 2}, {50, 10, 0, 128});  // reaches past the right edge
    const Image expected = over(source, target);
    overOnto(target, source);
    ASSERT_EQ(target.grid(), (PixelRect{0, 0, 6, 4}));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(pixelAt(target, x, y), pixelAt(expected, x, y)) << x << "," << y;
}

TEST(Transform, PerspectiveWarpCarriesTheExtentOntoTheCorners) {
    const Image square = filledImage({0, 0, 40, 40}, {255, 255, 255, 255});
    // The identity quad gives the square back on its own pixels.
    const Image same = perspectiveWarp(square, {PointD{0, 40}, {40, 40}, {40, 0}, {0, 0}}, {0, 0, 40, 40});
    EXPECT_LE(maxDifference(same, square), 1);
    // A trapezoid narrower at the top: the top row is clear near the corners, the bottom full.
    const Image warped = perspectiveWarp(square, {PointD{10, 40}, {30, 40}, {40, 0}, {0, 0}}, {0, 0, 40, 40});
    EXPECT_EQ(pixelAt(warped, 2, 38)[3], 0);
    EXPECT_EQ(pixelAt(warped, 20, 38)[3], 255);
    EXPECT_EQ(pixelAt(warped, 1, 1)[3], 255);
    // Degenerate or non-finite corners give nothing rather than garbage.
    EXPECT_TRUE(perspectiveWarp(square, {PointD{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {0, 0, 40, 40}).isEmpty());
    EXPECT_TRUE(perspectiveWarp(square, {PointD{kNaN, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 0, 40, 40}).isEmpty());
}

TEST(Transform, WarpIntoAnUnclearedRasterWritesEveryPixelOrNone) {
    const Image square = filledImage({0, 0, 40, 40}, {200, 100, 50, 255});
    const RectD out{-5, -5, 60, 50};
    const PixelRect grid = pixelCover(out);
    // A slight perspective and a turn: much of the output lies outside the square.
    const Projective maps[] = {Projective{0.8, -0.3, 6, 0.3, 0.8, 2, 0, 0, 1},
                               Projective{0.9, 0.1, 3, -0.1, 0.7, 4, 0.002, -0.001, 1}};
    for (const Projective& map : maps) {
        const Image fresh = perspectiveWarp(square, map, out);
        QImage raster(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
        raster.fill(0xab12cd34u);  // what a reused raster may hold
        ASSERT_TRUE(perspectiveWarpInto(square, map, grid, raster));
        const Image into(raster, grid.x, grid.y, out);
        EXPECT_EQ(maxDifference(into, fresh), 0);
        EXPECT_EQ(pixelAt(into, -4, -4)[3], 0);
    }
    // Refused, and the raster left as it was: another size, a map that is not finite or not
    // invertible, an empty image.
    QImage other(grid.width + 1, grid.height, QImage::Format_ARGB32_Premultiplied);
    other.fill(0xff00ff00u);
    EXPECT_FALSE(perspectiveWarpInto(square, maps[0], grid, other));
    QImage raster(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
    raster.fill(0xff00ff00u);
    const QImage before = raster.copy();
    EXPECT_FALSE(perspectiveWarpInto(square, Projective{kNaN, 0, 0, 0, 1, 0, 0, 0, 1}, grid, raster));
    EXPECT_FALSE(perspectiveWarpInto(square, Projective{1, 2, 0, 2, 4, 0, 0, 0, 1}, grid, raster));
    EXPECT_FALSE(perspectiveWarpInto(Image(), maps[0], grid, raster));
    EXPECT_TRUE(raster == before);
    EXPECT_EQ(other.pixel(0, 0), 0xff00ff00u);
}

// Doubling and quadrupling agree with OpenCV's bilinear resize within a level, edges included,
// on odd and even widths (the vector loops and their remainders); premultiplied colour stays
// within alpha. Enlarged straight over a picture, they give the bits of enlarging first and
// laying the result over.
TEST(Transform, DoubledMatchesBilinearResize) {
    for (const int factor : {2, 4})
        for (const int width : {1, 2, 7, 33}) {
            SCOPED_TRACE(factor);
            SCOPED_TRACE(width);
            const auto into = factor == 2 ? doubledInto : quadrupledInto;
            const auto overOntoIt = factor == 2 ? doubledOverOnto : quadrupledOverOnto;
            const int ow = factor * width, oh = factor * 5;
            QImage source(width, 5, QImage::Format_ARGB32_Premultiplied);
            cv::Mat pixels(source.height(), source.width(), CV_8UC4, source.bits(), std::size_t(source.bytesPerLine()));
            cv::randu(pixels, 0, 256);
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < width; ++x) {
                    cv::Vec4b& p = pixels.at<cv::Vec4b>(y, x);
                    for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);
                }
            QImage enlarged(ow, oh, QImage::Format_ARGB32_Premultiplied);
            enlarged.fill(0x12345678u);  // every pixel is written
            ASSERT_TRUE(into(source, enlarged));
            cv::Mat expected;
            cv::resize(pixels, expected, cv::Size(ow, oh), 0.0, 0.0, cv::INTER_LINEAR);
            const cv::Mat got(oh, ow, CV_8UC4, enlarged.bits(), std::size_t(enlarged.bytesPerLine()));
            EXPECT_LE(cv::norm(got, expected, cv::NORM_INF), 1.0);
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x) {
                    const cv::Vec4b p = got.at<cv::Vec4b>(y, x);
                    EXPECT_LE(std::max({p[0], p[1], p[2]}), p[3]);
                }

            QImage under(ow, oh, QImage::Format_ARGB32_Premultiplied);
            cv::Mat underPixels(oh, ow, CV_8UC4, under.bits(), std::size_t(under.bytesPerLine()));
            cv::randu(underPixels, 0, 256);
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x) {
                    cv::Vec4b& p = underPixels.at<cv::Vec4b>(y, x);
                    for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);
                }
            Image expectedOver(under.copy(), 0, 0, {0.0, 0.0, double(ow), double(oh)});
            overOnto(expectedOver, Image(enlarged, 0, 0, {0.0, 0.0, double(ow), double(oh)}));
            ASSERT_TRUE(overOntoIt(source, under));
            EXPECT_TRUE(under == expectedOver.toQImage());
        }
    QImage source(4, 4, QImage::Format_ARGB32_Premultiplied), wrong(8, 7, QImage::Format_ARGB32_Premultiplied);
    source.fill(0xff808080u);
    wrong.fill(0u);
    EXPECT_FALSE(doubledInto(source, wrong));
    EXPECT_FALSE(doubledOverOnto(source, wrong));
    EXPECT_FALSE(quadrupledInto(source, wrong));
    EXPECT_FALSE(quadrupledOverOnto(source, wrong));
    EXPECT_EQ(wrong.pixel(0, 0), 0u);
}

}  // namespace
}  // namespace corvinelle::imaging
