/*
 * Fakes a turn in depth by sliding a plate's four corners and warping the image onto them. One
 * pair of shifts, derived from the angles and the plate's size, feeds both the corners and the
 * grown extent, so the two agree.
 */
#include "app/looks/TiltProjection.h"

#include "app/platform/imaging/Transform.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::looks::LensEffects {

using imaging::Image;
using imaging::PointD;
using imaging::RectD;

namespace {

constexpr double kMinAngle = 0.0008;
constexpr double kInsetPerWidth = 0.13;
constexpr double kLiftPerHeight = 0.105;
constexpr double kMarginPixels = 2.0;

struct Shift {
    double dx, dy;
};
// With a width of 1000 and rotY 0.1, dx is sin(0.1) × 1000 × 0.13, about 13 pixels; a negative
// angle flips the sign.
Shift shiftOf(const RectD& e, double rotX, double rotY) {
    return {std::sin(rotY) * e.width * kInsetPerWidth, std::sin(rotX) * e.height * kLiftPerHeight};
}

}  // namespace

bool tilts(double rotX, double rotY) {
    return std::isfinite(rotX) && std::isfinite(rotY) && (std::fabs(rotX) > kMinAngle || std::fabs(rotY) > kMinAngle);
}

std::array<PointD, 4> tiltCorners(const RectD& e, double rotX, double rotY) {
    const auto [dx, dy] = shiftOf(e, rotX, rotY);
    const double w = e.width, h = e.height, x = e.x, y = e.y;
    return {PointD{x + dx, y + h - dy}, PointD{x + w - dx, y + h + dy}, PointD{x + w + dx, y + dy},
            PointD{x - dx, y - dy}};
}

RectD tiltedExtent(const RectD& e, double rotX, double rotY) {
    const auto [dx, dy] = shiftOf(e, rotX, rotY);
    // The larger shift pads all sides: dx 13 and dy 5 grow a 1000 × 600 extent to 1030 × 630.
    const double grow = std::max(std::fabs(dx), std::fabs(dy)) + kMarginPixels;
    return {e.x - grow, e.y - grow, e.width + 2.0 * grow, e.height + 2.0 * grow};
}

Image perspectiveTilt(Image plate, double rotX, double rotY, std::optional<imaging::SizeD> canvas) {
    const RectD e = plate.extent();
    // The negated comparisons also turn away a NaN side.
    if (!tilts(rotX, rotY) || plate.isEmpty() || !(e.width > 1.0) || !(e.height > 1.0)) return plate;
    const RectD out = canvas ? RectD{0.0, 0.0, canvas->width, canvas->height} : tiltedExtent(e, rotX, rotY);
    return imaging::perspectiveWarp(plate, tiltCorners(e, rotX, rotY), out);
}

}  // namespace corvinelle::looks::LensEffects
