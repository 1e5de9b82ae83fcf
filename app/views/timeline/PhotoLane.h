#pragma once

// The photo lane of the strip's canvas: one painted cell per placed clip (no widget per cell),
// the insert slot and the floating copy of a dragged cell; the mute circles of video cells and
// the reorder drag take the pointer through the canvas.
//
// What each cell shows that costs a look at the file system (whether a path is a video, whether
// it is muted, a deck's members) is worked out when the timeline or the muted set changes, never
// while painting or scrolling.
//
// Threads: main thread.

#include <QObject>
#include <QRectF>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/views/timeline/ClipCellPainter.h"
#include "app/views/timeline/PhotoLaneLayout.h"

class QPainter;

namespace corvinelle::views {

class CanvasPointerTaker;
class LaneThumbnails;
class TimelineCanvas;

class PhotoLane : public QObject {
    Q_OBJECT
public:
    explicit PhotoLane(TimelineCanvas& canvas);
    ~PhotoLane() override;

    // The lane's rectangle in the canvas.
    QRectF laneRect() const;
    // The widths the lane lays out with: the frozen ones during a drag, else computed.
    const std::vector<double>& laneWidths() const { return laneWidths_; }
    // Widths as the lane computes them now, frozen or not.
    const std::vector<double>& computedWidths() const { return computedWidths_; }
    const PhotoLaneLayout::Frame& frame() const { return frame_; }
    std::size_t titleOffset() const;

    // After the geometry changed: widths and placements.
    void relayout();
    // After the drag state changed: placements only.
    void refreshFrame();
    // After the timeline or the muted set changed: the per-cell facts.
    void refreshFacts();

    void paint(QPainter& painter, const QRectF& dirty);

    // Whether a clip's path is a video (the title slide is none), asked once per timeline.
    bool isVideoPath(const std::string& path);

    // A cell's rectangle in the canvas.
    QRectF cellRect(const PhotoLaneLayout::CellPlacement& cell) const;

private:
    struct Facts {
        bool isTitle = false;
        bool isVideo = false;
        bool muted = false;
        std::vector<std::string> deckPaths;
    };
    class MuteTaker;
    class ReorderTaker;

    ClipCellPainter::CellLook look(std::size_t index, bool floating) const;
    bool isMutedPath(const std::string& path);
    void paintCell(QPainter& painter, const PhotoLaneLayout::CellPlacement& cell, bool floating);

    TimelineCanvas& canvas_;
    std::unique_ptr<LaneThumbnails> thumbnails_;
    std::unique_ptr<MuteTaker> muteTaker_;
    std::unique_ptr<ReorderTaker> reorderTaker_;
    std::vector<double> computedWidths_;
    std::vector<double> laneWidths_;
    PhotoLaneLayout::Frame frame_;
    std::vector<Facts> facts_;  // one per range
    // Per path, asked once per timeline.
    std::unordered_map<std::string, bool> isVideo_;
    std::unordered_map<std::string, bool> muted_;
    ClipCellPainter::Pictures pictures_;
};

}  // namespace corvinelle::views
