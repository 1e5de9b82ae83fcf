#pragma once

// The inner loops of photo measuring, written for SIMD with a plain version beside each: grey
// from RGBX pixels, the Laplacian sums of one row, and the horizontal pass of the hash
// resampler over a batch of rows. Every instruction set gives bit for bit the result of the
// plain version: the integer loops are exact, and the float pass keeps each row's sums in the
// plain version's order, one lane per row, with a separate multiply and add per term (no
// fused multiply-add, whose single rounding would change the last bits).
//
// Pure functions of their arguments; safe on any thread.

#include <cstddef>
#include <cstdint>

namespace tessaline::MeasureKernels {

enum class Isa { Plain, Sse2, Avx2 };

// The best instruction set this processor runs.
Isa bestIsa() noexcept;
bool isaAvailable(Isa isa) noexcept;

// Rec. 709 grey (greyFromRgb) of `width` pixels stored R, G, B and one ignored byte each.
void greyFromRgbx(Isa isa, const std::uint8_t* rgbx, std::uint32_t width, std::uint8_t* grey) noexcept;

struct LaplacianSums {
    std::int64_t sum = 0, sumOfSquares = 0;
};

// Sums of the 4-neighbour Laplacian L over the inner pixels (x from 1 to width - 2) of the
// centre row; width at least 3.
LaplacianSums laplacianRow(Isa isa, const std::uint8_t* above, const std::uint8_t* centre, const std::uint8_t* below,
                           std::uint32_t width) noexcept;

inline constexpr std::uint32_t kColumnSums = 9;       // outputs per row of the horizontal pass
inline constexpr std::uint32_t kMaxBatchRows = 8;     // rows per call of columnSums
inline constexpr std::uint32_t kBlockPixels = 8;      // columnSums reads rows in blocks of this many

// The horizontal pass's weights: kColumnSums floats per source column, output j taking the
// columns [first[j], end[j]) (first and end rising with j). The table holds 0 outside each
// output's columns and beyond the image, up to paddedWidth, a multiple of kBlockPixels.
struct ColumnWeights {
    const float* weights = nullptr;
    std::uint32_t paddedWidth = 0;
    std::uint32_t first[kColumnSums] = {}, end[kColumnSums] = {};
};

// For each of `count` rows (1..kMaxBatchRows) and each output j, the float sum over x from
// first[j] to end[j] - 1, in that order, of weights[x * kColumnSums + j] * row[x]. Every row
// holds paddedWidth readable bytes. The vector versions may add terms of weight 0 before and
// after a support: 0 x a byte is 0 and leaves a sum's value as it was.
void columnSums(Isa isa, const std::uint8_t* const* rows, std::uint32_t count, const ColumnWeights& table,
                float (*out)[kColumnSums]) noexcept;

}  // namespace tessaline::MeasureKernels
