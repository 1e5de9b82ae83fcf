/*
 * Turns a progress value into a fill width, a percent text and two painted capsules, the fill over
 * its track. Width and text both pass through clampedExportProgress(), so they agree on odd input,
 * while the widget stores the value as given and limits it only when painting.
 */
#include "app/views/ExportProgressBar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/brand/CorvinelleBrand.h"
#include "app/views/TextStyles.h"

namespace corvinelle::views {

namespace {
constexpr double trackOpacity = 0.18;

void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& colour) {
    const double radius = rect.height() / 2.0;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}
}  // namespace

double clampedExportProgress(double progress) {
    // NaN makes both comparisons inside std::clamp false and would come through unchanged, so it
    // is caught first.
    if (std::isnan(progress)) return 0.0;
    return std::clamp(progress, 0.0, 1.0);
}

double exportFillWidth(double progress, double trackWidth) {
    const double p = clampedExportProgress(progress);
    if (p <= 0.0) return 0.0;
    // At 0.02 on a track of 140 the product is 2.8 and the minimum of 8 wins; at 0.5 it is 70.
    return std::max(trackWidth * p, exportFillMinimumWidth);
}

QString exportPercentText(double progress) {
    return QString::number(std::lround(clampedExportProgress(progress) * 100.0)) + QLatin1Char('%');
}

ExportProgressBar::ExportProgressBar(QWidget* parent) : QWidget(parent) {
    setFixedSize(int(exportBarWidth), int(exportBarHeight));
}

void ExportProgressBar::setProgress(double progress) {
    // NaN never equals itself, so without the second test a repeated NaN would schedule a repaint
    // again and again.
    if (progress == progress_ || (std::isnan(progress) && std::isnan(progress_))) return;
    progress_ = progress;
    update();
}

void ExportProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor track = TextStyles::foreground(Foreground::Primary, palette());
    track.setAlphaF(trackOpacity);
    fillCapsule(painter, rect(), track);
    const double fill = exportFillWidth(progress_, width());
    if (fill > 0.0) fillCapsule(painter, QRectF(0, 0, fill, height()), brand::CorvinelleBrand::sand());
}

}  // namespace corvinelle::views
