/*
 * Checks the perspective tilt of a plate in stages: the moved corners, the padded extent around
 * them and the warped pixels. The corner geometry is first pinned to worked numbers, then serves
 * as the reference for the rendered edge. Coordinates run y up, and corners come in the order top
 * left, top right, bottom right, bottom left.
 */
#include "app/looks/TiltProjection.h"

#include "LensFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace corvinelle::looks::LensEffects {
namespace {

using imaging::Image;
using imaging::PointD;
using imaging::RectD;

TEST(TiltProjection, CornersMoveByTheirShare) {
    const auto c = tiltCorners({0, 0, 400, 300}, 0.0, std::numbers::pi / 2);
    EXPECT_NEAR(c[0].x, 52.0, 1e-9);   // top left in
    EXPECT_NEAR(c[1].x, 348.0, 1e-9);  // top right in
    EXPECT_NEAR(c[2].x, 452.0, 1e-9);  // bottom right out
    EXPECT_NEAR(c[3].x, -52.0, 1e-9);  // bottom left out
    const auto r = tiltCorners({10, 20, 400, 300}, std::numbers::pi / 2, 0.0);
    EXPECT_NEAR(r[0].y, 20 + 300 - 31.5, 1e-9);  // left edge lowered
    EXPECT_NEAR(r[1].y, 20 + 300 + 31.5, 1e-9);  // right edge raised
    // The largest corner shift, 52, plus 2 pads all four sides, though no corner moves vertically
    // here: 400 + 108 = 508 and 300 + 108 = 408.
    EXPECT_EQ(tiltedExtent({0, 0, 400, 300}, 0.0, std::numbers::pi / 2), (RectD{-54, -54, 508, 408}));
}

// Where alpha crosses one half along row y, scanning right from x0 (linear between centres).
double halfAlphaCrossing(const Image& image, int y, int x0) {
    for (int x = x0; x < image.grid().maxX() - 1; ++x) {
        const double a = lensfixtures::at(image, x, y)[3], b = lensfixtures::at(image, x + 1, y)[3];
        // A step from 0 to 255 gives x + 0.5 + 0.5, the border the two pixels share.
        if (a < 127.5 && b >= 127.5) return x + 0.5 + (127.5 - a) / (b - a);
    }
    // NaN makes EXPECT_NEAR fail, so a row without a crossing cannot pass.
    return std::numeric_limits<double>::quiet_NaN();
}

TEST(TiltProjection, TheWarpedOutlineMeetsTheCorners) {
    const Image plate = lensfixtures::filledFrame(400, 300, Qt::white);
    const double rotX = 0.2, rotY = -0.15;
    const Image tilted = perspectiveTilt(plate, rotX, rotY);
    EXPECT_EQ(tilted.extent(), tiltedExtent(plate.extent(), rotX, rotY));
    // The left edge runs from the bottom-left corner to the top-left one.
    const auto c = tiltCorners(plate.extent(), rotX, rotY);
    for (int y : {40, 150, 260}) {
        SCOPED_TRACE(y);
        // s is 0 at the bottom-left corner and 1 at the top-left one.
        const double rowY = y + 0.5, s = (rowY - c[3].y) / (c[0].y - c[3].y);
        const double edgeX = c[3].x + s * (c[0].x - c[3].x);
        EXPECT_NEAR(halfAlphaCrossing(tilted, y, tilted.grid().x), edgeX, 0.5);
    }
}

TEST(TiltProjection, SmallOrBadAnglesAndTinyPlatesReturnThePlate) {
    const Image plate = lensfixtures::filledFrame(400, 300, Qt::white);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct { double x, y; } same[] = {{0.0008, -0.0008}, {0.0, 0.0}, {nan, 0.3}, {0.3, INFINITY}};
    // Equal addresses mean the plate's own pixels come back, not a copy.
    for (const auto& a : same) EXPECT_EQ(perspectiveTilt(plate, a.x, a.y).constBits(), plate.constBits());
    const Image thin = lensfixtures::filledFrame(1, 300, Qt::white);
    EXPECT_EQ(perspectiveTilt(thin, 0.3, 0.3).constBits(), thin.constBits());
    EXPECT_FALSE(perspectiveTilt(plate, 0.3, 0.0).isEmpty());
}

}  // namespace
}  // namespace corvinelle::looks::LensEffects
