#pragma once

#include "app/export/ExportLooks.h"
#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"
#include "app/platform/imaging/Transform.h"

#include <QImage>

#include <optional>
#include <string_view>

// A clip's posed photo plate and its ambience background on an export canvas (W x H pixels,
// y up, origin at the lower left). Every image returned lies inside the canvas and covers only
// the pixels it draws on (its bounding box), not the whole canvas.
//
// A plate is made in two parts: its base (the photo fitted into coverage x canvas with border,
// torn edge and page curl), which does not change while the clip plays and may be cached, and
// the per-frame work on that base (entry glow, then one projective warp that tilts, places,
// scales, turns and moves it, then blur, dimming, opacity and shadow).
//
// Threads: pure functions; any number of threads may call at once.
namespace corvinelle::movie::PlateRendering {

// ---- Geometry: maps of the y-up plane for an image of extent `extent` ----
// The sides of a degenerate extent count as 1.

// Scales to cover the canvas, centred.
imaging::AffineD aspectFill(const imaging::RectD& extent, imaging::SizeD canvas);

struct PlateFit {
    imaging::AffineD transform;  // the image onto (0, 0, size)
    imaging::SizeD size;
    bool operator==(const PlateFit&) const = default;
};
// Scales to fit inside coverage x canvas, with its lower-left corner at the origin.
PlateFit aspectFitPlate(const imaging::RectD& extent, imaging::SizeD canvas, double coverage);

// Centres the extent on the canvas.
imaging::AffineD placePlate(const imaging::RectD& extent, imaging::SizeD canvas);
// Scales about the canvas centre.
imaging::AffineD scaleAboutCenter(double scaleX, double scaleY, imaging::SizeD canvas);
// Turns by `degrees` (counter-clockwise) about the canvas centre, then moves by (dx, dy) (up for
// a positive dy).
imaging::AffineD slanted(double dx, double dy, double degrees, imaging::SizeD canvas);

// How far the plate moves: the pose's offset plus, for a plate zoomed past 1, a pull by the focus
// point's distance from the photo's centre in proportion to the zoom.
imaging::PointD plateOffset(const motion::LayerPose& pose, imaging::PointD focus, imaging::SizeD plateSize);

// All four premultiplied channels times the opacity held in 0...1 (NaN counts as 0): the image
// itself at 1, a transparent one on the same grid at 0.
imaging::Image withAlpha(imaging::Image image, double opacity);

// ---- Plate ----

struct PlateBase {
    imaging::Image image;  // on (0, 0, size); empty for an empty source
    imaging::SizeD size;   // the fitted photo's size, before any look
};

// The fitted photo with its border, torn edge (above opacity 0.01) and page curl.
PlateBase plateBase(const imaging::Image& source, imaging::SizeD canvas, double coverage, const ExportLooks& looks,
                    std::string_view clipId, std::string_view assetPath);

// The shadow a posed plate casts: its alpha times `alpha`, blurred by `sigma`, moved down by
// `down` canvas pixels.
struct PoseShadow {
    double alpha = 0.0;
    double sigma = 0.0;
    double down = 0.0;
};

// Where a rendered plate is moved to: carried by `map` onto the pixels holding `to`.
struct PlateMove {
    imaging::Projective map;
    imaging::RectD to;
};

// A posed plate before it is put over its pose shadow or moved, which is left to flattened() or
// drawOnto(): laid straight over a canvas, the plate needs no image of its own between.
struct PosedPlate {
    imaging::Image plate;               // within the canvas
    std::optional<PoseShadow> shadow;   // none when the pose casts none
    std::optional<PlateMove> move;      // set only without a shadow
};

// The posed plate on the canvas from its base, all but its pose shadow. `glowUnit`, when given,
// is LensEffects::entryGlowUnit of the base's extent; otherwise it is made here when the pose
// glows.
PosedPlate posePlate(const PlateBase& base, const motion::LayerPose& pose, imaging::SizeD canvas,
                     imaging::PointD focus, const ExportLooks& looks, const imaging::Image* glowUnit = nullptr);

// The plate over its shadow, or moved, as one image within the canvas.
imaging::Image flattened(PosedPlate posed, imaging::SizeD canvas);

// flattened(posed) laid source-over onto `target` (a raster on the canvas's grid), with the same
// pixels, a row at a time.
void drawOnto(imaging::Image& target, const PosedPlate& posed, imaging::SizeD canvas);

// The posed plate on the canvas from its base: flattened(posePlate(...)).
imaging::Image renderPlate(const PlateBase& base, const motion::LayerPose& pose, imaging::SizeD canvas,
                           imaging::PointD focus, const ExportLooks& looks, const imaging::Image* glowUnit = nullptr);

// Base and pose in one call.
imaging::Image renderPlate(const imaging::Image& source, const motion::LayerPose& pose, imaging::SizeD canvas,
                           imaging::PointD focus, const ExportLooks& looks, std::string_view clipId,
                           std::string_view assetPath, double coverage);

// A plate blurred this much hides a second bilinear sampling: it adds well under a tenth of the
// blur's width.
inline constexpr double kMovableBlur = 2.0;

// Whether a plate rendered at `from` may stand, moved, for `to`: both blurred alike by at least
// kMovableBlur, with the same shadow, dimming, opacity and glow, untilted, and turned or scaled
// apart by at most 0.01. The blur hides the second sampling that moving it takes.
bool movable(const motion::LayerPose& from, const motion::LayerPose& to);

// `rendered`, renderPlate() of `base` at `from`, moved and turned to where `to` puts the plate:
// flattened(), it is the moved image. None when `rendered` touches the canvas's edge (the canvas
// may have cut it) or is empty.
std::optional<PosedPlate> movedPlate(const imaging::Image& rendered, const PlateBase& base,
                                     const motion::LayerPose& from, const motion::LayerPose& to,
                                     imaging::SizeD canvas, imaging::PointD focus);

// ---- Ambience ----

// Whether the pose asks for an ambience background: a bgScale and bgOpacity above 0.001.
bool hasAmbience(const motion::LayerPose& pose);

// The source filling the canvas, in grey when asked, blurred above 0.2. With `region`, only the
// part of the canvas inside it (plus the blur's reach) is computed.
imaging::Image ambienceBase(const imaging::Image& source, imaging::SizeD canvas, bool grayscale, double blur,
                            const std::optional<imaging::RectD>& region = std::nullopt);

// The ambience background on the canvas from a base made with the pose's grey and blur; none
// when the pose has none.
std::optional<imaging::Image> renderAmbienceFromBase(const imaging::Image& base, const motion::LayerPose& pose,
                                                     imaging::SizeD canvas);

// renderAmbienceFromBase() drawn over `target` at once, without a canvas-size image between.
// When `target` is the canvas raster and `targetBlack` says it is still all opaque black, the
// ambience is warped straight into it (what was there is not read); otherwise it goes through
// `scratch`, a raster the caller keeps for the next frame. False when nothing was drawn.
bool drawAmbienceOnto(imaging::Image& target, const imaging::Image& base, const motion::LayerPose& pose,
                      imaging::SizeD canvas, bool targetBlack, QImage& scratch);

// The part of the canvas-filled source that the pose's ambience reads (before the blur's reach).
imaging::RectD ambienceReadRegion(const motion::LayerPose& pose, imaging::SizeD canvas);

// The ambience background of a source, computing the fill, grey and blur only where it is read.
std::optional<imaging::Image> renderAmbience(const imaging::Image& source, const motion::LayerPose& pose,
                                             imaging::SizeD canvas);

}  // namespace corvinelle::movie::PlateRendering
