/*
 * Turns a zoom step into a scroll offset. The view's centre is read as a fraction of the old
 * content width, `resize` runs, and the same fraction of the new width gives the offset.
 */
#include "app/views/timeline/ScrollZoomAnchor.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace corvinelle::views {

namespace {
constexpr double kMinZoom = 0.0001;
constexpr double kMinZoomChange = 0.0005;
constexpr double kMinScroll = 0.05;
}  // namespace

void ScrollZoomAnchor::applyZoom(double zoom, QScrollArea& area, const std::function<void()>& resize) {
    const double old = lastZoom_;
    lastZoom_ = zoom;
    QWidget* content = area.widget();
    // Written as negated comparisons so that a NaN zoom also takes the plain path.
    if (!(old > kMinZoom) || !(std::abs(zoom - old) > kMinZoomChange) || !content) {
        resize();
        return;
    }
    QScrollBar* bar = area.horizontalScrollBar();
    const double visibleW = area.viewport()->width();
    const double f = (bar->value() + 0.5 * visibleW) / std::max(double(content->width()), 1.0);
    resize();  // the scroll area takes the new range as the content resizes
    const double w = std::max(double(content->width()), 1.0);
    // Viewport 400, content 1000, scroll 300: f = 0.5, and at width 2000 x = 1000 - 200 = 800.
    // Content narrower than the viewport gives 0.
    const double x = std::clamp(f * w - 0.5 * visibleW, 0.0, std::max(0.0, w - visibleW));
    if (std::abs(x - bar->value()) > kMinScroll) bar->setValue(static_cast<int>(std::lround(x)));
}

}  // namespace corvinelle::views
