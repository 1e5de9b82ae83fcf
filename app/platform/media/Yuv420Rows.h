#pragma once

#include <cstdint>

// Two rows of opaque BGRA (premultiplied colour: alpha is ignored, as if composed over black)
// to BT.709 limited-range Y'CbCr: both rows of luma, and one row each of Cb and Cr from the mean
// of each 2×2 block. Integer arithmetic in 1/32768, rounded once; the AVX2 path and the plain
// one give the same bytes. `width` is even.
namespace corvinelle::platform::media::detail {

void bgraRowsToYuv420(const std::uint8_t* row0, const std::uint8_t* row1, int width, std::uint8_t* y0,
                      std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr);

// The same without the vector path: the reference the tests hold the fast one to.
void bgraRowsToYuv420Plain(const std::uint8_t* row0, const std::uint8_t* row1, int width, std::uint8_t* y0,
                           std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr);

}  // namespace corvinelle::platform::media::detail
