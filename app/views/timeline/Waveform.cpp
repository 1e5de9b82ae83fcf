/*
 * Lays out a track's waveform as rectangles, paints it and the trim rails, and keeps finished
 * waveform images. waveformBars() works out both layers in the box's own coordinates without a
 * painter, and paintWaveformBars() hands each layer to fillLayer(), which goes through a scratch
 * image. WaveformCache::image() runs these two over a transparent image of its own when the key is
 * new. The rails stand apart: railGeometry() settles sizes and opacities, and paintRails() draws
 * them directly with the caller's painter.
 */
#include "app/views/timeline/Waveform.h"

#include <QPaintDevice>

#include <algorithm>
#include <cmath>

#include "app/motion/Clamp.h"

namespace corvinelle::views {

namespace {

constexpr double kMinKeptSpan = 0.001;  // of the file: an out point never meets the in point
constexpr float kMinPeak = 0.06f;       // silence still shows a sliver
constexpr double kWholeScale = 0.85;
constexpr double kWholeRise = 0.55;  // of a whole bar's height above the middle line
constexpr double kBarFill = 0.7;     // of a bar's step
constexpr double kBarRadius = 0.35;  // of a bar's width
constexpr double kWholeOpacity = 0.16;
constexpr double kKeptOpacity = 0.8;
constexpr double kMinCapsuleHeight = 14;
constexpr double kCapsuleShare = 0.58;

QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

// A layer's bars as one fill: drawn opaque into a scratch image, where overlapping bars merge
// instead of darkening each other, then laid on at the layer's opacity. Only the part inside
// the painter's device is drawn, so a cell zoomed far past the window costs no more than the
// window.
void fillLayer(QPainter& painter, const std::vector<QRectF>& bars, double radius, QPointF origin, const QColor& colour) {
    if (bars.empty() || !painter.device()) return;
    const qreal dpr = painter.device()->devicePixelRatioF();
    // The device's size in points, taken back through the painter's transform, gives the visible
    // part in the coordinates the bars and `origin` use.
    QRectF visible = painter.transform().inverted().mapRect(
        QRectF(0, 0, painter.device()->width() / dpr, painter.device()->height() / dpr));
    if (painter.hasClipping()) visible &= painter.clipBoundingRect();
    QRectF area;
    for (const auto& bar : bars) area |= bar.translated(origin);
    area &= visible;
    if (area.isEmpty()) return;
    // Grown outwards to whole points, so bars cut by a fraction of a point still fit and the layer
    // is laid down at a whole-point position.
    const QRect box = area.toAlignedRect();
    // Sized in device pixels to stay sharp: 101 points at a ratio of 1.5 are 151.5 pixels, rounded
    // up to 152 so the last column is not lost.
    QImage layer(QSize(int(std::ceil(box.width() * dpr)), int(std::ceil(box.height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // This painter's scope closes before drawImage() reads the layer, so its drawing is
        // finished by then.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor opaque = colour;
        opaque.setAlphaF(1.0f);
        p.setBrush(opaque);
        p.translate(origin - QPointF(box.topLeft()));
        // Corners under half a device pixel cannot be seen; flattening their curves is costly.
        const bool square = radius * dpr < 0.5;
        // The visible area moved into the bars' own coordinates, so each bar can be tested without
        // translating it.
        const QRectF shown = area.translated(-origin);
        for (const auto& bar : bars) {
            if (!bar.intersects(shown)) continue;
            if (square) {
                p.drawRect(bar);
            } else {
                p.drawRoundedRect(bar, radius, radius);
            }
        }
    }
    painter.save();
    // Multiplied into the painter's current opacity, so a cell that is being drawn faded fades its
    // waveform too.
    painter.setOpacity(painter.opacity() * colour.alphaF());
    painter.drawImage(QPointF(box.topLeft()), layer);
    painter.restore();
}

}  // namespace

WaveformBars waveformBars(std::span<const float> peaks, double inFraction, double outFraction, double width,
                          double height) {
    WaveformBars bars;
    if (peaks.empty()) return bars;
    const double n = double(peaks.size());
    // NaN fractions fall back to the whole file: 0 for the in point, 1 for the out point.
    const double inF = std::isnan(inFraction) ? 0.0 : motion::clamped(inFraction, 0.0, 1.0);
    const double outF = std::min(std::isnan(outFraction) ? 1.0 : std::max(outFraction, inF + kMinKeptSpan), 1.0);
    // With the in point at 1 the out point is capped at 1 as well and the difference is 0; the
    // floor keeps the division by `span` below defined.
    const double span = std::max(outF - inF, kMinKeptSpan);
    const double mid = height * 0.5;

    // 100 peaks over 300 points have a step of 3 and bars 2.1 wide. Over 100 points the bars would
    // be 0.7 wide and are raised to 1, so closer steps make them overlap.
    const double b1 = std::max(1.0, width / n * kBarFill);
    bars.wholeRadius = kBarRadius * b1;
    bars.whole.reserve(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        // Half a bar's height before the rise is applied. A peak of 1 in a box 40 high gives h =
        // 17 and a bar from 10.65 to 29.35, centred on 20. A NaN peak takes the floor, because
        // std::max returns its first argument when the comparison fails.
        const double h = double(std::max(kMinPeak, peaks[i])) * mid * kWholeScale;
        bars.whole.emplace_back(double(i) / n * width, mid - kWholeRise * h, b1, 2 * kWholeRise * h);
    }

    // About how many peaks the trim keeps, at least 1: 100 peaks with half the file kept give 50,
    // so each gets twice the step it has in the whole layer.
    const double m = std::max(std::ceil(n * span), 1.0);
    const double b2 = std::max(1.0, width / m * kBarFill);
    bars.keptRadius = kBarRadius * b2;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const double f = (double(i) + 0.5) / n;
        // A peak is kept when its middle lies in the range. With 4 peaks and a trim of 0.25 to
        // 0.75 the middles 0.375 and 0.625 pass and start at a quarter and three quarters of the
        // width. A very short trim may hold no middle, which leaves the layer empty.
        if (f < inF || f > outF) continue;
        const double h = double(std::max(kMinPeak, peaks[i])) * mid;
        bars.kept.emplace_back((f - inF) / span * width, mid - h, b2, 2 * h);
    }
    return bars;
}

void paintWaveformBars(QPainter& painter, const WaveformBars& bars, QPointF origin, const QColor& accent) {
    fillLayer(painter, bars.whole, bars.wholeRadius, origin, withOpacity(accent, kWholeOpacity));
    fillLayer(painter, bars.kept, bars.keptRadius, origin, withOpacity(accent, kKeptOpacity));
}

RailGeometry railGeometry(double height, double railWidth, bool emphasized) {
    RailGeometry rail;
    rail.width = railWidth;
    rail.height = height;
    // The floor applies up to a height of about 24. On a cell lower than 14 the capsule is taller
    // than its rail and, being centred, stands out equally above and below.
    rail.capsuleHeight = std::max(kMinCapsuleHeight, kCapsuleShare * height);
    rail.railOpacity = emphasized ? 0.85 : 0.65;
    rail.capsuleOpacity = emphasized ? 0.98 : 0.92;
    return rail;
}

void paintRails(QPainter& painter, const QRectF& cell, const RailGeometry& rail, const QColor& accent) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const double edge : {cell.left(), cell.right()}) {
        const QRectF bar(edge - rail.width / 2, cell.top(), rail.width, rail.height);
        painter.setBrush(withOpacity(accent, rail.railOpacity));
        painter.drawRoundedRect(bar, rail.cornerRadius, rail.cornerRadius);
        const QRectF capsule(bar.center().x() - rail.capsuleWidth / 2, bar.center().y() - rail.capsuleHeight / 2,
                             rail.capsuleWidth, rail.capsuleHeight);
        // Half the width as radius makes the capsule's ends full half circles.
        const double r = rail.capsuleWidth / 2;
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.25f));  // a hard half-point shadow below
        painter.drawRoundedRect(capsule.translated(0, 0.5), r, r);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, float(rail.capsuleOpacity)));
        painter.drawRoundedRect(capsule, r, r);
    }
    painter.restore();
}

const QImage& WaveformCache::image(const QUuid& id, QSizeF size, qreal dpr, double inFraction, double outFraction,
                                   std::span<const float> peaks, const QColor& accent) {
    // Sizes are rounded up to whole device pixels and kept at 1 or more, since an image with a
    // zero side is null and cannot be painted on. The accent is part of the key, so a changed
    // colour draws anew instead of returning the old tint.
    const Key key{.id = id,
                  .width = std::max(1, int(std::ceil(size.width() * dpr))),
                  .height = std::max(1, int(std::ceil(size.height() * dpr))),
                  .inFraction = inFraction,
                  .outFraction = outFraction,
                  .peakCount = peaks.size(),
                  .accent = accent.rgba()};
    return images_.get(key, [&] {
        QImage image(key.width, key.height, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            paintWaveformBars(p, waveformBars(peaks, inFraction, outFraction, size.width(), size.height()), {}, accent);
        }
        return image;
    });
}

}  // namespace corvinelle::views
