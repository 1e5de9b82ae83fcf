#pragma once

namespace corvinelle::motion {

// A cubic Bézier timing curve from (0, 0) to (1, 1), held as polynomial coefficients so that
// x(s) = ((ax·s + bx)·s + cx)·s and y(s) = ((ay·s + by)·s + cy)·s for s in 0...1.
// value(x) solves x(s) = x for s numerically and returns y(s). Bounded work, no allocation.
struct UnitBezier {
    double ax, bx, cx;
    double ay, by, cy;

    // From the two inner control points (c1x, c1y) and (c2x, c2y).
    constexpr UnitBezier(double c1x, double c1y, double c2x, double c2y)
        : ax(0), bx(0), cx(3.0 * c1x), ay(0), by(0), cy(3.0 * c1y) {
        bx = 3.0 * (c2x - c1x) - cx;
        ax = 1.0 - cx - bx;
        by = 3.0 * (c2y - c1y) - cy;
        ay = 1.0 - cy - by;
    }

    // y of the curve at x limited to 0...1.
    double value(double x) const;

    // The standard ease-in, ease-out and ease-in-out timing curves.
    static const UnitBezier caEaseIn;
    static const UnitBezier caEaseOut;
    static const UnitBezier caEaseInEaseOut;

private:
    double solveX(double x) const;
    double sampleX(double s) const { return ((ax * s + bx) * s + cx) * s; }
    double sampleY(double s) const { return ((ay * s + by) * s + cy) * s; }
    double sampleDX(double s) const { return (3.0 * ax * s + 2.0 * bx) * s + cx; }
};

// Constants, not first-use statics: nothing to initialise at run time, nothing to race on.
inline constexpr UnitBezier UnitBezier::caEaseIn{0.42, 0.0, 1.0, 1.0};
inline constexpr UnitBezier UnitBezier::caEaseOut{0.0, 0.0, 0.58, 1.0};
inline constexpr UnitBezier UnitBezier::caEaseInEaseOut{0.42, 0.0, 0.58, 1.0};

}  // namespace corvinelle::motion
