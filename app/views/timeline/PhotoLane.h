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
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/views/timeline/ClipCellCache.h"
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
    // After the timeline changed: the per-cell facts, worked out again only when a clip's path or
    // deck placement changed (a trim or a new length leaves them as they were).
    void refreshFacts();
    // After the muted set changed.
    void refreshMuted();

    void paint(QPainter& painter, const QRectF& dirty);

    // Whether a clip's path is a video (the title slide is none), asked once per timeline.
    bool isVideoPath(const std::string& path);

    // A cell's rectangle in the canvas.
    QRectF cellRect(const PhotoLaneLayout::CellPlacement& cell) const;
    // Whether the clip at `index` of the ranges is a video, as its cell shows it (no file probed).
    bool isVideoCell(std::size_t index) const { return index < facts_.size() && facts_[index].isVideo; }

    ClipCellCache& cellCache() { return cells_; }

private:
    struct Facts {
        bool isTitle = false;
        bool isVideo = false;
        bool muted = false;
        std::vector<std::string> deckPaths;
    };
    // What the facts of one range are worked out from.
    struct FactInputs {
        std::string path;
        std::string transition;
        std::int64_t deckStackCount = 0;
        std::int64_t deckStackIndex = 0;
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
    std::vector<FactInputs> factInputs_;  // one per range, as facts_ was made from
    // Per path, asked once per timeline.
    std::unordered_map<std::string, bool> isVideo_;
    std::unordered_map<std::string, bool> muted_;
    ClipCellPainter::Pictures pictures_;
    ClipCellCache cells_;
};

}  // namespace corvinelle::views
