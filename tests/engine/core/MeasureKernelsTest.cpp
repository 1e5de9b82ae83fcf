#include "engine/core/MeasureKernels.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/ImageMeasures.h"

namespace tessaline::MeasureKernels {
namespace {

// The instruction sets this processor runs besides the plain loops, which define the results.
std::vector<Isa> fastIsas() {
    std::vector<Isa> isas;
    for (Isa isa : {Isa::Sse2, Isa::Avx2})
        if (isaAvailable(isa)) isas.push_back(isa);
    return isas;
}

std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = std::uint8_t(rng());
    return bytes;
}

TEST(MeasureKernels, GreyOfEveryColourIsTheRoundedRec709Value) {
    // One row per red value holding every green and blue, the fourth byte set to disturb a
    // kernel that reads it; a shorter row as well, for the loops' tails.
    std::vector<std::uint8_t> rgbx(65536 * 4), grey(65536);
    for (Isa isa : fastIsas()) {
        SCOPED_TRACE(int(isa));
        for (unsigned r = 0; r < 256; ++r) {
            for (unsigned i = 0; i < 65536; ++i) {
                rgbx[4 * i] = std::uint8_t(r);
                rgbx[4 * i + 1] = std::uint8_t(i >> 8);
                rgbx[4 * i + 2] = std::uint8_t(i);
                rgbx[4 * i + 3] = std::uint8_t(i * 7);
            }
            const std::uint32_t width = r % 2 ? 65536 : 65536 - 31;
            std::fill(grey.begin(), grey.end(), 0xA5);
            greyFromRgbx(isa, rgbx.data(), width, grey.data());
            unsigned wrong = 0;
            for (unsigned i = 0; i < width; ++i) wrong += grey[i] != greyFromRgb(r, i >> 8, i & 255);
            for (unsigned i = width; i < 65536; ++i) wrong += grey[i] != 0xA5;  // nothing written past the row
            ASSERT_EQ(wrong, 0u) << "red " << r;
        }
    }
}

TEST(MeasureKernels, LaplacianSumsEqualThePlainLoopAtEveryWidth) {
    // Widths around the vector steps, and long rows of the largest |L| (a checkerboard), where
    // sums of squares overflow 32 bits unless the lanes are emptied in time.
    const std::uint32_t widths[] = {3, 4, 16, 17, 18, 19, 32, 33, 34, 35, 50, 100, 4097, 8195, 40000};
    for (std::uint32_t width : widths) {
        for (bool extreme : {false, true}) {
            SCOPED_TRACE(::testing::Message() << width << (extreme ? " checkerboard" : " random"));
            std::vector<std::uint8_t> above = randomBytes(width, width), centre = randomBytes(width, width + 1),
                                      below = randomBytes(width, width + 2);
            if (extreme) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    centre[x] = x % 2 ? 255 : 0;
                    above[x] = below[x] = x % 2 ? 0 : 255;
                }
            }
            const LaplacianSums plain = laplacianRow(Isa::Plain, above.data(), centre.data(), below.data(), width);
            if (extreme) {
                EXPECT_EQ(plain.sumOfSquares, std::int64_t(width - 2) * 1020 * 1020);
            }
            for (Isa isa : fastIsas()) {
                const LaplacianSums fast = laplacianRow(isa, above.data(), centre.data(), below.data(), width);
                EXPECT_EQ(fast.sum, plain.sum) << int(isa);
                EXPECT_EQ(fast.sumOfSquares, plain.sumOfSquares) << int(isa);
            }
        }
    }
}

TEST(MeasureKernels, ColumnSumsEqualThePlainLoopBitForBit) {
    // Supports of rising bounds, overlapping, not aligned to any block; random weights of both
    // signs inside them with a few zeros; every batch size. Each lane must add its row's terms
    // in the plain order, or the last bits differ.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> weight(-0.01f, 0.02f);
    for (std::uint32_t width : {5u, 48u, 1001u, 4000u}) {
        const std::uint32_t padded = (width + kBlockPixels - 1) / kBlockPixels * kBlockPixels;
        std::vector<float> weights(std::size_t(padded) * kColumnSums, 0.0f);
        ColumnWeights table;
        table.weights = weights.data();
        table.paddedWidth = padded;
        for (std::uint32_t j = 0; j < kColumnSums; ++j) {
            table.first[j] = std::uint32_t(std::max(0.0, (j - 2.5) * width / 9.0));
            table.end[j] = std::min(width, std::uint32_t((j + 3.5) * width / 9.0) + 1);
            for (std::uint32_t x = table.first[j]; x < table.end[j]; ++x)
                weights[std::size_t(x) * kColumnSums + j] = x % 17 == 3 ? 0.0f : weight(rng);
        }
        std::vector<std::vector<std::uint8_t>> rows;
        const std::uint8_t* pointers[kMaxBatchRows];
        for (std::uint32_t r = 0; r < kMaxBatchRows; ++r) {
            rows.push_back(randomBytes(padded, 100 * width + r));
            pointers[r] = rows.back().data();
        }
        for (std::uint32_t count = 1; count <= kMaxBatchRows; ++count) {
            SCOPED_TRACE(::testing::Message() << width << " wide, " << count << " rows");
            float plain[kMaxBatchRows][kColumnSums] = {}, fast[kMaxBatchRows][kColumnSums] = {};
            columnSums(Isa::Plain, pointers, count, table, plain);
            for (Isa isa : fastIsas()) {
                std::memset(fast, 0, sizeof fast);
                columnSums(isa, pointers, count, table, fast);
                EXPECT_EQ(std::memcmp(fast, plain, sizeof plain), 0) << int(isa);
            }
        }
    }
}

}  // namespace
}  // namespace tessaline::MeasureKernels
