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

namespace tessaline::kernels {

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
inline constexpr std::uint32_t kBlockPixels = 16;     // columnSums reads rows in blocks of this many

// For each of `count` rows (1..kMaxBatchRows) and each output j, the float sum over x from 0 to
// paddedWidth - 1, in that order, of weights[x * kColumnSums + j] * row[x]. paddedWidth is a
// multiple of kBlockPixels and every row holds that many readable bytes; terms whose weight
// is 0 add nothing, so a table that is 0 outside each output's support and beyond the image
// gives the sum over the support alone.
void columnSums(Isa isa, const std::uint8_t* const* rows, std::uint32_t count, const float* weights,
                std::uint32_t paddedWidth, float (*out)[kColumnSums]) noexcept;

}  // namespace tessaline::kernels
