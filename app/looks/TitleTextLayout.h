#pragma once

// The one layout of the title text that the title images, the in-place editor's metrics and
// their agreement rest on: how a family name becomes a font, how the size follows the canvas's
// short edge, the text's attributes, and where the laid-out text sits in a bitmap.
//
// Sizes are pixels of a bitmap drawn at a scale (pixels per point); rectangles of a layout have
// their origin at the bitmap's lower-left corner, y up. Title bitmaps are 72 dpi, so a font's
// point size is its size in pixels there; fonts ignore hinting, so metrics grow linearly with
// the scale and the editor (scale 1) matches the images (the display's scale, 2 in the export).
//
// Threads: pure functions; any thread may call, with a QGuiApplication alive. The only shared
// state is the family that fontconfig gives an unknown name, looked up once.

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QString>
#include <QTextOption>

#include <memory>
#include <optional>
#include <string_view>

#include "app/looks/TitleSlideSettings.h"
#include "app/platform/imaging/Geometry.h"

class QPaintDevice;
class QPainter;
class QTextLayout;

namespace corvinelle::looks::TitleSlide {

// 72 dpi: a point of a title font is a pixel of its bitmap.
inline constexpr int bitmapDotsPerMeter = 2835;

// Pixels of a bitmap side: max(2, round(points × scale)), halves away from zero; none when the
// product is not finite or beyond the pixel range.
std::optional<int> bitmapPixels(double points, double scale);

struct TextLayout {
    imaging::RectD drawRect;     // the band the lines are drawn in: the content width, the text's height
    imaging::RectD contentRect;  // the text's tight box: its measured width placed by the alignment
    double fontSize = 0.0;       // pixels of the bitmap
};

// The title's typography at one font size.
struct TextAttributes {
    QFont font;  // point size = pixels at 72 dpi; letter spacing = kern
    QColor color;
    QTextOption option;  // alignment, wrapping, explicit direction
    double kern = 0.0;   // extra space after each letter, same unit as the font size

    void setKern(double kern);
    // The font's metrics in pixels of a title bitmap.
    QFontMetricsF metrics() const;
    // The font at the same size in pixels of `device`, for a text view of the device's DPI.
    QFont fontFor(const QPaintDevice& device) const;
};

// A trimmed family that is empty or "system" in any letter case: the system font, semibold.
// A family the font database lists (in any letter case): that family. Any other name: the
// family fontconfig substitutes for it ("Georgia" may become DejaVu Serif), or the system font
// when fontconfig only falls back to its default. Never fails. `size` in pixels at 72 dpi.
QFont resolveFont(std::string_view family, double size);

// Points for a canvas whose short edge is `shortEdge` points: an explicit size above 0.5 is
// points at a short edge of 1080 and scales with the canvas; otherwise 11 % of the short edge,
// at least 28.
double resolvedFontSize(const TitleSlideSettings& settings, double shortEdge);

// Font, colour, paragraph option and kern of the title at `fontSize`. Left and right are
// absolute sides for either direction; lines wrap at words, within a word when one is too long.
TextAttributes previewTextAttributes(double fontSize, bool rtl, const TitleSlideSettings& settings);

// The width of the widest line of `text` set in lines `width` wide.
double measuredTitleWidth(const QString& text, const TextAttributes& attributes, double width);

// Where the UTF-8 `text` goes in a bitmap of pixelWidth × pixelHeight drawn at `scale`: the
// content area is inset by 9.6 % of the short edge; the text is as wide as its widest line (at
// least half the font size, at most the area), as high as the lines that fit in the area (at
// least 1.2 × the font size), placed by the alignment and centred vertically. The right-to-left
// flag changes the direction of the lines, not the side they are placed on. The text is laid
// out as given: callers trim it or not.
TextLayout textLayout(std::string_view text, bool rtl, const TitleSlideSettings& settings, int pixelWidth,
                      int pixelHeight, double scale);
TextLayout textLayout(const QString& text, bool rtl, const TitleSlideSettings& settings, int pixelWidth,
                      int pixelHeight, double scale);
inline TextLayout textLayout(const char* text, bool rtl, const TitleSlideSettings& settings, int pixelWidth,
                             int pixelHeight, double scale) {
    return textLayout(std::string_view(text), rtl, settings, pixelWidth, pixelHeight, scale);
}

// The attributes textLayout sets its text with: previewTextAttributes at the layout's font size,
// the kern at letterSpacing × scale unless the scale is within 0.001 of 1.
TextAttributes scaledTextAttributes(const TextLayout& layout, bool rtl, const TitleSlideSettings& settings,
                                    double scale);

// A text set in the title's lines: `width` wide, leading included, stacked down from y 0, in
// pixels of a title bitmap.
class TitleLines {
public:
    TitleLines(const QString& text, const TextAttributes& attributes, double width);
    ~TitleLines();
    TitleLines(const TitleLines&) = delete;
    TitleLines& operator=(const TitleLines&) = delete;

    int lineCount() const;
    QString lineText(int index) const;
    double widestLine() const;
    // The number and the height of the whole lines that fit within `height`.
    int linesFitting(double height) const;
    double heightFitting(double height) const;
    // Draws the whole lines that fit within `height` below `topLeft` (y down) in the painter's pen.
    void draw(QPainter& painter, QPointF topLeft, double height) const;

private:
    std::unique_ptr<QTextLayout> layout_;
};

// The editor's metrics in canvas points: the font size, the inset of the text area from each
// edge, and the laid-out text's box with its origin at the canvas's top-left corner. A blank text
// gets the box of the default title; a canvas that is not finite gets an empty box.
double previewFontSize(imaging::SizeD canvas, const TitleSlideSettings& settings = {});
double previewTextInset(imaging::SizeD canvas);
QRectF previewTextLayoutRect(std::string_view text, bool rtl, imaging::SizeD canvas,
                             const TitleSlideSettings& settings = {});

}  // namespace corvinelle::looks::TitleSlide
