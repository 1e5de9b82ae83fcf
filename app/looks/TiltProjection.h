#pragma once

// The perspective tilt turns a photo plate in depth by moving its corners: rotY pulls the top
// edge in and pushes the bottom edge out by sin(rotY) 0.13 of the width on each side; rotX lowers
// the left edge and raises the right one by sin(rotX) 0.105 of the height.
//
// Threads: pure functions; any number of threads may call at once.

#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

#include <array>
#include <optional>

namespace corvinelle::looks::LensEffects {

// Whether the angles tilt at all: beyond 0.0008 rad on either axis, both finite.
bool tilts(double rotX, double rotY);

// Where the corners of `extent` go: top left, top right, bottom right, bottom left (y up).
std::array<imaging::PointD, 4> tiltCorners(const imaging::RectD& extent, double rotX, double rotY);

// `extent` grown by max(|dx|, |dy|) + 2 on every side: it always holds the moved corners.
imaging::RectD tiltedExtent(const imaging::RectD& extent, double rotX, double rotY);

// The tilted plate on the pixels of tiltedExtent() (or of the canvas, when one is given); the
// plate itself when it does not tilt or its extent is 1 or less on a side. Throws
// std::bad_alloc.
imaging::Image perspectiveTilt(imaging::Image plate, double rotX, double rotY,
                               std::optional<imaging::SizeD> canvas = std::nullopt);

}  // namespace corvinelle::looks::LensEffects
