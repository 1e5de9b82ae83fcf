#pragma once

// The timeline editor under the preview: a header with the zoom controls over a horizontally
// scrolling time area (the canvas with the ruler, the lanes and the playhead), or an empty row
// while there is nothing to show. It holds only transient editing state; the project changes
// through the model's operations and the playback controller's.
//
// The strip is made once and never replaced: a new identity key (the timeline's clip count and
// length) resets its state in place, so a running trim keeps its mouse grab and the scroll
// position stays.
//
// Threads: main thread.

#include <QString>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <optional>

#include "app/platform/async/CancelToken.h"

class QLabel;
class QScrollArea;
class QSlider;

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::playback {
class PlaybackController;
}

namespace corvinelle::views {

class ContextMenuAnchor;
class ScrollZoomAnchor;
class TimelineCanvas;
class WindowFrameProbe;
class ZoomPanMonitor;

class TimelineStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int zoomSliderWidth = 120;
    static constexpr int zoomLabelWidth = 36;
    static constexpr int areaHeight = 174;  // handle band, lanes and their gaps, and 8 pt

    TimelineStrip(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent = nullptr);
    ~TimelineStrip() override;

    TimelineCanvas* canvas() const { return canvas_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    QSlider* zoomSlider() const { return zoomSlider_; }
    QLabel* zoomLabel() const { return zoomLabel_; }
    QWidget* emptyRow() const { return emptyRow_; }
    QWidget* header() const { return header_; }
    ZoomPanMonitor& zoomPanMonitor() const { return *monitor_; }
    ContextMenuAnchor& menuAnchor() const { return *menuAnchor_; }

    // "1.0×", "2.5×", "12.0×": one decimal whatever the locale.
    static QString zoomText(double zoom);

    // A new identity: the old strip's disappear, fresh state (a running trim survives, or its
    // first step would end it) and the new strip's appear.
    void setIdentityKey(const QString& key);
    // Ends every drag; with `clearLibraryPath` the model's library drag fields too.
    void clearDragState(bool clearLibraryPath = true);
    // The library drag's hover over the photo lane: the slot the item would land at, or none.
    // Ignored while a clip drag or an edge trim runs.
    void applyLibraryHover(bool hovering, std::optional<std::size_t> insert);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void appear();
    void disappear();
    void syncContent();
    void syncZoom();
    void syncScrollLock();
    // Library and file drops (TimelineStripDrops.cpp).
    void setUpDrops();
    void libraryPathDidChange();
    void armLibraryHover();
    void reportLaneFrame();

    model::AppModel& model_;
    playback::PlaybackController& playback_;
    QWidget* header_;
    QWidget* area_;
    QWidget* emptyRow_;
    QSlider* zoomSlider_;
    QLabel* zoomLabel_;
    QScrollArea* scrollArea_;
    TimelineCanvas* canvas_;
    ZoomPanMonitor* monitor_;
    std::unique_ptr<ScrollZoomAnchor> anchor_;
    std::unique_ptr<ContextMenuAnchor> menuAnchor_;  // armed while the strip is shown
    std::unique_ptr<WindowFrameProbe> frameProbe_;  // goes first: it calls back into the strip
    QString identityKey_;
    async::CancelToken lifetime_;  // cancelled when the strip goes
};

}  // namespace corvinelle::views
