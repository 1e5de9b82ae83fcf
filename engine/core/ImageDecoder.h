#pragma once

// Decodes a still image held in memory and measures it (size, sharpness, perceptual hash)
// on the way: the grey image is fed to ImageMeasures row by row.
//
// JPEG goes through libjpeg directly and strictly (every warning but stray bytes before a
// marker fails, so a truncated file is an error, not a grey-filled success), a few scanlines
// at a time: the colour image is never held whole. PNG goes through libpng directly, row by
// row unless interlaced, with its messages kept off standard error. TIFF, WebP and BMP go
// through OpenCV's decoders without any orientation applied. 16-bit samples are scaled to
// 8 bits (round(v / 257)) and alpha is ignored.

#include <cstddef>
#include <cstdint>

#include "engine/core/ImageProbe.h"

namespace tessaline {

struct DecodedPhoto {
    std::uint32_t width = 0, height = 0;  // as stored, before any orientation
    float sharpness = 0;
    std::uint64_t hash = 0;
};

namespace ImageDecoder {

// Throws Error (ImageDecode) with the decoder's text when the bytes do not decode as `format`.
DecodedPhoto decodeAndMeasure(ImageFormat format, const std::uint8_t* data, std::size_t size);

}  // namespace ImageDecoder

}  // namespace tessaline
