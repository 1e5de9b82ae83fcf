#pragma once

// The timeline strip's scrolling content: one painted widget for the ruler, the lanes, the hover
// line and the playhead (cells are painted, never widgets). It keeps the strip's editing state
// and geometry and owns the pointer: a press goes to the first taker that wants it, in rank
// order; a press none took becomes a drag offered to the takers once it has moved 6 pt, and a
// release none took before that is a tap.
//
// Coordinates are the strip's content coordinates (TimelineConstants): time 0 at x = gutter.
//
// Threads: main thread.

#include <QPointF>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/platform/async/CancelToken.h"
#include "app/views/timeline/TimelineLayout.h"
#include "app/views/timeline/TimelineState.h"

class QMouseEvent;

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::playback {
class PlaybackController;
}

namespace corvinelle::views {

class EdgeTrims;
class MusicLane;
class PhotoLane;
class PlayheadLayer;
class TrimTracker;

// One part of the canvas that can own the pointer from a press to its release.
class CanvasPointerTaker {
public:
    virtual ~CanvasPointerTaker() = default;
    // Whether the press is this taker's; it then gets the moves and the release.
    virtual bool press(QMouseEvent&) { return false; }
    // A press no taker wanted has moved `TimelineCanvas::dragStartDistance`: whether this starts
    // a drag from `pressAt`.
    virtual bool beginDrag(QPointF /*pressAt*/, QMouseEvent&) { return false; }
    virtual void move(QMouseEvent&) {}
    virtual void release(QMouseEvent&) {}
    // The pointer was taken away before its release (the canvas hidden or reset).
    virtual void cancel() {}
    // The tooltip at a point, or an empty text.
    virtual QString toolTip(QPointF) const { return {}; }
};

class ContextMenuAnchor;
struct MenuItem;

class TimelineCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr double dragStartDistance = 6;
    static constexpr int canvasHeight = int(TimelineConstants::contentHeight + 2 * TimelineConstants::contentInset);
    // Ranks of the pointer takers, lowest asked first.
    enum Rank { gripRank = 0, trimRank = 10, muteRank = 20, rulerRank = 30, laneRank = 40 };

    TimelineCanvas(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent = nullptr);
    ~TimelineCanvas() override;

    model::AppModel& model() const { return model_; }
    playback::PlaybackController& playback() const { return playback_; }
    TimelineState& state() { return state_; }
    const TimelineState& state() const { return state_; }
    const TimelineLayout& layout() const { return layout_; }
    PlayheadLayer& playheadLayer() { return *playhead_; }
    PhotoLane& photoLane() { return *photoLane_; }
    MusicLane& musicLane() { return *musicLane_; }
    // The photo lane's trim edges and what their drags do.
    TrimTracker& photoTrimTracker() { return *photoTrim_; }
    // The selected music track's trim edges.
    TrimTracker& musicTrimTracker() { return *musicTrim_; }
    EdgeTrims& edgeTrims() { return *edgeTrims_; }

    // The width the strip offers its time area (the scroll area's viewport).
    void setReaderWidth(double width);
    double readerWidth() const { return readerWidth_; }
    // Recomputes the geometry from the model, the clock, the state and the width, and takes the
    // content's size.
    void relayout();

    // The taker stays owned by its creator and must outlive the canvas's use of it.
    void addPointerTaker(CanvasPointerTaker* taker, int rank);
    // Drops the pointer's owner (calling its cancel) unless it is `keep`.
    void cancelPointer();
    // A click that no taker took: selects the clip or track under it and seeks, or seeks to the
    // time under it. Nothing while a drag or a trim runs.
    void handleTimelineTap(QPointF at, Qt::KeyboardModifiers modifiers);

    // The strip's menu anchor, which the canvas keeps told of its drawn cells and stamps at right
    // presses, and the object the menus' deferred actions live under (the strip clears both
    // before it goes).
    void setContextMenuHost(ContextMenuAnchor* anchor, QObject* context, async::CancelToken lifetime);
    // The menu of the cell drawn on top at `at`, or nothing.
    std::vector<MenuItem> contextMenuItems(QPointF at);

    // After a gesture changed the drag fields: repaint, and let the strip lock or free scrolling.
    void stateDidChange();
    // Repaints the hover line's old and new columns after hoverTime changed from `old`.
    void hoverDidChange(std::optional<double> old);
    // The resize cursor over the playhead's grip and the trim edges under a hovering pointer,
    // else none; nothing while a press runs.
    void refreshCursor();

signals:
    void stateChanged();
    void layoutChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void playheadDidMove();
    void publishMenuCells();
    void stampMenuAnchor(QPointF at);
    QRect hoverColumn(std::optional<double> hoverTime) const;

    model::AppModel& model_;
    playback::PlaybackController& playback_;
    TimelineState state_;
    TimelineLayout layout_;
    ContextMenuAnchor* menuAnchor_ = nullptr;
    QObject* menuContext_ = nullptr;
    async::CancelToken menuLifetime_ = async::CancelToken::none();  // the menus' removal chains
    double readerWidth_ = 1.0;
    std::unique_ptr<PlayheadLayer> playhead_;
    std::unique_ptr<EdgeTrims> edgeTrims_;
    TrimTracker* photoTrim_ = nullptr;  // a child QObject
    TrimTracker* musicTrim_ = nullptr;  // a child QObject
    PhotoLane* photoLane_ = nullptr;  // a child QObject
    MusicLane* musicLane_ = nullptr;  // a child QObject
    double paintedPlayheadX_ = 0.0;

    struct RankedTaker {
        int rank;
        CanvasPointerTaker* taker;
    };
    std::vector<RankedTaker> takers_;
    CanvasPointerTaker* owner_ = nullptr;   // the taker of the running press
    std::optional<QPointF> pendingPress_;   // a press no taker took yet
    std::optional<QPointF> hoverAt_;        // the pointer over the canvas with no button down
};

}  // namespace corvinelle::views
