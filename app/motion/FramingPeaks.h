#pragma once

// The largest values a clip's pose reaches during its hold (and its scale at the very end),
// measured by sampling the real pose. The preview and the export size a clip's plate with them so
// that its motion never carries it out of frame. Deck cards are sized with deck::framingPeaks.
//
// Threads: any thread may call. Results are kept in one process-wide cache, guarded by one mutex
// that is held only for the lookup and for the insertion; the poses are measured unlocked, so two
// threads missing on the same clip both measure it and store equal values. The cache is emptied
// whenever it would grow past 257 entries.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/looks/LookStyles.h"
#include "app/motion/DynamicsProfile.h"
#include "app/platform/imaging/Geometry.h"

namespace corvinelle::motion::TransitionChoreography {

// Absolute peaks; rotations in radians (rotX and rotY after the tilt gain), offsets in canvas
// units, scale never below 1.
struct FramingPeaks {
    double rotZ = 0.0;
    double scale = 1.0;
    double tx = 0.0;
    double ty = 0.0;
    double rotX = 0.0;
    double rotY = 0.0;
    bool operator==(const FramingPeaks&) const = default;
};

// Inputs that agree to three decimals, on canvases that agree after rounding to whole units,
// share one cached entry. A canvas side that is not finite or beyond ±2^53 is measured every time.
FramingPeaks framingPeaks(std::string_view kind, double duration, double focusX, double focusY,
                          const imaging::SizeD& canvas, std::string_view clipId,
                          double energy = DynamicsProfile::defaultEnergy,
                          looks::WindEffectStyle wind = looks::WindEffectStyle::none,
                          looks::WindDirection windDirection = looks::WindDirection::horizontal);

}  // namespace corvinelle::motion::TransitionChoreography

// Test hooks. Outside TransitionChoreography so that a nested `detail` there cannot hide
// motion::detail (lerp) from code inside the namespace.
namespace corvinelle::motion::detail {

// The cache key of a framingPeaks call; none when the canvas cannot be keyed.
std::optional<std::string> framingPeaksKey(std::string_view kind, double duration, double focusX, double focusY,
                                           const imaging::SizeD& canvas, std::string_view clipId, double energy,
                                           looks::WindEffectStyle wind, looks::WindDirection windDirection);
std::size_t framingPeaksCacheSize();
void clearFramingPeaksCache();

}  // namespace corvinelle::motion::detail
