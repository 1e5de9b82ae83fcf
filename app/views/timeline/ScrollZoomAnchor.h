#pragma once

// Keeps the moment at the centre of the strip's visible area in place when the zoom changes:
// the centre's fraction of the content is measured before the content takes its new width and
// the scroll position is set right after, in the same turn, so a zoom step paints once.
//
// Threads: main thread.

#include <functional>

class QScrollArea;

namespace corvinelle::views {

class ScrollZoomAnchor {
public:
    explicit ScrollZoomAnchor(double zoom) : lastZoom_(zoom) {}

    // `resize` lays the content out at `zoom`; it runs in every case. A real change of the zoom
    // then scrolls `area` so the centre stays (pinned to the content's ends).
    void applyZoom(double zoom, QScrollArea& area, const std::function<void()>& resize);

private:
    double lastZoom_;
};

}  // namespace corvinelle::views
