#pragma once

// The music lane of the strip's canvas: the playlist as overlapping painted track cells on the
// photo lane's time axis (no widget per cell), the insert slot and the floating copy of a
// dragged track. A drag that starts on a track moves it to a new place in the playlist; one that
// starts off every track scrubs the playhead. A plain click is the canvas's tap. The selected
// track's edges are trimmed through the canvas's music trim tracker, which the lane feeds.
//
// The values the lane works from are derived once per layout and per change of the drag state or
// the selection; during a track drag the frames stay those of the drag's start.
//
// Threads: main thread.

#include <QObject>
#include <QRectF>
#include <QUuid>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "app/views/timeline/AudioTrackCellPainter.h"
#include "app/views/timeline/TrimRecords.h"

class QPainter;

namespace corvinelle::views {

class TimelineCanvas;

class MusicLane : public QObject {
    Q_OBJECT
public:
    static constexpr double trimEdgeWidth = 14;  // wider than the photo lane's: tracks are short on screen
    static constexpr double dimmedOpacity = 0.42;

    // What one layout of the lane works from.
    struct Derived {
        double pixelsPerSecond = 0.0;
        std::vector<QRectF> frames;  // in the lane: x 0 is time 0
        std::optional<std::size_t> draggedIndex;
        double slotWidth = 0.0;
        std::optional<std::size_t> shownInsertIndex;
        std::optional<QUuid> primaryId;  // the selected track, or the trimmed one
        std::optional<QUuid> trimmingId;
        bool hasSelection = false;
        bool singleSelection = true;
        std::optional<QUuid> trimTargetId;
        std::vector<TrimTarget> trimTargets;  // handed to the canvas's music trim tracker
    };

    explicit MusicLane(TimelineCanvas& canvas);
    ~MusicLane() override;

    // The lane's rectangle in the canvas.
    QRectF laneRect() const;
    // A frame's cell in the canvas.
    QRectF cellRect(const QRectF& frame) const;
    const Derived& derived() const { return derived_; }

    bool isSelected(std::size_t index) const;
    bool showsTrimGrips(std::size_t index) const;

    // After the geometry, the drag state or the selection changed.
    void refresh();

    void paint(QPainter& painter, const QRectF& dirty);

    AudioTrackCellPainter::Cache& cellCache() { return cells_; }

private:
    class DragTaker;

    void paintCell(QPainter& painter, std::size_t index, const QRectF& cell, bool selected, bool grips);

    TimelineCanvas& canvas_;
    std::unique_ptr<DragTaker> dragTaker_;
    Derived derived_;
    AudioTrackCellPainter::Cache cells_;
};

}  // namespace corvinelle::views
