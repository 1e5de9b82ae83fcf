#pragma once

#include "app/looks/LookStyles.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

#include <QImage>

#include <optional>

// The border of a photo plate: a flat white or black ring just inside the plate's rounded
// outline, drawn over the photo, whose corners are rounded to the same outline. The ring never
// reaches outside the plate's rectangle.
//
// Lengths are pixels of the image drawn on; the plate rectangle is (0, 0, width, height), y up.
//
// Threads: every function is pure and may run on any number of threads at once.
namespace corvinelle::looks::PhotoPlateEdge {

// The larger of 6 and 2 % of the plate's short side.
double cornerRadius(imaging::SizeD plate);

// A border shows when a style is chosen and the width is above 0.
bool isVisible(PhotoBorderStyle style, double width);

// The width held in 0 ... max(2, 12 % of the plate's short side).
double clampedWidth(double width, imaging::SizeD plate);

// The bordered plate on (0, 0, plate width, plate height). An image not at the origin, or
// whose width is off the plate's by more than a pixel, is first moved there; it is always
// cropped to the plate. When no border shows the image is returned untouched.
// Throws std::bad_alloc when a raster cannot be allocated.
// The opacity is held in 0...1 (NaN draws no ring).
imaging::Image apply(imaging::Image image, PhotoBorderStyle style, double width, imaging::SizeD plateSize,
                     double opacity = 1.0);

// apply() on a bitmap, with the bitmap's pixel size as the plate: a new premultiplied ARGB32
// bitmap, no value when it cannot be allocated, and `bitmap` itself when no border shows at
// the width as given.
std::optional<QImage> applyCG(const QImage& bitmap, PhotoBorderStyle style, double width, double opacity = 1.0);

}  // namespace corvinelle::looks::PhotoPlateEdge
