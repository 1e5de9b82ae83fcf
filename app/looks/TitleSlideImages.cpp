#include "app/looks/TitleSlideImages.h"

#include <QPainter>
#include <QPen>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include "app/looks/TitleSlide.h"
#include "app/looks/TitleSlideMotion.h"
#include "app/looks/TitleTextLayout.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Transform.h"

namespace corvinelle::looks::TitleSlide {

namespace {

using imaging::PixelRect;
using imaging::RectD;

constexpr double kDecorationAlphaFactor = 0.85;
constexpr double kGlowStrokeAlphaFactor = 0.28;
constexpr double kGlowStrokeWidthPerScale = 2.2, kMinGlowStrokeWidth = 2.1;
constexpr double kCrispStrokeWidthPerScale = 1.35, kMinCrispStrokeWidth = 1.25;
constexpr double kFlourishAmplitudePerScale = 4.0, kFlourishAmplitudeOfWidth = 0.08;
constexpr double kMinScale = 0.001;
// Antialiased edges reach into the next pixel.
constexpr double kEdgePixels = 1.0;

// The bitmap being drawn: its whole size, though a painter may cover only a part of it.
struct Bitmap {
    int width = 0;
    int height = 0;
    PixelRect grid() const { return {0, 0, width, height}; }
    // Qt's y-down rectangle of a y-up one.
    QRect qtRect(const PixelRect& r) const { return {r.x, height - r.maxY(), r.width, r.height}; }
};

QColor qtColor(const Rgba& c, double alpha) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(std::clamp(alpha, 0.0, 1.0)));
}

QImage transparentBitmap(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDotsPerMeterX(bitmapDotsPerMeter);
    image.setDotsPerMeterY(bitmapDotsPerMeter);
    image.fill(Qt::transparent);
    return image;
}

void prepare(QPainter& painter) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

// A shadow's blur radius is about two standard deviations of its Gaussian. Held so that three
// of them stay within half the bitmap's longer side: a wider glow would only cost memory.
double glowSigma(double scale, const Bitmap& bitmap) {
    const double held = std::min(TitleSlideMotion::glowBlurPoints * scale / 2.0,
                                 std::max(bitmap.width, bitmap.height) / 6.0);
    return std::min(held, imaging::kMaxFilterRadiusPixels);
}

int glowReach(double sigma) { return int(std::ceil(3.0 * sigma)); }

// A layer over `region` (y up) of the bitmap holding the shape `drawShape` draws in `color`
// made opaque: its coverage in that colour. Large glyphs and strokes are slow to draw in a
// translucent colour, so shapes are drawn opaque once and laid down with the colour's alpha as
// the painter's opacity.
QImage coverageLayer(const Bitmap& bitmap, const PixelRect& region, QColor color,
                     const std::function<void(QPainter&)>& drawShape) {
    QImage layer = transparentBitmap(region.width, region.height);
    if (layer.isNull()) throw std::bad_alloc();
    color.setAlpha(255);
    {
        QPainter p(&layer);
        prepare(p);
        const QRect area = bitmap.qtRect(region);
        p.translate(-area.x(), -area.y());
        p.setPen(color);
        drawShape(p);
    }
    return layer;
}

// Lays a coverage layer lying on `region` down `times` times at `opacity`.
void drawLayer(QPainter& painter, const Bitmap& bitmap, const QImage& layer, const PixelRect& region, double opacity,
               int times = 1) {
    painter.save();
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    const QPoint at = bitmap.qtRect(region).topLeft();
    for (int i = 0; i < times; ++i) painter.drawImage(at, layer);
    painter.restore();
}

// Draws the soft glow of a coverage layer lying on `region`: its shape blurred, in glowColor at
// glowOpacity times `alpha` (the alpha the shape is laid down with), under what follows.
void drawGlow(QPainter& painter, const Bitmap& bitmap, const QImage& coverage, const PixelRect& region, double alpha,
              double sigma) {
    const RectD extent{double(region.x), double(region.y), double(region.width), double(region.height)};
    const Rgba& c = TitleSlideMotion::glowColor;
    const imaging::Image glow =
        imaging::glow(imaging::Image(coverage, region.x, region.y, extent),
                      {c.red, c.green, c.blue, TitleSlideMotion::glowOpacity * std::clamp(alpha, 0.0, 1.0)}, sigma);
    painter.drawImage(bitmap.qtRect(glow.grid()).topLeft(), glow.toQImage());
}

// What the text draws into: the whole pixels within its band widened by the glow's reach (three
// sigmas), within the bitmap. Nothing is drawn outside it.
PixelRect textInk(const TextLayout& layout, const Bitmap& bitmap, double scale) {
    const double reach = 3.0 * glowSigma(scale, bitmap);
    const RectD& r = layout.drawRect;
    const double x0 = std::ceil(r.minX() - reach), x1 = std::floor(r.maxX() + reach);
    const double y0 = std::ceil(r.minY() - reach), y1 = std::floor(r.maxY() + reach);
    const PixelRect ink = imaging::pixelCover({x0, y0, x1 - x0, y1 - y0});
    return imaging::intersected(ink, bitmap.grid());
}

// Draws the text into `painter` as laid out for `bitmap` at `scale`: glow, then the text twice,
// so a translucent colour covers a little more than its alpha alone. Nothing outside the text's
// ink box.
void drawTitleText(QPainter& painter, const Bitmap& bitmap, const QString& text, const TextLayout& layout, bool rtl,
                   const TitleSlideSettings& settings, double scale) {
    const PixelRect ink = textInk(layout, bitmap, scale);
    if (ink.isEmpty()) return;
    const TextAttributes attributes = scaledTextAttributes(layout, rtl, settings, scale);
    const TitleLines lines(text, attributes, layout.drawRect.width);
    // Layout rectangles are y up; text is drawn y down from the band's top, never flipped.
    const QPointF topLeft(layout.drawRect.minX(), bitmap.height - layout.drawRect.maxY());
    const QImage coverage = coverageLayer(bitmap, ink, attributes.color,
                                          [&](QPainter& p) { lines.draw(p, topLeft, layout.drawRect.height); });
    const double alpha = attributes.color.alphaF();
    painter.save();
    painter.setClipRect(bitmap.qtRect(ink), Qt::IntersectClip);
    drawGlow(painter, bitmap, coverage, ink, alpha, glowSigma(scale, bitmap));
    drawLayer(painter, bitmap, coverage, ink, alpha, 2);
    painter.restore();
}

struct DecorationGeometry {
    QPainterPath path;  // y up
    double glowWidth = 0.0, crispWidth = 0.0;
};

DecorationGeometry decorationGeometry(TitleSlideDecorationStyle style, const RectD& under, double scale) {
    const double gap = TitleSlideMotion::decorationGapPoints * scale;
    const double width = under.width * TitleSlideMotion::decorationWidthRatio;
    const double cx = under.midX();
    // On a half pixel, so a thin line lies on whole rows at an even scale.
    const double y = std::round((under.minY() - gap) * 2.0) / 2.0;
    DecorationGeometry g;
    if (style == TitleSlideDecorationStyle::flourish) {
        g.path = flourishPath({cx, y}, width, scale);
    } else {
        g.path.moveTo(cx - width / 2.0, y);
        g.path.lineTo(cx + width / 2.0, y);
    }
    g.glowWidth = glowStrokeWidth(scale);
    g.crispWidth = crispStrokeWidth(scale);
    return g;
}

// Where the decoration's strokes reach: the path's control box widened by the widest stroke
// (a miter join reaches out a whole width at the pen's limit of 2).
RectD strokeBox(const DecorationGeometry& g) {
    const QRectF bounds = g.path.controlPointRect();
    const double reach = std::max(g.glowWidth / 2.0, g.crispWidth) + kEdgePixels;
    return {bounds.x() - reach, bounds.y() - reach, bounds.width() + 2.0 * reach, bounds.height() + 2.0 * reach};
}

// Everything the decoration may touch: its strokes and their glow, within the bitmap.
PixelRect decorationInk(const DecorationGeometry& g, const Bitmap& bitmap, double scale) {
    const int reach = glowReach(glowSigma(scale, bitmap));
    return imaging::intersected(grown(imaging::pixelCover(strokeBox(g)), reach), bitmap.grid());
}

void drawDecorationGeometry(QPainter& painter, const Bitmap& bitmap, const DecorationGeometry& g, Rgba color,
                            double scale) {
    const double alpha = std::min(1.0, std::clamp(color.alpha, 0.0, 1.0) * kDecorationAlphaFactor);
    const double glowStrokeAlpha = alpha * kGlowStrokeAlphaFactor;
    // Strokes that lie just outside the bitmap still glow into it.
    const double sigma = glowSigma(scale, bitmap);
    const PixelRect region =
        imaging::intersected(imaging::pixelCover(strokeBox(g)), grown(bitmap.grid(), glowReach(sigma)));
    if (region.isEmpty()) return;
    // Paths may be flipped: a stroke has no glyphs to mirror.
    const QPainterPath path = QTransform(1, 0, 0, -1, 0, bitmap.height).map(g.path);
    const QColor rgb = qtColor(color, 1.0);
    const QImage soft = coverageLayer(bitmap, region, rgb, [&](QPainter& p) {
        p.strokePath(path, QPen(rgb, g.glowWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    });
    const QImage crisp = coverageLayer(bitmap, region, rgb, [&](QPainter& p) {
        p.strokePath(path, QPen(rgb, g.crispWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    });
    drawGlow(painter, bitmap, soft, region, glowStrokeAlpha, sigma);
    drawLayer(painter, bitmap, soft, region, glowStrokeAlpha);
    drawLayer(painter, bitmap, crisp, region, alpha);
}

std::optional<Bitmap> bitmapFor(imaging::SizeD size, double scale) {
    if (!std::isfinite(scale)) return std::nullopt;
    const auto width = bitmapPixels(size.width, scale), height = bitmapPixels(size.height, scale);
    if (!width || !height) return std::nullopt;
    return Bitmap{*width, *height};
}

QString trimmedText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
}

QString untrimmedTitle(std::string_view text) {
    const std::string resolved = resolvedText(text);
    return QString::fromUtf8(resolved.data(), qsizetype(resolved.size()));
}

// The whole bitmap, drawn by `draw`.
std::optional<QImage> renderWhole(const Bitmap& bitmap, const std::function<void(QPainter&)>& draw) {
    QImage image = transparentBitmap(bitmap.width, bitmap.height);
    if (image.isNull()) return std::nullopt;
    {
        QPainter painter(&image);
        prepare(painter);
        draw(painter);
    }
    return image;
}

// Only `ink` of the bitmap drawn at `scale`, widened to even pixels so that halving it lands on
// whole canvas pixels, and brought to the canvas. Outside `ink` nothing was drawn.
imaging::Image renderInk(const Bitmap& bitmap, const PixelRect& ink, double scale,
                         const std::function<void(QPainter&)>& draw) {
    if (ink.isEmpty()) return {};
    const auto evenDown = [](int v) { return v - (v & 1); };  // also for negatives
    const int x0 = evenDown(ink.x), y0 = evenDown(ink.y);
    const int x1 = evenDown(ink.maxX() + 1), y1 = evenDown(ink.maxY() + 1);
    const PixelRect part{x0, y0, x1 - x0, y1 - y0};
    QImage image = transparentBitmap(part.width, part.height);
    if (image.isNull()) throw std::bad_alloc();
    {
        QPainter painter(&image);
        prepare(painter);
        const QRect area = bitmap.qtRect(part);
        painter.translate(-area.x(), -area.y());
        painter.setClipRect(QRect(0, 0, bitmap.width, bitmap.height));
        draw(painter);
    }
    const RectD extent{double(part.x), double(part.y), double(part.width), double(part.height)};
    return ciImageMatchingCanvas(imaging::Image(std::move(image), part.x, part.y, extent), scale);
}

template <class Fn>
auto noImageOnFailure(Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const std::exception&) {  // memory, or a raster beyond OpenCV's range
        return std::nullopt;
    }
}

}  // namespace

std::optional<QImage> makeBitmap(imaging::SizeD size, double scale) {
    const auto bitmap = bitmapFor(size, scale);
    if (!bitmap) return std::nullopt;
    QImage image = transparentBitmap(bitmap->width, bitmap->height);
    if (image.isNull()) return std::nullopt;
    return image;
}

double glowStrokeWidth(double scale) { return std::max(kMinGlowStrokeWidth, kGlowStrokeWidthPerScale * scale); }

double crispStrokeWidth(double scale) { return std::max(kMinCrispStrokeWidth, kCrispStrokeWidthPerScale * scale); }

QPainterPath flourishPath(imaging::PointD centre, double width, double scale) {
    const double a = std::max(kFlourishAmplitudePerScale * scale, kFlourishAmplitudeOfWidth * width);
    const double w = width;
    const auto at = [&](double xOfWidth, double yOfAmplitude) {
        return QPointF(centre.x + xOfWidth * w, centre.y + yOfAmplitude * a);
    };
    QPainterPath path;
    path.moveTo(at(-0.5, 0.0));
    path.cubicTo(at(-0.28, -1.0), at(-0.12, 1.0), at(0.0, 0.35));
    path.cubicTo(at(0.12, -1.0), at(0.28, 1.0), at(0.5, 0.0));
    path.cubicTo(at(0.5 - 0.02, -0.6), at(0.32, -0.55), at(0.22, -0.15));
    return path;
}

void drawDecoration(QPainter& painter, QSize bitmapSize, TitleSlideDecorationStyle style, const RectD& under,
                    Rgba color, double scale) {
    const Bitmap bitmap{bitmapSize.width(), bitmapSize.height()};
    drawDecorationGeometry(painter, bitmap, decorationGeometry(style, under, scale), color, scale);
}

imaging::Image ciImageMatchingCanvas(imaging::Image image, double scale) {
    const double s = std::max(scale, kMinScale);
    if (!(std::fabs(s - 1.0) > kMinScale)) return image;
    return imaging::scaled(image, 1.0 / s);
}

std::optional<QImage> renderPlateCGImage(imaging::SizeD size, double scale) {
    const auto bitmap = bitmapFor(size, scale);
    if (!bitmap) return std::nullopt;
    QImage image = transparentBitmap(bitmap->width, bitmap->height);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::black);
    return image;
}

std::optional<QImage> renderTextCGImage(std::string_view text, bool rtl, imaging::SizeD size, double scale,
                                        const TitleSlideSettings& settings) {
    const auto bitmap = bitmapFor(size, scale);
    if (!bitmap) return std::nullopt;
    return noImageOnFailure([&]() -> std::optional<QImage> {
        const QString trimmed = trimmedText(text);
        return renderWhole(*bitmap, [&](QPainter& painter) {
            if (trimmed.isEmpty()) return;
            const TextLayout layout = textLayout(trimmed, rtl, settings, bitmap->width, bitmap->height, scale);
            drawTitleText(painter, *bitmap, trimmed, layout, rtl, settings, scale);
        });
    });
}

std::optional<QImage> renderDecorationCGImage(std::string_view text, bool rtl, imaging::SizeD size, double scale,
                                              const TitleSlideSettings& settings) {
    if (!settings.decorationEnabled) return std::nullopt;
    const auto bitmap = bitmapFor(size, scale);
    if (!bitmap) return std::nullopt;
    return noImageOnFailure([&]() -> std::optional<QImage> {
        const TextLayout layout =
            textLayout(untrimmedTitle(text), rtl, settings, bitmap->width, bitmap->height, scale);
        const DecorationGeometry g = decorationGeometry(settings.decorationStyle, layout.contentRect, scale);
        return renderWhole(*bitmap, [&](QPainter& painter) {
            drawDecorationGeometry(painter, *bitmap, g, settings.textColor(), scale);
        });
    });
}

std::optional<imaging::Image> renderPlateCIImage(imaging::SizeD size) {
    auto plate = renderPlateCGImage(size, 1.0);
    if (!plate) return std::nullopt;
    return imaging::Image::fromQImage(std::move(*plate));
}

std::optional<imaging::Image> renderTextCIImage(std::string_view text, bool rtl, imaging::SizeD size,
                                                const TitleSlideSettings& settings) {
    constexpr double scale = TitleSlideMotion::exportSupersampleScale;
    const auto bitmap = bitmapFor(size, scale);
    if (!bitmap) return std::nullopt;
    return noImageOnFailure([&]() -> std::optional<imaging::Image> {
        const QString trimmed = trimmedText(text);
        if (trimmed.isEmpty()) return imaging::Image();  // nothing to show: transparent everywhere
        const TextLayout layout = textLayout(trimmed, rtl, settings, bitmap->width, bitmap->height, scale);
        return renderInk(*bitmap, textInk(layout, *bitmap, scale), scale, [&](QPainter& painter) {
            drawTitleText(painter, *bitmap, trimmed, layout, rtl, settings, scale);
        });
    });
}

std::optional<imaging::Image> renderDecorationCIImage(std::string_view text, bool rtl, imaging::SizeD size,
                                                      const TitleSlideSettings& settings) {
    if (!settings.decorationEnabled) return std::nullopt;
    constexpr double scale = TitleSlideMotion::exportSupersampleScale;
    const auto bitmap = bitmapFor(size, scale);
    if (!bitmap) return std::nullopt;
    return noImageOnFailure([&]() -> std::optional<imaging::Image> {
        const TextLayout layout =
            textLayout(untrimmedTitle(text), rtl, settings, bitmap->width, bitmap->height, scale);
        const DecorationGeometry g = decorationGeometry(settings.decorationStyle, layout.contentRect, scale);
        return renderInk(*bitmap, decorationInk(g, *bitmap, scale), scale, [&](QPainter& painter) {
            drawDecorationGeometry(painter, *bitmap, g, settings.textColor(), scale);
        });
    });
}

}  // namespace corvinelle::looks::TitleSlide
