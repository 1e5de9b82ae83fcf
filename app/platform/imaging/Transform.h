#pragma once

#include "app/platform/imaging/Image.h"

namespace corvinelle::imaging {

// Moves the image by (dx, dy). Whole pixels move the grid origin without touching a pixel;
// a fractional part resamples bilinearly into a raster one pixel larger along that axis.
// The extent moves by exactly (dx, dy). Throws std::invalid_argument for a non-finite or
// out-of-range offset.
Image translated(Image image, double dx, double dy);

// Keeps the pixels whose centres lie inside `rect`; the extent becomes its overlap with
// `rect` and with the kept pixels. Nothing left gives an empty image.
Image cropped(Image image, const RectD& rect);

}  // namespace corvinelle::imaging
