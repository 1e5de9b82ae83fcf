#pragma once

#include "app/looks/LookStyles.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

#include <QImage>

#include <optional>
#include <string_view>

// A photo plate as a print with torn edges: the outline is cut away along an irregular tear
// line (TornEdgeKernels), then the torn rim is lit and shaded so that the paper seems to have
// thickness. The delicate style is a shallow ripple with a soft light rim and shadow; the rough
// one has deep bites, an exposed fibrous rim, an inner shade and a stronger cast shadow.
// Each clip's tear is seeded from its id (or its media path), so it stays the same from frame
// to frame and between the preview and the movie.
//
// Lengths are pixels of the image drawn on; the style's lengths are points, multiplied by the
// amplitude scale (the caller's pixels per point). The plate is (0, 0, width, height), y up.
//
// Threads: every function is pure and may run on any number of threads at once.
namespace corvinelle::looks::PhotoPlateTornEdge {

struct Seeds {
    float a = 0.0f;
    float b = 0.0f;
    bool operator==(const Seeds&) const = default;
};

// The clip's pair of seeds in 1...98: from the id, or the path when the id is empty; (0.37,
// 2.11) when both are empty.
Seeds seeds(std::string_view clipId, std::string_view path = {});

// The plate with its torn edge, cropped to the plate. The opacity (held in 0...1) scales both
// the depth of the tear and its light and shade. A style of none, or an opacity or depth too
// small to show, returns `image` untouched (not moved, not cropped). A depth whose filters
// would pass kMaxFilterRadiusPixels tears the whole plate away: a transparent plate.
// The border style changes the rough rim's colours and grain only.
// Throws std::bad_alloc when a raster cannot be allocated.
imaging::Image apply(imaging::Image image, PhotoTornEdgeStyle style, double opacity, imaging::SizeD plateSize,
                     double amplitudeScale = 1.0, std::string_view clipId = {}, std::string_view path = {},
                     PhotoBorderStyle border = PhotoBorderStyle::none);

// apply() on a bitmap, with its pixel size as the plate: a new premultiplied ARGB32 bitmap;
// `bitmap` itself when the style is none or the opacity is not above 0.01; no value only when
// a raster cannot be allocated.
std::optional<QImage> applyCG(const QImage& bitmap, PhotoTornEdgeStyle style, double opacity = 1.0,
                              double amplitudeScale = 1.0, std::string_view clipId = {}, std::string_view path = {},
                              PhotoBorderStyle border = PhotoBorderStyle::none);

namespace detail {
// apply() computed over the whole plate instead of in strips along its edge: the reference
// the strips are checked against.
imaging::Image applyWholePlate(imaging::Image image, PhotoTornEdgeStyle style, double opacity,
                               imaging::SizeD plateSize, double amplitudeScale = 1.0, std::string_view clipId = {},
                               std::string_view path = {}, PhotoBorderStyle border = PhotoBorderStyle::none);
}  // namespace detail

}  // namespace corvinelle::looks::PhotoPlateTornEdge
