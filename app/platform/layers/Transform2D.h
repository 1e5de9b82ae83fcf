#pragma once

#include "app/platform/imaging/Geometry.h"

#include <cmath>

namespace corvinelle::layers {

// A layer's own affine transform, about its anchor point: a point is scaled, then rotated
// (radians, counter-clockwise, y up), then moved. Keyframe tracks interpolate it component by
// component, so a turn from 0 to 2 pi passes through pi. Qt-free.
struct Transform2D {
    double tx = 0.0;
    double ty = 0.0;
    double rotation = 0.0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    bool operator==(const Transform2D&) const = default;

    imaging::PointD apply(imaging::PointD p) const {
        const double x = p.x * scaleX, y = p.y * scaleY;
        const double c = std::cos(rotation), s = std::sin(rotation);
        return {c * x - s * y + tx, s * x + c * y + ty};
    }
    // The inverse of apply(); a zero scale maps everything to the origin.
    imaging::PointD unapply(imaging::PointD p) const {
        const double x = p.x - tx, y = p.y - ty;
        const double c = std::cos(rotation), s = std::sin(rotation);
        const double rx = c * x + s * y, ry = -s * x + c * y;
        return {scaleX != 0.0 ? rx / scaleX : 0.0, scaleY != 0.0 ? ry / scaleY : 0.0};
    }
    bool isFinite() const {
        return std::isfinite(tx) && std::isfinite(ty) && std::isfinite(rotation) && std::isfinite(scaleX) &&
               std::isfinite(scaleY);
    }

    static Transform2D interpolated(const Transform2D& a, const Transform2D& b, double t) {
        auto mix = [t](double u, double v) { return u + (v - u) * t; };
        return {mix(a.tx, b.tx), mix(a.ty, b.ty), mix(a.rotation, b.rotation), mix(a.scaleX, b.scaleX),
                mix(a.scaleY, b.scaleY)};
    }
};

}  // namespace corvinelle::layers
