#pragma once

// The entry glow brightens a photo plate with a warm elliptical glow as it enters: fully bright
// out to 6 % of the plate's width and height from its centre, gone at 58 %, softened by a blur of
// 4 % of its shorter side. The glow shows where the plate is bright and never spills outside
// the plate's own shape: each pixel P becomes P + m G (1 - P), G the glow and m the plate's
// green.
//
// The glow is linear in the strength, so a caller that glows one plate through a whole entry
// builds the unit glow once and passes it to every frame.
//
// Threads: pure functions; any number of threads may call at once.

#include "app/platform/imaging/Color.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

namespace corvinelle::looks::LensEffects {

inline constexpr imaging::Rgba entryGlowColor{1.0, 0.9, 0.72, 1.0};

// The blurred glow at strength 1 (premultiplied) on the pixels of `extent`; empty when a side
// is 1 or less or not finite. Throws std::bad_alloc.
imaging::Image entryGlowUnit(const imaging::RectD& extent);

// The plate glowing at `intensity` (held in 0...1), cropped to its extent; the plate itself at
// 0.005 or below (or NaN) or when its extent is 1 or less on a side. `unit`, when given, must be
// entryGlowUnit() of the plate's extent.
imaging::Image entryGlowed(imaging::Image plate, double intensity, const imaging::Image* unit = nullptr);

}  // namespace corvinelle::looks::LensEffects
