#pragma once

// The hexagonal lens flare: a wide warm haze, horizontal streaks, a bright core, an aperture
// hexagon with its ring, two inner ghosts and a chain of ghost discs along the axis from the
// source through the frame centre. One seeded layout draws it for the export (screened onto the
// frame) and for the preview (a bitmap of the view), so a clip's flare is the same in both.
//
// Threads: pure functions; any number of threads may call at once.

#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Color.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvinelle::looks::LensEffects {

enum class FlareElementKind { haze, streak, core, hexagon, ring, innerGhost, ghost };

struct FlareElement {
    FlareElementKind kind = FlareElementKind::haze;
    imaging::PointD centre;
    double radius = 0.0;  // disc radius, hexagon circumradius, streak half-height
    double halfWidth = 0.0;  // streaks only
    imaging::Rgba color;     // straight
    bool warm = false;       // streaks and chain ghosts: the warm tint rather than the cool one
};

struct FlareLayout {
    std::vector<FlareElement> elements;  // in draw order, skipped ones left out
    int streakCount = 0;                 // streaks drawn for, before the build-up skips some
    int ghostCount = 0;                  // chain ghosts likewise
};

// The elements at `intensity` (held in 0...1; NaN counts as 0) with the source at (x, y) as
// fractions of the canvas (held in 0...1), drawn from `seed` (0 stands for 0xf1a7e001c0de).
// Nothing at 0.01 or below. A non-finite position leaves elements with non-finite centres,
// which draw nothing.
FlareLayout flareLayout(double intensity, double x, double y, std::uint64_t seed, imaging::SizeD canvas);

// The flare alone on transparency: a raster over the union of its elements on the canvas (the
// clear canvas, an empty image, when nothing shows). Throws std::bad_alloc.
imaging::Image hexagonalFlareOverlay(double intensity, double x, double y, std::uint64_t seed, imaging::SizeD canvas);

// The flare screened onto `frame`, on the canvas raster.
imaging::Image hexagonalFlare(imaging::Image frame, double intensity, double x, double y, std::uint64_t seed,
                              imaging::SizeD canvas);

// The preview's flare bitmap, ceil W x ceil H: the pose's flare with its source moved by the
// wind as fractions of the canvas (a side of 1 or less ignores its wind). None when the pose's
// flare is 0.01 or less or the canvas is empty. Made in `reuse` when that fits (see
// imaging::Image::rendered).
std::optional<QImage> flareOverlayCG(const motion::LayerPose& pose, imaging::SizeD canvas, QImage reuse = {});

}  // namespace corvinelle::looks::LensEffects
