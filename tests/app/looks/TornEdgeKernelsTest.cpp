/*
 * Compares the masks and grains of TornEdgeKernels with their per-point formulas and with bounds
 * on the distance to the nearest edge. Points are pixel centres with y growing upwards, while mask
 * rows run downwards; forEachPixel converts between the two for the mask tests. The tests share
 * one pair of seeds, so a profile that differs does so because of the argument that was changed.
 * Repeated and batched results must match exactly, whereas masks are held to their formulas within
 * 1e-6.
 */
#include "app/looks/TornEdgeKernels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace corvinelle::looks {
namespace {

namespace K = TornEdgeKernels;
using imaging::Mask;
using imaging::PixelRect;
using K::Side;

constexpr float kSeedA = 11.4896f, kSeedB = 50.9439f;

float distanceToEdge(float x, float y, float w, float h) { return std::min(std::min(x, w - x), std::min(y, h - y)); }

// Calls fn(x, y, value) for every pixel of a mask on (0, 0, w, h).
template <class Fn>
void forEachPixel(const Mask& mask, Fn fn) {
    // Row 0 is the top of the mask and so has the largest y: on a grid from 0 to 120 it gives 119
    // + 0.5 = 119.5, and row 119 gives 0.5.
    const PixelRect g = mask.grid();
    for (int r = 0; r < g.height; ++r)
        for (int c = 0; c < g.width; ++c)
            fn(float(g.x + c) + 0.5f, float(g.maxY() - 1 - r) + 0.5f, mask.row(r)[c]);
}

TEST(TornEdgeKernels, MasksAreClearAtTheEdgeAndSolidBeyondTheDeepestThreshold) {
    const Mask soft = K::softMask({200, 120}, 4.5f, 1.25f, {0, 0, 200, 120});
    int cleared = 0, solid = 0;
    forEachPixel(soft, [&](float x, float y, float v) {
        const float d = distanceToEdge(x, y, 200, 120);
        // A wrong pixel takes the comma branch, which records a failure with its position and adds
        // 0. The counters therefore count correct pixels, and the checks after the loop make sure
        // that both zones were reached at all.
        if (d < 1.0f) cleared += v == 0.0f ? 1 : (ADD_FAILURE() << x << "," << y << " = " << v, 0);
        if (d > 6.65f) solid += v == 1.0f ? 1 : (ADD_FAILURE() << x << "," << y << " = " << v, 0);
    });
    EXPECT_GT(cleared, 0);
    EXPECT_GT(solid, 0);

    const Mask rough = K::roughMask({300, 200}, 16.0f, 0.72f, kSeedA, kSeedB, {0, 0, 300, 200});
    int roughSolid = 0, torn = 0;
    forEachPixel(rough, [&](float x, float y, float v) {
        const float d = distanceToEdge(x, y, 300, 200);
        // The bound lies just beyond 16 * 3.76 = 60.16, the largest threshold that the seeding
        // test below accepts. The middle of a plate 200 high is 100 from its edges, so a solid
        // zone remains.
        if (d > 60.8f) roughSolid += v == 1.0f ? 1 : (ADD_FAILURE() << x << "," << y << " = " << v, 0);
        torn += v < 1.0f;
    });
    EXPECT_GT(roughSolid, 0);
    // A ring one pixel wide holds 2 * (300 + 200) - 4 = 996 pixels, so a count above 1000 cannot
    // come from the outermost ring alone.
    EXPECT_GT(torn, 2 * (300 + 200));  // deeper than a pixel all round
}

TEST(TornEdgeKernels, RowAndColumnThresholdsEqualTheFormulaAtEveryPixel) {
    const float w = 97, h = 61;
    const Mask soft = K::softMask({w, h}, 4.5f, 1.25f, {0, 0, 97, 61});
    const Mask rough = K::roughMask({w, h}, 16.0f, 0.72f, kSeedA, kSeedB, {0, 0, 97, 61});
    forEachPixel(soft, [&](float x, float y, float v) { EXPECT_NEAR(v, K::softMaskAt(x, y, w, h, 4.5f, 1.25f), 1e-6); });
    forEachPixel(rough, [&](float x, float y, float v) {
        EXPECT_NEAR(v, K::roughMaskAt(x, y, w, h, 16.0f, 0.72f, kSeedA, kSeedB), 1e-6);
    });
    // A region of the plate is the same part of the whole.
    const Mask part = K::roughMask({w, h}, 16.0f, 0.72f, kSeedA, kSeedB, {10, 5, 30, 20});
    // The region counts y from the bottom and cv::Rect counts rows from the top: y from 5 to 25 on
    // a plate 61 high starts at row 61 - 25 = 36.
    EXPECT_EQ(cv::norm(part.mat(), rough.mat()(cv::Rect(10, 61 - 25, 30, 20)), cv::NORM_INF), 0.0);
}

TEST(TornEdgeKernels, RoughTearsAreSeededPerSideAndRepeatable) {
    auto profile = [](Side side, float a, float b) {
        std::vector<float> t;
        for (int i = 0; i <= 200; ++i) t.push_back(K::roughThreshold(side, i / 200.0f, 16.0f, a, b));
        return t;
    };
    const Side sides[] = {Side::left, Side::right, Side::bottom, Side::top};
    for (const Side side : sides) {
        SCOPED_TRACE(int(side));
        const auto base = profile(side, kSeedA, kSeedB);
        EXPECT_EQ(base, profile(side, kSeedA, kSeedB));  // bit for bit
        // Each seed is shifted on its own, so a profile that ignored one of the two would fail
        // here.
        EXPECT_NE(base, profile(side, kSeedA + 1.0f, kSeedB));
        EXPECT_NE(base, profile(side, kSeedA, kSeedB + 1.0f));
        for (const Side other : sides) {
            if (other != side) {
                EXPECT_NE(base, profile(other, kSeedA, kSeedB));
            }
        }
        for (const float v : base) {
            EXPECT_GE(v, 0.5f);
            EXPECT_LE(v, 16.0f * 3.76f);
        }
    }
    const Mask a = K::roughMask({120, 80}, 16.0f, 0.72f, kSeedA, kSeedB, {0, 0, 120, 80});
    const Mask b = K::roughMask({120, 80}, 16.0f, 0.72f, kSeedA, kSeedB, {0, 0, 120, 80});
    EXPECT_EQ(cv::norm(a.mat(), b.mat(), cv::NORM_INF), 0.0);
}

TEST(TornEdgeKernels, SidesSplitOnTheCentreLinesAndDiagonals) {
    // The nearer edge decides: (40, 2) is 40 from the left and 2 from the bottom, so it belongs to
    // the bottom. The later rows pin the ties, where both halves or both distances are equal.
    const struct {
        float x, y, w, h;
        Side side;
    } cases[] = {
        {2, 30, 100, 60, Side::left},    {98, 30, 100, 60, Side::right}, {40, 2, 100, 60, Side::bottom},
        {40, 58, 100, 60, Side::top},
        {50, 100, 100, 200, Side::right},  // x = w/2 goes right
        {50, 30, 100, 60, Side::top},      // y = h/2 goes up
        {5, 5, 100, 60, Side::bottom},     // dx = dy goes to the bottom or top
        {95, 55, 100, 60, Side::top},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(K::sidePoint(c.x, c.y, c.w, c.h).side, c.side);
    }
    // t is the position along the side as a fraction of its length: 30 / 60 on the left, 25 / 100
    // on the bottom.
    EXPECT_FLOAT_EQ(K::sidePoint(2, 30, 100, 60).t, 0.5f);
    EXPECT_FLOAT_EQ(K::sidePoint(25, 2, 100, 60).t, 0.25f);
}

TEST(TornEdgeKernels, PulpGrainIsOpaqueWhiteAtStrengthZeroAndDarkerOnADarkMat) {
    double light = 0, dark = 0;
    int n = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            EXPECT_EQ(K::pulpGrain(px, py, kSeedA, kSeedB, 0.0f, 1.0f), 1.0f);
            const float l = K::pulpGrain(px, py, kSeedA, kSeedB, 0.68f, 0.0f);
            const float d = K::pulpGrain(px, py, kSeedA, kSeedB, 0.72f, 1.0f);
            light += l;
            dark += d;
            ++n;
        }
    // Means over 1600 points are compared because the grain varies from point to point.
    EXPECT_LT(dark / n, light / n - 0.05);
}

TEST(TornEdgeKernels, GrainsOfManyPointsAreEachPointsGrainBitForBit) {
    // Far along a wide plate as well, where the hashed sines take large arguments; counts that
    // leave padded remainders, within one batch and across several.
    std::vector<float> xs, ys;
    // Each y adds 308 steps of 13 and one point off that grid, so the full run has 3 * 309 = 927
    // points, which no even batch width divides.
    for (const float y : {0.5f, 517.5f, 2999.5f}) {
        for (float x = 0.5f; x < 4000.0f; x += 13.0f) {
            xs.push_back(x);
            ys.push_back(y);
        }
        xs.push_back(1.25f);
        ys.push_back(y + 0.25f);
    }
    for (const int n : {1, 3, 11, int(xs.size())}) {
        for (const auto& [strength, darkMat] : {std::pair{0.68f, 0.0f}, std::pair{0.72f, 1.0f}, std::pair{1.0f, 0.4f}}) {
            // The fill of -1 makes a slot that was left unwritten stand out from a plausible
            // grain.
            std::vector<float> grains(std::size_t(n), -1.0f);
            K::pulpGrains(xs.data(), ys.data(), n, kSeedA, kSeedB, strength, darkMat, grains.data());
            for (std::size_t i = 0; i < grains.size(); ++i)
                ASSERT_EQ(grains[i], K::pulpGrain(xs[i], ys[i], kSeedA, kSeedB, strength, darkMat))
                    << xs[i] << "," << ys[i];
        }
    }
}

}  // namespace
}  // namespace corvinelle::looks
