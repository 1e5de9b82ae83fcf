#pragma once

#include "app/looks/LookStyles.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

#include <QImage>

#include <optional>
#include <string_view>

// A photo plate as a print whose paper is not quite flat, and the plate's drop shadow.
//
// The curl bows the plate's left and right edges inwards towards mid-height and pulls the paper
// near them up (forward) or down (back); a shade darkens the bowed edges (forward) or a band
// through the middle (back). Each clip has a fixed polarity from its id, so neighbouring photos
// differ and a photo keeps its curl in every frame, the preview and the movie.
//
// Lengths are pixels of the image drawn on; the plate is (0, 0, width, height), y up.
//
// Threads: every function is pure and may run on any number of threads at once.
namespace corvinelle::looks::PhotoPlateCurl {

// The direction of a clip's vertical pull and shade.
class Polarity {
public:
    enum Case { forward, back };
    constexpr Polarity(Case value = forward) : value_(value) {}

    // From the clip id, or the media path when the id is empty; forward when both are.
    static Polarity forClip(std::string_view id, std::string_view path = {});
    // "forward" or "back" exactly; any other text gives none.
    static std::optional<Polarity> fromRawValue(std::string_view text);

    constexpr Case value() const { return value_; }
    constexpr int sign() const { return value_ == forward ? 1 : -1; }
    constexpr std::string_view rawValue() const { return value_ == forward ? "forward" : "back"; }
    constexpr bool operator==(const Polarity&) const = default;

private:
    Case value_;
};

// The curled plate, cropped to the plate; with style none (or a lift of half a pixel or less)
// the plate only normalised and cropped. `liftScale` and `shadow` change nothing: the lift is
// measured on the image's own width, and the shadow is dropShadow()'s. A plate size that is
// not finite and positive returns `image` as it is. Throws std::bad_alloc.
imaging::Image apply(imaging::Image image, PhotoCurlStyle style, imaging::SizeD plateSize, double liftScale = 1.0,
                     Polarity polarity = Polarity::forward, PhotoShadowStyle shadow = PhotoShadowStyle::soft);

// apply() on a bitmap, with its pixel size as the plate, for every style: a premultiplied
// ARGB32 bitmap of the same size, no value only when a raster cannot be allocated.
std::optional<QImage> applyCG(const QImage& bitmap, PhotoCurlStyle style, double liftScale = 1.0,
                              Polarity polarity = Polarity::forward, PhotoShadowStyle shadow = PhotoShadowStyle::soft);

// The image over its shadow on the canvas (0, 0, width, height), cropped to it: the image's
// silhouette in black at the style's opacity, blurred with sigma = the style's blur radius and
// moved right by offsetX and down by offsetY (whole pixels). Style none returns `under` as it
// is. Throws std::bad_alloc.
imaging::Image dropShadow(imaging::Image under, PhotoShadowStyle style, imaging::SizeD canvas);

}  // namespace corvinelle::looks::PhotoPlateCurl
