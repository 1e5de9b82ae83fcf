/*
 * Paints an audio track's timeline cell: tint, waveform, title and, when selected, a border.
 * paint() chooses between two routes that share paintBody(): a cell of acceptable size is drawn
 * from a picture held in the Cache, a larger one directly on the painter. The routes differ only
 * in how the waveform gets into its band, which is why paintBody() takes that step as a callable.
 * The trim rails go on top afterwards and are never part of the picture.
 */
#include "app/views/timeline/AudioTrackCellPainter.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/motion/Clamp.h"
#include "app/views/TextStyles.h"

namespace corvinelle::views::AudioTrackCellPainter {

namespace {

constexpr double kCornerRadius = 4;
// Keeps the division in fraction() away from zero for an item without a duration.
constexpr double kMinDurationSecs = 0.001;
constexpr double kWaveformTop = 16;  // under the title
constexpr double kWaveformBottom = 4;
constexpr double kTitleTop = 3;
constexpr double kTitleInset = contentInset + 2;
constexpr int kTitlePixels = 10;
constexpr double kTextOpacity = 0.95;
constexpr double kBorderWidth = 2;

QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

QFont titleFont() {
    QFont f = TextStyles::font(TextStyle::Caption2, QFont::DemiBold);
    f.setPixelSize(kTitlePixels);
    return f;
}

// Turns a time into its share of the track, held within 0 to 1: 30 s of 120 s gives 0.25, and 130
// s gives 1. A NaN result counts as 0.
double fraction(double secs, double duration) {
    const double f = secs / std::max(duration, kMinDurationSecs);
    return std::isnan(f) ? 0.0 : motion::clamped(f, 0.0, 1.0);
}

// The tint, the waveform, the title and the border of a cell whose top-left corner is at 0, 0.
// `waveform` draws the waveform into its box.
template <class Waveform>
void paintBody(QPainter& p, QSizeF size, const bridge::PlaylistItem& item, const CellLook& look, Waveform&& waveform) {
    const QRectF cell(QPointF(0, 0), size);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(cell, kCornerRadius, kCornerRadius);
    p.save();
    // Intersecting keeps the clip the caller has set, which matters when a cell is drawn directly.
    p.setClipPath(outline, Qt::IntersectClip);

    QLinearGradient tint(cell.topLeft(), cell.topRight());
    tint.setColorAt(0, withOpacity(look.accent, look.isSelected ? 0.42 : 0.28));
    tint.setColorAt(1, withOpacity(look.accent, look.isSelected ? 0.22 : 0.14));
    p.fillRect(cell, tint);

    // The band starts below the title and ends above the lower edge: a cell 48 high leaves 48 - 16
    // - 4 = 28. In a cell of 20 or less nothing is left and the waveform is skipped.
    const QRectF band = cell.adjusted(contentInset, kWaveformTop, -contentInset, -kWaveformBottom);
    if (band.width() > 0 && band.height() > 0) waveform(band);

    // elidedTitle() repeats this width calculation, so change both together or its answer no
    // longer matches the painted title.
    const double textWidth = std::max(0.0, std::max(0.0, size.width() - 2) - 2 * kTitleInset);
    if (textWidth > 0) {
        const QFont font = titleFont();
        const QFontMetricsF metrics(font);
        p.setFont(font);
        p.setPen(withOpacity(look.text, kTextOpacity));
        p.drawText(QRectF(kTitleInset, kTitleTop, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                   metrics.elidedText(title(item), Qt::ElideMiddle, textWidth));
    }
    p.restore();

    if (look.isSelected) {
        // Moving the rectangle in by half the pen width, and reducing the radius as much, keeps
        // the full 2 point stroke within the cell and parallel to its rounded edge.
        const double half = kBorderWidth / 2;  // stroked inside the outline
        p.setPen(QPen(look.accent, kBorderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(cell.adjusted(half, half, -half, -half), kCornerRadius - half, kCornerRadius - half);
    }
}

}  // namespace

double edgeRailWidth(double width) {
    // Wide cells get 8 percent held between 7 and 10: a width of 60 gives 7, 100 gives 8 and 200
    // gives 10. A cell 20 wide gets 4, so its two rails leave 12 between them.
    return width > 20 ? std::min(10.0, std::max(7.0, width * 0.08)) : std::max(4.0, width * 0.2);
}

double inFraction(const bridge::PlaylistItem& item) { return fraction(item.musicInSecs, item.duration); }
double outFraction(const bridge::PlaylistItem& item) { return fraction(item.effectiveOutSecs(), item.duration); }

QString title(const bridge::PlaylistItem& item) {
    return item.displayName + QStringLiteral(" · ") + item.usableDurationLabel();
}

QString toolTip(const bridge::PlaylistItem& item, bool isSelected) {
    return isSelected ? title(item) + QStringLiteral(" — drag edges to trim in/out") : title(item);
}

QString elidedTitle(const bridge::PlaylistItem& item, double width) {
    const double textWidth = std::max(0.0, std::max(0.0, width - 2) - 2 * kTitleInset);
    return QFontMetricsF(titleFont()).elidedText(title(item), Qt::ElideMiddle, textWidth);
}

void Cache::clear() {
    waveforms.clear();
    bodies_.clear();
}

// The key must hold whatever affects the picture, so anything new that paintBody() reads has to be
// added to it. The peak count is included so that a waveform arriving later gets a new picture.
// `showTrimGrips` is left out because paint() draws the rails separately.
const QImage& Cache::body(const bridge::PlaylistItem& item, QSizeF size, qreal dpr, const CellLook& look) {
    const double inF = inFraction(item);
    const double outF = outFraction(item);
    const Key key{.id = item.id(),
                  .width = std::max(1, int(std::ceil(size.width() * dpr))),
                  .height = std::max(1, int(std::ceil(size.height() * dpr))),
                  .isSelected = look.isSelected,
                  .title = title(item),
                  .inFraction = inF,
                  .outFraction = outF,
                  .peakCount = item.waveform.size(),
                  .accent = look.accent.rgba(),
                  .text = look.text.rgba()};
    return bodies_.get(key, [&] {
        QImage image(key.width, key.height, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so paintBody() can work in points while the image holds
        // device pixels.
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            paintBody(p, size, item, look, [&](const QRectF& band) {
                p.drawImage(band.topLeft(),
                            waveforms.image(item.id(), band.size(), dpr, inF, outF, item.waveform, look.accent));
            });
        }
        return image;
    });
}

void paint(QPainter& painter, const QRectF& cell, const bridge::PlaylistItem& item, const CellLook& look, Cache& cache) {
    if (cell.width() <= 0 || cell.height() <= 0) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (WaveformCache::fits(cell.size(), dpr)) {
        painter.drawImage(cell.topLeft(), cache.body(item, cell.size(), dpr, look));
    } else {
        // Too wide to keep: drawn straight, the painter's clip cutting it to what is shown.
        painter.save();
        // paintBody() draws from 0, 0, so the origin moves to the cell's corner; the restore below
        // undoes this before the rails, which use the cell's own coordinates.
        painter.translate(cell.topLeft());
        paintBody(painter, cell.size(), item, look, [&](const QRectF& band) {
            const auto bars = waveformBars(item.waveform, inFraction(item), outFraction(item), band.width(), band.height());
            painter.save();
            painter.setClipRect(band, Qt::IntersectClip);  // bars past the right end are cut
            paintWaveformBars(painter, bars, band.topLeft(), look.accent);
            painter.restore();
        });
        painter.restore();
    }
    // Drawn last for both routes, so the rails lie over the tint, title and border.
    if (look.showTrimGrips) {
        paintRails(painter, cell, railGeometry(cell.height(), edgeRailWidth(cell.width()), true), look.accent);
    }
}

}  // namespace corvinelle::views::AudioTrackCellPainter
