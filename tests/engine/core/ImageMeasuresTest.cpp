#include "engine/core/ImageMeasures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/engine/core/MediaFixtures.h"

namespace tessaline {
namespace {

std::vector<std::uint8_t> checkerboardPixels(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> p(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) p[y * w + x] = (x + y) % 2 ? 255 : 0;
    return p;
}

TEST(LaplacianVariance, SmallAndFlatImagesAreZeroAndFineDetailIsLarge) {
    const std::vector<std::uint8_t> flat(64 * 48, 137);
    EXPECT_EQ(laplacian_variance(2, 5, checkerboardPixels(2, 5).data()), 0.0f);
    EXPECT_EQ(laplacian_variance(5, 2, checkerboardPixels(5, 2).data()), 0.0f);
    // One inner pixel: its Laplacian has no spread.
    EXPECT_EQ(laplacian_variance(3, 3, checkerboardPixels(3, 3).data()), 0.0f);
    EXPECT_EQ(laplacian_variance(64, 48, flat.data()), 0.0f);
    // Inner Laplacians 1020, -1020, -1020, 1020.
    EXPECT_EQ(laplacian_variance(4, 4, checkerboardPixels(4, 4).data()), 1040400.0f);
}

TEST(LaplacianVariance, IsThePopulationVarianceOverInnerPixels) {
    // Inner pixels of this 4 x 3 image: (1,1) with L = 2 + 0 + 3 + 4 - 4*5 = -11 and (2,1) with
    // L = 1 + 5 + 0 + 6 - 4*3 = 0: mean -5.5, variance 30.25.
    const std::uint8_t pixels[] = {9, 2, 1, 9,
                                   0, 5, 3, 0,
                                   9, 4, 6, 9};
    EXPECT_FLOAT_EQ(laplacian_variance(4, 3, pixels), 30.25f);
}

TEST(GreyFromRgb, UsesRec709WeightsRounded) {
    const struct { unsigned r, g, b, grey; } cases[] = {
        {255, 255, 255, 255}, {0, 0, 0, 0}, {255, 0, 0, 54}, {0, 255, 0, 182}, {0, 0, 255, 18}, {10, 20, 30, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r << "," << c.g << "," << c.b);
        EXPECT_EQ(greyFromRgb(c.r, c.g, c.b), c.grey);
    }
}

std::uint64_t hashOf(const cv::Mat& grey) {
    return perceptual_hash(std::uint32_t(grey.cols), std::uint32_t(grey.rows), grey.ptr<std::uint8_t>());
}

TEST(PerceptualHash, BitsSetWhereTheLeftNeighbourIsDarker) {
    // Brightness rising to the right in every row sets all 64 bits; falling sets none.
    cv::Mat rising(80, 90, CV_8UC1), falling(80, 90, CV_8UC1);
    for (int x = 0; x < 90; ++x) {
        rising.col(x).setTo(x * 2);
        falling.col(x).setTo(250 - x * 2);
    }
    EXPECT_EQ(hashOf(rising), ~std::uint64_t(0));
    EXPECT_EQ(hashOf(falling), 0u);

    // Rising only in the top half of the picture: the first four rows of bits, which are the
    // most significant bytes.
    cv::Mat half = falling.clone();
    rising.rowRange(0, 40).copyTo(half.rowRange(0, 40));
    EXPECT_EQ(hashOf(half), 0xFFFFFFFF00000000u);
}

TEST(PerceptualHash, FineColumnsAverageOutInsteadOfAliasing) {
    // A left-to-right ramp, and the same ramp with every other column replaced by alternating
    // black and white. Averaged over each output cell the overlay still rises, so a kernel
    // that widens with the reduction sees two rising ramps; a fixed-width one samples a few
    // columns near each centre and lands on black or white by chance.
    constexpr int kWidth = 4000, kHeight = 3000;
    cv::Mat ramp(kHeight, kWidth, CV_8UC1), striped(kHeight, kWidth, CV_8UC1);
    for (int x = 0; x < kWidth; ++x) {
        const int value = x * 255 / (kWidth - 1);
        ramp.col(x).setTo(value);
        striped.col(x).setTo(x % 2 == 0 ? value : (x / 2) % 2 ? 255 : 0);
    }
    EXPECT_EQ(hashOf(ramp), ~std::uint64_t(0));
    EXPECT_EQ(hashOf(striped), hashOf(ramp));

    // The fixture does tell the kernels apart: OpenCV's Lanczos resize, which does not widen,
    // hashes the striped ramp differently.
    cv::Mat small;
    cv::resize(striped, small, cv::Size(9, 8), 0, 0, cv::INTER_LANCZOS4);
    int risingPairs = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) risingPairs += small.at<std::uint8_t>(y, x) < small.at<std::uint8_t>(y, x + 1);
    EXPECT_LT(risingPairs, 64);
}

TEST(PerceptualHash, ImagesSmallerThanTheHashAreUpsampled) {
    const std::uint8_t onePixel[] = {77};
    const std::uint8_t flat[] = {9, 9, 9, 9, 9, 9};
    const std::uint8_t twoPixels[] = {10, 200};
    EXPECT_EQ(perceptual_hash(1, 1, onePixel), 0u);
    EXPECT_EQ(perceptual_hash(3, 2, flat), 0u);
    // Rising to the right: the lobes ring at the ends, but most pairs rise.
    EXPECT_GE(std::popcount(perceptual_hash(2, 1, twoPixels)), 48);
}

// The resampler written out row by row, as the hash defines it: each row's 9 sums in float,
// x in order over each support, then the vertical pass in double, row by row.
std::uint64_t rowByRowHash(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels) {
    const LanczosAxis columns(width, ImageMeasures::kHashColumns), rows(height, ImageMeasures::kHashRows);
    double cells[ImageMeasures::kHashRows][ImageMeasures::kHashColumns] = {};
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + std::size_t(y) * width;
        for (std::uint32_t j = 0; j < ImageMeasures::kHashColumns; ++j) {
            float sum = 0;
            for (std::uint32_t x = columns.first(j); x < columns.end(j); ++x) sum += columns.weight(j, x) * float(row[x]);
            for (std::uint32_t i = 0; i < ImageMeasures::kHashRows; ++i)
                if (y >= rows.first(i) && y < rows.end(i)) cells[i][j] += double(rows.weight(i, y)) * sum;
        }
    }
    std::uint64_t hash = 0;
    for (std::uint32_t i = 0; i < ImageMeasures::kHashRows; ++i)
        for (std::uint32_t j = 0; j + 1 < ImageMeasures::kHashColumns; ++j) {
            const auto cell = [&](std::uint32_t c) { return std::clamp(std::nearbyint(cells[i][c]), 0.0, 255.0); };
            if (cell(j) < cell(j + 1)) hash |= std::uint64_t(1) << (8 * (7 - i) + j);
        }
    return hash;
}

TEST(ImageMeasures, BatchedRowsGiveTheRowByRowResults) {
    // Rows are measured in batches and kept in a ring of slots: heights around the batch size,
    // widths around the vector blocks, and one image too wide for batching. Fed through both
    // addRow and nextRow/commitRow.
    const struct { std::uint32_t width, height; } sizes[] = {
        {1, 1}, {2, 9}, {3, 3}, {17, 8}, {33, 7}, {40, 17}, {257, 10}, {1000, 23}, {70000, 5}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height);
        const cv::Mat image = testing::photoLike(int(s.width), int(s.height), s.width + s.height);
        cv::Mat grey;
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
        ASSERT_TRUE(grey.isContinuous());
        ImageMeasures m(s.width, s.height);
        for (std::uint32_t y = 0; y < s.height; ++y) {
            if (y % 3 == 0) {
                m.addRow(grey.ptr<std::uint8_t>(int(y)));
            } else {
                std::memcpy(m.nextRow(), grey.ptr<std::uint8_t>(int(y)), s.width);
                m.commitRow();
            }
        }
        EXPECT_EQ(m.result().hash, rowByRowHash(s.width, s.height, grey.ptr<std::uint8_t>()));
        EXPECT_EQ(m.result().hash, perceptual_hash(s.width, s.height, grey.ptr<std::uint8_t>()));
        EXPECT_EQ(m.result().sharpness, laplacian_variance(s.width, s.height, grey.ptr<std::uint8_t>()));
    }
}

TEST(LanczosAxis, WeightsOfEachOutputSumToOne) {
    for (const auto& [source, target] : {std::pair{4000u, 9u}, {7u, 9u}, {1u, 8u}, {300000u, 9u}}) {
        SCOPED_TRACE(::testing::Message() << source << " -> " << target);
        const LanczosAxis axis(source, target);
        for (std::uint32_t j = 0; j < target; ++j) {
            double sum = 0;
            for (std::uint32_t x = axis.first(j); x < axis.end(j); ++x) sum += axis.weight(j, x);
            EXPECT_NEAR(sum, 1.0, 1e-4);
        }
    }
}

}  // namespace
}  // namespace tessaline
