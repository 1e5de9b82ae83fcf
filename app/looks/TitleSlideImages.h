#pragma once

// The title slide's three images: an opaque black plate filling the canvas, the title text with
// a soft warm glow, and the decoration under the text (a line or a flourish) with its own glow,
// both on transparent ground. Kept apart so that text and decoration fade and drift on their own
// timing while the plate follows the title's transition.
//
// The preview asks for bitmaps (QImage) of the canvas in points at its display's scale; the
// export asks for imaging::Image values in canvas pixels, the text and decoration drawn at twice
// the resolution and scaled down. Bitmaps are premultiplied ARGB32 at 72 dpi; drawing lengths are
// points times the scale, positions bitmap pixels with the origin at the lower-left corner.
// Every operation gives no image for a size or scale that is not finite, a bitmap beyond the
// pixel range, or memory that cannot be had.
//
// Threads: pure functions; any thread may call, with a QGuiApplication alive.

#include <QImage>
#include <QPainterPath>

#include <optional>
#include <string_view>

#include "app/looks/Rgba.h"
#include "app/looks/TitleSlideSettings.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

class QPainter;

namespace corvinelle::looks::TitleSlide {

// Appended to the title's asset path to key its text and decoration images in image caches.
inline constexpr std::string_view textCacheSuffix = "#title-text";
inline constexpr std::string_view decorCacheSuffix = "#title-decor";

// A transparent bitmap of max(2, round(points × scale)) pixels a side, at 72 dpi.
std::optional<QImage> makeBitmap(imaging::SizeD size, double scale);

// Bitmaps for the preview, `size` in points.
std::optional<QImage> renderPlateCGImage(imaging::SizeD size, double scale = 2.0);
// The text trimmed of white space at both ends; a blank text gives a transparent bitmap.
std::optional<QImage> renderTextCGImage(std::string_view text, bool rtl, imaging::SizeD size, double scale = 2.0,
                                        const TitleSlideSettings& settings = {});
// Under the layout of the untrimmed text (the default title for a blank one); none while the
// decoration is off.
std::optional<QImage> renderDecorationCGImage(std::string_view text, bool rtl, imaging::SizeD size,
                                              double scale = 2.0, const TitleSlideSettings& settings = {});

// Images for the export, `size` in canvas pixels. The plate is drawn at the canvas's size. The
// text and the decoration are drawn at exportSupersampleScale and scaled down; they hold only
// their ink (the text's band or the decoration's stroke, with the glow's reach), so over the
// canvas they equal the whole supersampled bitmap scaled down, without its memory.
std::optional<imaging::Image> renderPlateCIImage(imaging::SizeD size);
std::optional<imaging::Image> renderTextCIImage(std::string_view text, bool rtl, imaging::SizeD size,
                                                const TitleSlideSettings& settings = {});
std::optional<imaging::Image> renderDecorationCIImage(std::string_view text, bool rtl, imaging::SizeD size,
                                                      const TitleSlideSettings& settings = {});

// Line widths of the decoration's glow stroke and crisp stroke at a scale.
double glowStrokeWidth(double scale);
double crispStrokeWidth(double scale);

// The flourish under a text: a wave through a point just above `centre` from one end to the
// other, `width` apart, turning back into a small curl under its right half. Y up.
QPainterPath flourishPath(imaging::PointD centre, double width, double scale);

// Draws the decoration `style` under `under` (the text's tight box) in `color` at `scale`: a
// glow, then a soft wide stroke, then the crisp stroke, `decorationGapPoints` below the box's
// bottom, snapped to a half pixel, centred on the box. `painter` draws in the pixels (y down) of
// a bitmap of `bitmapSize`, possibly moved to a part of it.
void drawDecoration(QPainter& painter, QSize bitmapSize, TitleSlideDecorationStyle style,
                    const imaging::RectD& under, Rgba color, double scale);

// An image drawn at `scale` brought to canvas pixels: scaled by 1 / scale about the origin,
// unless the scale is within 0.001 of 1. Scales below 0.001 count as 0.001.
imaging::Image ciImageMatchingCanvas(imaging::Image image, double scale);

}  // namespace corvinelle::looks::TitleSlide
