#include "app/looks/PlateNormalisation.h"

#include "app/platform/imaging/Transform.h"

#include <cmath>
#include <utility>

namespace corvinelle::looks {

namespace {

// An image this close to the origin and to the plate's width is only cropped, never resampled.
constexpr double kOriginTolerancePixels = 0.5;
constexpr double kWidthTolerancePixels = 1.0;

}  // namespace

imaging::Image normalisedPlate(imaging::Image image, imaging::SizeD plate) {
    const imaging::RectD e = image.extent();
    if (std::fabs(e.x) > kOriginTolerancePixels || std::fabs(e.y) > kOriginTolerancePixels ||
        std::fabs(e.width - plate.width) > kWidthTolerancePixels) {
        image = imaging::translated(std::move(image), -e.x, -e.y);
    }
    return imaging::cropped(std::move(image), {0.0, 0.0, plate.width, plate.height});
}

bool isUsablePlateSize(imaging::SizeD plate) {
    return std::isfinite(plate.width) && std::isfinite(plate.height) && plate.width > 0.0 && plate.height > 0.0;
}

}  // namespace corvinelle::looks
