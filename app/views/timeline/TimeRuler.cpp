/*
 * Works out tick positions from the ruler's scale and draws those near the dirty area. rulerTicks
 * derives points per second, takes its step from niceStep, then walks tick indexes while ticks are
 * at least a point apart and point columns when they are closer. paintRuler shifts the dirty
 * stretch to ruler coordinates for that call and shifts each tick back to draw it.
 */
#include "app/views/timeline/TimeRuler.h"

#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/bridge/DurationFormatting.h"
#include "app/views/TextStyles.h"

namespace corvinelle::views {

namespace {

constexpr double kMinTickSpacing = 56;  // points between neighbouring ticks
constexpr std::array kSteps{0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0};
constexpr double kTimeSlackSecs = 0.001;  // a whole number of steps still ends with a tick
constexpr double kLabelReach = 64;        // a label's width right of its tick, at most
constexpr double kLabelPixelSize = 9;
constexpr double kMajorTickHeight = 8;
constexpr double kMinorTickHeight = 4;
// Tick indexes stay exact integers in a double below this.
constexpr double kMaxTickIndex = 9007199254740992.0;

QString label(double t) { return QString::fromStdString(bridge::formatDuration(t)); }

}  // namespace

double niceStep(double pixelsPerSecond) {
    // At 20 points per second the target is 56 / 20 = 2.8 s, so the step is 5 s and ticks stand
    // 100 points apart. The floor avoids a division by zero.
    const double target = kMinTickSpacing / std::max(pixelsPerSecond, 0.001);
    for (double step : kSteps) {
        if (step >= target) return step;
    }
    return kSteps.back();
}

std::vector<RulerTick> rulerTicks(double total, double width, double fromX, double toX) {
    std::vector<RulerTick> ticks;
    if (!(total >= 0)) total = 0;  // NaN shows as an empty ruler
    // With total 0 the floor keeps the scale finite, and the one tick left is index 0.
    const double pps = width / std::max(total, 0.001);
    const double step = niceStep(pps);
    const double spacing = step * pps;
    // A zero or negative width, or an infinite total, ends here with no ticks; the index divisions
    // below need a positive, finite spacing.
    if (!(spacing > 0) || !std::isfinite(spacing)) return ticks;
    // A total of 9.9999 s with a 5 s step gives index 2, so the tick at 10 s stays. The cap
    // matters because past it adding 1.0 to a double may leave it unchanged, and the index loop
    // would not end.
    const double lastIndex = std::min(std::floor((total + kTimeSlackSecs) / step), kMaxTickIndex);
    // Labels run to the right of their ticks, so a tick up to one label's reach before the stretch
    // may still show in it.
    const double from = std::max(0.0, fromX - kLabelReach);
    if (toX < from) return ticks;

    if (spacing >= 1.0) {
        const double first = std::max(0.0, std::ceil(from / spacing));
        const double last = std::min(lastIndex, std::floor(toX / spacing));
        for (double k = first; k <= last; k += 1.0) {
            const double t = k * step;  // exact: the steps are small multiples of 0.5
            RulerTick tick{t * pps, std::fmod(k, 5.0) == 0.0 || t < kTimeSlackSecs, {}};
            if (tick.major) tick.label = label(t);
            ticks.push_back(std::move(tick));
        }
        return ticks;
    }

    // Several ticks per point: one per point column.
    for (double column = std::floor(from); column <= std::ceil(toX); column += 1.0) {
        // The column owns the ticks from its left edge up to, not including, its right edge. With
        // spacing 0.25, column 3 holds indexes 12 to 15 and takes 15, a major one, at x = 3.75;
        // column 4 holds 16 to 19, none divisible by 5, and takes 16 as a minor tick at x = 4.
        const double lo = std::ceil(column / spacing);
        const double hi = std::min(lastIndex, std::ceil((column + 1.0) / spacing) - 1.0);
        // Below one point of spacing a column is empty only when it lies past the last tick.
        if (lo > hi) continue;
        const double firstMajor = std::ceil(lo / 5.0) * 5.0;
        const bool major = firstMajor <= hi;
        const double k = major ? firstMajor : lo;
        RulerTick tick{k * spacing, major, {}};
        if (major) tick.label = label(k * step);
        ticks.push_back(std::move(tick));
        if (k >= lastIndex) break;
    }
    return ticks;
}

void paintRuler(QPainter& painter, const QRectF& ruler, double total, const QRectF& dirty, const QColor& background,
                const QColor& secondary) {
    const QRectF visible = ruler.intersected(dirty);
    if (visible.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(ruler, 4, 4);
    // Intersecting keeps the clip the caller had set, so the ruler can't paint outside it.
    painter.setClipPath(shape, Qt::IntersectClip);
    QColor fill = background;
    fill.setAlphaF(fill.alphaF() * 0.55f);
    painter.fillRect(visible, fill);

    const auto tinted = [&](double opacity) {
        QColor c = secondary;
        c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
        return c;
    };
    // Switched off once the background is filled, so that the one-point lines stay crisp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double y0 = ruler.bottom() - 2;
    painter.setPen(QPen(tinted(0.45), 1));
    painter.drawLine(QPointF(visible.left(), y0), QPointF(visible.right(), y0));

    QFont font = TextStyles::withDesign(TextStyles::font(TextStyle::Caption2), FontDesign::MonospacedDigits);
    font.setPixelSize(static_cast<int>(kLabelPixelSize));
    painter.setFont(font);
    const QPen majorPen(tinted(0.75), 1);
    const QPen minorPen(tinted(0.4), 1);
    const QColor labelColour = secondary;
    for (const RulerTick& tick : rulerTicks(total, ruler.width(), visible.left() - ruler.left(),
                                            visible.right() - ruler.left())) {
        const double x = ruler.left() + tick.x;
        // Set anew for each tick, since drawing a label leaves the label's colour in the pen.
        painter.setPen(tick.major ? majorPen : minorPen);
        painter.drawLine(QPointF(x, y0), QPointF(x, y0 - (tick.major ? kMajorTickHeight : kMinorTickHeight)));
        if (!tick.major) continue;
        painter.setPen(labelColour);
        const QPointF topLeft(x + 3, ruler.top() + 2);
        painter.drawText(QRectF(topLeft, QSizeF(kLabelReach, ruler.height())), Qt::AlignLeft | Qt::AlignTop, tick.label);
    }
    painter.restore();
}

}  // namespace corvinelle::views
