#pragma once

#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

namespace corvinelle::looks {

// The image placed on the plate rectangle (0, 0, width, height) that the plate looks (border,
// torn edge, curl) work on: an image whose extent starts more than half a pixel off the
// origin, or whose width is off the plate's by more than a pixel, is first moved by minus its
// extent's origin; then it is always cropped to the plate. Pure; any thread.
imaging::Image normalisedPlate(imaging::Image image, imaging::SizeD plate);

// A plate size the looks can work on: both sides finite and above 0.
bool isUsablePlateSize(imaging::SizeD plate);

}  // namespace corvinelle::looks
