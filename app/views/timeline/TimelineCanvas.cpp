/*
 * Ties the strip's geometry, painting and pointer handling together. Model and playback signals
 * either rebuild the layout through relayout or repaint just the area that changed, and paintEvent
 * draws from the stored layout, state and playhead position. A press is offered to the ranked
 * takers; the one that accepts becomes the owner and gets the moves and the release. Otherwise the
 * press waits until it turns into a drag or a tap, and the cursor is left alone while either is
 * running.
 */
#include "app/views/timeline/TimelineCanvas.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/views/TextStyles.h"
#include "app/views/timeline/EdgeTrims.h"
#include "app/views/timeline/MusicLane.h"
#include "app/views/timeline/PhotoLane.h"
#include "app/views/timeline/PlayheadLayer.h"
#include "app/views/timeline/TimeRuler.h"
#include "app/views/timeline/TrimTracker.h"

namespace corvinelle::views {

namespace TC = TimelineConstants;

namespace {
constexpr double kHoverOpacity = 0.35;
}

// The trackers and lanes must exist before the signals are connected, because the handlers use the
// lanes without a null check. The closing relayout gives the canvas its first geometry and size.
TimelineCanvas::TimelineCanvas(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent)
    : QWidget(parent),
      model_(model),
      playback_(playback),
      playhead_(std::make_unique<PlayheadLayer>(*this)),
      edgeTrims_(std::make_unique<EdgeTrims>(*this)) {
    setObjectName(QStringLiteral("timelineCanvas"));
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    addPointerTaker(&playhead_->gripTaker(), gripRank);
    addPointerTaker(&playhead_->rulerTaker(), rulerRank);
    photoTrim_ = new TrimTracker(*this, TC::photoTop, TC::photoHeight);
    addPointerTaker(photoTrim_, trimRank);
    musicTrim_ = new TrimTracker(*this, TC::musicTop, TC::audioHeight);
    addPointerTaker(musicTrim_, trimRank);
    photoLane_ = new PhotoLane(*this);
    musicLane_ = new MusicLane(*this);

    connect(&model_, &model::AppModel::timelineChanged, this, [this] {
        relayout();
        photoLane_->refreshFacts();
    });
    connect(&model_, &model::AppModel::videoMutedPathsChanged, this, [this] {
        photoLane_->refreshMuted();
        update();
    });
    // What the cells show of the selection and the title.
    for (auto signal : {&model::AppModel::selectedClipIdsChanged, &model::AppModel::selectedClipIdChanged,
                        &model::AppModel::titleSlideTextChanged, &model::AppModel::titleSlideSettingsChanged}) {
        connect(&model_, signal, this, [this] { update(photoLane_->laneRect().toAlignedRect()); });
    }
    for (auto signal : {&model::AppModel::selectedPlaylistItemIdsChanged, &model::AppModel::selectedPlaylistItemIdChanged}) {
        connect(&model_, signal, this, [this] {
            musicLane_->refresh();
            update(musicLane_->laneRect().toAlignedRect());
        });
    }
    connect(&model_, &model::AppModel::playlistChanged, this, &TimelineCanvas::relayout);
    connect(&playback_, &playback::PlaybackController::durationChanged, this, [this] {
        // The running time only sets the total (and not while a trim runs): a change that keeps
        // it needs no second pass over every clip.
        if (!layout_.keepsTotal(playback_.duration(), state_.trimSession.has_value())) relayout();
    });
    connect(&playback_, &playback::PlaybackController::playheadChanged, this, &TimelineCanvas::playheadDidMove);
    relayout();
}

TimelineCanvas::~TimelineCanvas() = default;

void TimelineCanvas::setReaderWidth(double width) {
    // Skips the full relayout, with its repaint and layoutChanged, when the width is the same.
    if (width == readerWidth_) return;
    readerWidth_ = width;
    relayout();
}

// Runs in a fixed order: the new layout first, then what is derived from it (playhead position,
// lanes, cursor, widget size), and layoutChanged last, since its listener publishes menu cells
// from the lanes' finished frames.
void TimelineCanvas::relayout() {
    static const bridge::TimelineDTO noTimeline;
    const auto& timeline = model_.timeline();
    // The old layout is handed over as an rvalue, so nothing may rely on layout_ until the
    // assignment is done.
    layout_ = TimelineLayout::make(timeline ? *timeline : noTimeline, model_.playlist(), model_.timelineZoom(),
                                   playback_.duration(), state_.trimSession.has_value(), readerWidth_,
                                   std::move(layout_));
    // Brought up to date here because paintEvent draws the playhead at this stored position, not
    // at the clock's.
    paintedPlayheadX_ = PlayheadLayer::playheadX(layout_, playback_.playhead());
    if (photoLane_) photoLane_->relayout();
    if (musicLane_) musicLane_->refresh();
    refreshCursor();
    // Rounded up so that a fractional width doesn't cut off the content's last point.
    resize(static_cast<int>(std::ceil(layout_.contentWidth())), canvasHeight);
    update();
    emit layoutChanged();
}

void TimelineCanvas::addPointerTaker(CanvasPointerTaker* taker, int rank) {
    // upper_bound places a taker after those of equal rank, so equals are asked in the order they
    // were added. With ranks 0, 10 and 30 present, a second 10 goes between 10 and 30: the music
    // trim is asked after the photo trim and before the ruler.
    const auto at = std::upper_bound(takers_.begin(), takers_.end(), rank,
                                     [](int r, const RankedTaker& t) { return r < t.rank; });
    takers_.insert(at, RankedTaker{rank, taker});
}

void TimelineCanvas::cancelPointer() {
    pendingPress_.reset();
    // The owner is cleared before its cancel runs, so a call back into the canvas from there finds
    // no running press and can refresh the cursor.
    if (auto* owner = std::exchange(owner_, nullptr)) owner->cancel();
}

void TimelineCanvas::stateDidChange() {
    // The lanes are refreshed before stateChanged goes out, since the menu cells are rebuilt from
    // their frames on that signal.
    if (photoLane_) photoLane_->refreshFrame();
    if (musicLane_) musicLane_->refresh();
    refreshCursor();
    update();
    emit stateChanged();
}

QRect TimelineCanvas::hoverColumn(std::optional<double> hoverTime) const {
    // No hover time gives an empty rectangle, and updating that repaints nothing.
    if (!hoverTime) return {};
    const int x = static_cast<int>(std::floor(layout_.xAt(*hoverTime)));
    return QRect(x, 0, 1, height());
}

void TimelineCanvas::hoverDidChange(std::optional<double> old) {
    // `state_.hoverTime` must already hold the new value; the old one comes in as the argument
    // because its column has to be erased.
    update(hoverColumn(old));
    update(hoverColumn(state_.hoverTime));
}

void TimelineCanvas::playheadDidMove() {
    const double x = PlayheadLayer::playheadX(layout_, playback_.playhead());
    if (x == paintedPlayheadX_) return;
    // Both columns need repainting: the old one to erase the line, the new one to draw it. The
    // stored position must therefore stay the one last painted until this point.
    update(PlayheadLayer::column(paintedPlayheadX_, height()));
    update(PlayheadLayer::column(x, height()));
    paintedPlayheadX_ = x;
}

// Paint order is stacking order: ruler, lanes, hover line, then the playhead on top.
void TimelineCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRectF dirty = event->rect();
    const QPalette pal = palette();
    paintRuler(painter, QRectF(TC::gutter, TC::rulerTop, layout_.trackW, TC::rulerHeight), layout_.total, dirty,
               TextStyles::controlBackground(pal), TextStyles::foreground(Foreground::Secondary, pal));

    photoLane_->paint(painter, dirty);
    musicLane_->paint(painter, dirty);

    const QColor accent = TextStyles::accent(pal);
    if (state_.hoverTime && !state_.isDraggingPlayhead) {
        QColor line = accent;
        line.setAlphaF(static_cast<float>(kHoverOpacity));
        const QRect column = hoverColumn(state_.hoverTime);
        painter.fillRect(QRect(column.left(), int(TC::rulerTop), 1, int(TC::stackH)), line);
    }
    if (PlayheadLayer::column(paintedPlayheadX_, height()).intersects(event->rect())) {
        PlayheadLayer::paint(painter, paintedPlayheadX_, accent);
    }
}

bool TimelineCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The first taker in rank order with a text wins, the same precedence as for presses.
        for (const auto& t : takers_) {
            const QString text = t.taker->toolTip(help->pos());
            if (text.isEmpty()) continue;
            QToolTip::showText(help->globalPos(), text, this);
            return true;
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void TimelineCanvas::mousePressEvent(QMouseEvent* event) {
    // Comes before the check for a running press, so a right press during a left drag still stamps
    // the anchor.
    if (event->button() == Qt::RightButton) stampMenuAnchor(event->position());
    if (owner_ || pendingPress_) return;  // a second button during a press belongs to it
    for (const auto& t : takers_) {
        if (t.taker->press(*event)) {
            owner_ = t.taker;
            return;
        }
    }
    // Only the left button can go on to a drag or a tap; other buttons that no taker accepts are
    // dropped.
    if (event->button() == Qt::LeftButton) pendingPress_ = event->position();
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (owner_) {
        owner_->move(*event);
        return;
    }
    if (pendingPress_) {
        const QPointF moved = event->position() - *pendingPress_;
        // A move of (3, 4) is 5 points and stays a possible tap; (4, 5) is about 6.4 and is
        // offered as a drag.
        if (std::hypot(moved.x(), moved.y()) < dragStartDistance) return;
        const QPointF pressAt = *pendingPress_;
        // Cleared before the offers, so if every taker declines, the release finds nothing pending
        // and no tap follows.
        pendingPress_.reset();
        for (const auto& t : takers_) {
            if (t.taker->beginDrag(pressAt, *event)) {
                owner_ = t.taker;
                // The move that crossed the threshold is passed on too, so the drag doesn't wait
                // for the next event to catch up.
                owner_->move(*event);
                return;
            }
        }
        return;  // a drag nobody wants: no tap either
    }
    if (event->buttons() == Qt::NoButton) {
        playhead_->hover(event->position());
        hoverAt_ = event->position();
        refreshCursor();
    }
}

void TimelineCanvas::refreshCursor() {
    if (owner_ || pendingPress_) return;
    bool resize = false;
    // Uses the remembered pointer position because a relayout or state change can shift an edge
    // under a pointer that is at rest.
    if (hoverAt_) {
        const double x = PlayheadLayer::playheadX(layout_, playback_.playhead());
        // The grip asks for no resize cursor while a trim session is open.
        const bool overGrip = !state_.trimSession && PlayheadLayer::gripRect(x).contains(*hoverAt_);
        resize = overGrip || photoTrim_->showsCursorAt(*hoverAt_) || musicTrim_->showsCursorAt(*hoverAt_);
    }
    if (resize) {
        setCursor(Qt::SizeHorCursor);
    } else {
        unsetCursor();
    }
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* event) {
    // The cursor after a press follows where it ended.
    if (event->buttons() == Qt::NoButton) hoverAt_ = event->position();
    if (owner_) {
        // Other buttons released during the press do not end it.
        if (event->buttons() & Qt::LeftButton) return;
        // Clears the owner first, for the same reason as in cancelPointer: refreshCursor does
        // nothing while an owner is set.
        std::exchange(owner_, nullptr)->release(*event);
        return;
    }
    if (pendingPress_ && event->button() == Qt::LeftButton) {
        // Reset before the tap is handled, since selecting or seeking may lead to a relayout whose
        // cursor refresh would otherwise be skipped.
        pendingPress_.reset();
        handleTimelineTap(event->position(), event->modifiers());
    }
}

void TimelineCanvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    playhead_->hoverEnded();
    // Without a position, refreshCursor falls back to the default cursor, and later relayouts
    // can't bring the resize cursor back.
    hoverAt_.reset();
    refreshCursor();
}

void TimelineCanvas::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden canvas can't count on getting the release, so the running gesture is ended here and
    // no owner outlives it.
    cancelPointer();
}

}  // namespace corvinelle::views
