#pragma once

// The light leak washes coloured light in from one frame edge (warm), or also from the
// opposite one (a teal accent, for the soft coloured style). A hash of the clip id picks the
// edge, so a clip leaks from the same side in the preview and in the movie.
//
// Threads: pure functions; any number of threads may call at once.

#include "app/looks/LookStyles.h"
#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvinelle::looks::LensEffects {

enum class LeakEdge { left, top, right, bottom };

struct LeakEntry {
    LeakEdge edge = LeakEdge::left;
    bool warm = true;  // else the teal accent
    bool operator==(const LeakEntry&) const = default;
};

// The hash of "leak|" + the clip id.
std::uint64_t lightLeakSeed(std::string_view clipId);

// The warm edge (seed mod 4: left, top, right, bottom), then the teal opposite edge when the
// style has the accent. Empty for style none.
std::vector<LeakEntry> lightLeakEdges(std::uint64_t seed, LightLeakStyle style);

// The depth over which the light fades out: the style's falloff scaled by min(W, H) / 1080,
// never under 8. The light is then blurred by 0.35 of it.
double lightLeakFeather(LightLeakStyle style, imaging::SizeD canvas);

// The leak alone on transparency, over the edge bands it lights (the clear canvas, an empty
// image, when the strength is 0.01 or below or nothing shows). A non-finite strength counts as
// 0. Throws std::bad_alloc.
imaging::Image lightLeakOverlayImage(double intensity, LightLeakStyle style, std::uint64_t seed,
                                     imaging::SizeD canvas);

// The frame on the canvas raster with the clip's leak over it, only the edge bands touched;
// with style none or a pose leak of 0.01 or less, that frame unchanged.
imaging::Image applyLightLeak(imaging::Image frame, imaging::SizeD canvas, const motion::LayerPose& pose,
                              LightLeakStyle style, std::string_view clipId);

// The preview's bitmap of the same leak, ceil W x ceil H; none when the leak is off or the
// canvas is empty.
std::optional<QImage> lightLeakOverlayCG(const motion::LayerPose& pose, LightLeakStyle style, std::string_view clipId,
                                         imaging::SizeD canvas);

}  // namespace corvinelle::looks::LensEffects
