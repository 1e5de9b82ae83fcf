#pragma once

// Darkening of a deck pile card's picture: the preview's depth plates and the export's plates of
// pile cards. Colour is scaled by b = 1 - dim and alpha is kept. In premultiplied pixels that is
// exactly "every colour byte times b" (the colour's alpha factor passes through the scale), so
// the bytes are scaled directly, with no unpremultiply round trip.
//
// Threads: no state; any thread may call. The input is only read, so it may be shared.

#include "app/platform/imaging/Image.h"

namespace corvinelle::looks {

// `dim` is limited to 0...1 and NaN counts as 0. Below a darkening of 0.001 the input itself is
// returned (pixels shared, not copied). Otherwise a new image on the same grid with the same
// extent. Throws std::bad_alloc when the new raster cannot be allocated. An empty image comes
// back as it is.
imaging::Image applyContentDim(const imaging::Image& image, double dim);

}  // namespace corvinelle::looks
