/*
 * Draws the playlist's tracks and turns a left drag in the lane into a track move, a scrub or a
 * click. refresh() derives frames, insert slot and selection from the canvas's layout, its drag
 * state and the model; painting, tooltips and the trim tracker work from that result, so it has to
 * run after a change and before them. DragTaker keeps a track drag in the canvas's state, which
 * the photo lane shares, and stands back while another gesture owns it. On release it judges the
 * whole movement, acts, clears the state and tells the canvas.
 */
#include "app/views/timeline/MusicLane.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/playback/SelectionClickMode.h"
#include "app/views/DragSessionEndMonitor.h"
#include "app/views/SymbolGlyphs.h"
#include "app/views/TextStyles.h"
#include "app/views/timeline/ClipReorder.h"
#include "app/views/timeline/EdgeTrims.h"
#include "app/views/timeline/LaneDecor.h"
#include "app/views/timeline/MusicTrackGeometry.h"
#include "app/views/timeline/PlayheadLayer.h"
#include "app/views/timeline/TimelineAxis.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TrimTargets.h"
#include "app/views/timeline/TrimTracker.h"

namespace corvinelle::views {

namespace TC = TimelineConstants;

namespace {

constexpr double kClickSlop = 8;  // a drag released closer than this in both axes is a click
// Keeps the division in refresh() away from zero. It equals the floor musicTrackFrames() puts on
// the total, so scale and frames agree for an empty timeline.
constexpr double kMinTotalSecs = 0.001;
constexpr double kLaneCornerRadius = 6;
constexpr double kEmptyInset = 10;
constexpr double kEmptySpacing = 8;
const QString kEmptyText = QStringLiteral("Drop music to add a soundtrack");

// Empty when no id is given or no track has it. A drag keeps the id and looks the index up anew,
// so a changed playlist cannot make it point at a neighbour.
std::optional<std::size_t> trackIndex(const std::vector<bridge::AudioTrackRange>& tracks, const std::optional<QUuid>& id) {
    if (!id) return std::nullopt;
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.id() == *id; });
    if (it == tracks.end()) return std::nullopt;
    return std::size_t(it - tracks.begin());
}

}  // namespace

// The lane's drag: a track moved to a new place, or a scrub when it starts off every track.
// Positions are read from the lane's leading edge.
class MusicLane::DragTaker final : public CanvasPointerTaker {
public:
    explicit DragTaker(MusicLane& lane) : lane_(lane) {}

    bool beginDrag(QPointF pressAt, QMouseEvent& e) override {
        // Tests the buttons held, since a move event has no button of its own.
        if (!(e.buttons() & Qt::LeftButton) || !lane_.laneRect().contains(pressAt)) return false;
        pressAt_ = pressAt;
        startX_ = pressAt.x() - TC::gutter;
        return true;
    }

    void move(QMouseEvent& e) override {
        auto& canvas = lane_.canvas_;
        auto& s = canvas.state();
        // A trim, a clip drag or a hovering library item owns the shared state; writing to it here
        // would mix two gestures.
        if (s.trimSession || s.draggingClipId || s.isLibraryDropHovering) return;
        const auto& l = canvas.layout();
        const auto& tracks = l.tracks;
        const std::vector<QRectF> frames = s.frozenMusicFrames.value_or(lane_.derived_.frames);
        const double translation = e.position().x() - pressAt_.x();
        if (!s.draggingTrackId) {
            // Looks under the press, not the pointer: pressed at 105 on a track from 100 to 200, a
            // first move to 95 still picks that track up.
            const auto start = musicTrackIndex(startX_, frames);
            if (!start || *start >= tracks.size()) {
                // The scrub sets no track id, so each further move comes through here again and
                // seeks to the pointer.
                auto& playhead = canvas.playheadLayer();
                playhead.beginScrubIfNeeded();
                playhead.setHover(std::nullopt);
                canvas.playback().seek(timeAt(e.position().x() - TC::gutter, l.trackW, l.total), true);
                return;
            }
            if (!canvas.model().allowsDragReorder()) return;
            // From here the drag measures against the cells as they lay when it began, and
            // refresh() keeps using those, so slots do not shift under the pointer when the layout
            // changes.
            s.frozenMusicFrames = frames;
            s.draggingTrackId = tracks[*start].id();
            s.musicDropInsertIndex = *start;
            canvas.playheadLayer().setHover(std::nullopt);
            canvas.playback().endScrubPreview();
            canvas.model().selectPlaylistItem(tracks[*start].id(), playback::SelectionClickMode::replace);
            DragSessionEndMonitor::arm();
        }
        // The first move gets here too, so the cell follows at once. A track no longer in the
        // playlist has nothing to move.
        const auto dragged = trackIndex(tracks, s.draggingTrackId);
        if (!dragged) return;
        s.dragTranslation = translation;
        const std::size_t insert = insertIndex(*dragged, translation, frames, l.trackW);
        if (s.musicDropInsertIndex != insert) s.musicDropInsertIndex = insert;
        canvas.stateDidChange();
    }

    // finish() comes after end(), so the redraw it asks for sees the cleared drag state.
    void release(QMouseEvent& e) override {
        end(e.position(), e.modifiers());
        finish();
    }

    void cancel() override {
        clearDragState(lane_.canvas_.state(), lane_.canvas_.model());
        finish();
    }

    QString toolTip(QPointF at) const override {
        if (!lane_.laneRect().contains(at)) return {};
        const auto& tracks = lane_.canvas_.layout().tracks;
        const auto i = musicTrackIndex(at.x() - TC::gutter, lane_.derived_.frames);
        if (!i || *i >= tracks.size()) return {};
        return AudioTrackCellPainter::toolTip(tracks[*i].item(), lane_.isSelected(*i));
    }

private:
    // The slot the dragged cell's centre, moved by the translation, opens.
    std::size_t insertIndex(std::size_t dragged, double translation, const std::vector<QRectF>& frames,
                            double trackW) const {
        // With frames 0 to 100, 100 to 200 and 200 to 300, track 1 has its centre at 150. Moved by
        // 80 it is at 230, slot 2, which is still its own place; moved by 120 it is at 270, past
        // the last centre, slot 3. Without a frame the press position stands in for the centre.
        const double centre = dragged < frames.size() ? frames[dragged].center().x() : startX_;
        return musicInsertIndex(centre + translation, frames, trackW);
    }

    void end(QPointF at, Qt::KeyboardModifiers modifiers) {
        auto& canvas = lane_.canvas_;
        auto& s = canvas.state();
        auto& model = canvas.model();
        if (s.trimSession) return clearDragState(s, model);
        const auto& l = canvas.layout();
        const auto tracks = l.tracks;  // a reorder below lays the canvas out again
        const std::vector<QRectF> frames = s.frozenMusicFrames.value_or(lane_.derived_.frames);
        const QPointF translation = at - pressAt_;
        // Measured over the whole drag, so one that picked a track up and came back counts as a
        // click as well. 7 right and 7 down is a click, 7 right and 8 down is not.
        const bool isClick = std::abs(translation.x()) < kClickSlop && std::abs(translation.y()) < kClickSlop;
        const auto start = musicTrackIndex(startX_, frames);
        const bool onTrack = start && *start < tracks.size();
        // Dereferences start, so its callers check onTrack first. The seek goes to the track's
        // beginning, not to the clicked point.
        const auto clickSelect = [&] {
            model.selectPlaylistItem(tracks[*start].id(), playback::SelectionClickMode::fromEventModifiers(modifiers));
            canvas.playback().seek(tracks[*start].start(), false);
        };
        // No track was picked up. Unless this is a click on a track or a playhead drag is on, the
        // release seeks to its own place; a drag from a track that may not be reordered ends here
        // too.
        if (!s.draggingTrackId) {
            if (isClick && onTrack) {
                clickSelect();
            } else if (!s.isDraggingPlayhead) {
                canvas.playback().seek(timeAt(at.x() - TC::gutter, l.trackW, l.total), true);
            }
            return clearDragState(s, model);
        }
        const auto from = trackIndex(tracks, s.draggingTrackId);
        if (isClick) {
            if (onTrack) clickSelect();
        } else if (model.allowsDragReorder() && from) {
            // Worked out again from the final translation: the slot shown may lag a move behind.
            const auto to = ClipReorder::reorderDestination(*from, insertIndex(*from, translation.x(), frames, l.trackW));
            // An empty destination leaves the playlist as it is.
            if (to) model.reorderPlaylist(std::int64_t(*from), std::int64_t(*to));
        }
        clearDragState(s, model);
    }

    // Whatever the end: the scrub ends, the drag-end monitor stands down and the lane redraws.
    void finish() {
        lane_.canvas_.playheadLayer().endScrub();
        DragSessionEndMonitor::disarm();
        lane_.canvas_.stateDidChange();
    }

    MusicLane& lane_;
    QPointF pressAt_;
    double startX_ = 0;
};

MusicLane::MusicLane(TimelineCanvas& canvas)
    : QObject(&canvas), canvas_(canvas), dragTaker_(std::make_unique<DragTaker>(*this)) {
    canvas_.addPointerTaker(dragTaker_.get(), TimelineCanvas::laneRank);
}

// Out of line because DragTaker is complete only here, and unique_ptr needs the full type to
// delete it.
MusicLane::~MusicLane() = default;

QRectF MusicLane::laneRect() const {
    return QRectF(TC::gutter, TC::musicTop, canvas_.layout().trackW, TC::audioHeight);
}

// Takes only x and width from the frame; the lane supplies the vertical place, as frames carry
// just y 0 and height 1.
QRectF MusicLane::cellRect(const QRectF& frame) const {
    return QRectF(TC::gutter + frame.x(), TC::musicTop, frame.width(), TC::audioHeight);
}

void MusicLane::refresh() {
    const auto& l = canvas_.layout();
    const auto& s = canvas_.state();
    const auto& model = canvas_.model();
    const auto& tracks = l.tracks;
    Derived d;
    // 600 pt for 30 s gives 20 pt per second.
    d.pixelsPerSecond = l.trackW / std::max(l.total, kMinTotalSecs);
    d.frames = s.frozenMusicFrames.value_or(musicTrackFrames(tracks, l.total, l.trackW));
    d.draggedIndex = trackIndex(tracks, s.draggingTrackId);
    // The slot is as wide as the dragged track, or as the widest one when no track is dragged. The
    // last branch covers the empty playlist, on which max must not be called.
    if (d.draggedIndex && *d.draggedIndex < d.frames.size()) {
        d.slotWidth = d.frames[*d.draggedIndex].width();
    } else if (!d.frames.empty()) {
        d.slotWidth = std::ranges::max(d.frames, {}, &QRectF::width).width();
    } else {
        d.slotWidth = TC::defaultDropSlotWidth;
    }
    if (s.musicDropInsertIndex) {
        const std::size_t insert = *s.musicDropInsertIndex;
        // Dropping a track before or after itself changes nothing. With track 2 dragged, slots 2
        // and 3 both show at 2, slot 4 at 4.
        const bool inPlace = d.draggedIndex && (insert == *d.draggedIndex || insert == *d.draggedIndex + 1);
        d.shownInsertIndex = inPlace ? *d.draggedIndex : insert;
    }
    const auto& selectedIds = model.selectedPlaylistItemIds();
    if (s.trimSession && s.trimSession->isMusic) d.trimmingId = trackIdFromText(s.trimSession->clipId);
    // The trimmed track stands in when none is selected, so it is painted as selected and the
    // others dim.
    d.primaryId = model.selectedPlaylistItemId() ? model.selectedPlaylistItemId() : d.trimmingId;
    d.hasSelection = !selectedIds.empty() || d.primaryId.has_value();
    d.singleSelection = selectedIds.size() < 2;
    if (selectedIds.size() <= 1) d.trimTargetId = d.primaryId;
    d.trimTargets = musicTrimTargets(tracks, d.frames, trimEdgeWidth, d.draggedIndex, d.trimTargetId);
    derived_ = std::move(d);
    auto& edges = canvas_.edgeTrims();
    const double pps = std::max(derived_.pixelsPerSecond, TrimTracker::minPixelsPerSecond);
    // Reads derived_, so it has to follow the assignment above.
    canvas_.musicTrimTracker().update(derived_.trimTargets, edges.overlayEnabled(), pps, edges.musicCallbacks(pps));
}

// Reads the selection live, but the primary and trimmed ids from the last refresh(). An unset id
// matches no track.
bool MusicLane::isSelected(std::size_t index) const {
    const auto& tracks = canvas_.layout().tracks;
    if (index >= tracks.size()) return false;
    const QUuid& id = tracks[index].id();
    return canvas_.model().selectedPlaylistItemIds().contains(id) || derived_.primaryId == id || derived_.trimmingId == id;
}

// The trimmed track keeps its grips whatever is selected; otherwise just the primary track has
// them, and not with two or more selected.
bool MusicLane::showsTrimGrips(std::size_t index) const {
    const auto& tracks = canvas_.layout().tracks;
    if (index >= tracks.size()) return false;
    const QUuid& id = tracks[index].id();
    return derived_.trimmingId == id || (derived_.singleSelection && derived_.primaryId == id);
}

void MusicLane::paintCell(QPainter& painter, std::size_t index, const QRectF& cell, bool selected, bool grips) {
    const QPalette pal = canvas_.palette();
    AudioTrackCellPainter::CellLook look{.isSelected = selected,
                                         .showTrimGrips = grips,
                                         .accent = TextStyles::accent(pal),
                                         .text = TextStyles::foreground(Foreground::Primary, pal)};
    AudioTrackCellPainter::paint(painter, cell, canvas_.layout().tracks[index].item(), look, cells_);
}

void MusicLane::paint(QPainter& painter, const QRectF& dirty) {
    const QRectF lane = laneRect();
    if (!lane.intersects(dirty)) return;
    const QPalette pal = canvas_.palette();
    const auto& tracks = canvas_.layout().tracks;
    const auto& d = derived_;
    painter.save();
    painter.setClipRect(lane, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TextStyles::controlBackground(pal));
    painter.drawRoundedRect(lane, kLaneCornerRadius, kLaneCornerRadius);

    if (tracks.empty()) {
        const QFont font = TextStyles::font(TextStyle::Caption2);
        const QFontMetricsF metrics(font);
        const QColor tertiary = TextStyles::foreground(Foreground::Tertiary, pal);
        const double side = metrics.height();
        const QRectF note(lane.left() + kEmptyInset, lane.center().y() - side / 2, side, side);
        paintSymbol(painter, Symbol::MusicNote, note, tertiary);
        // In a lane 100 pt wide with a 12 pt note, the note spans 10 to 22, the text starts at 30
        // and gets 60. In a very narrow lane the width stops at 0.
        const QRectF text(note.right() + kEmptySpacing, lane.top(),
                          std::max(0.0, lane.right() - kEmptyInset - note.right() - kEmptySpacing), lane.height());
        painter.setFont(font);
        painter.setPen(tertiary);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(kEmptyText, Qt::ElideRight, text.width()));
        painter.restore();
        return;
    }

    // Unselected cells first, then the selected ones over them; a later track over an earlier one.
    const auto frameOf = [&](std::size_t i) { return i < d.frames.size() ? d.frames[i] : QRectF(); };
    for (const bool selectedPass : {false, true}) {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (i == d.draggedIndex) continue;
            const bool selected = isSelected(i);
            if (selected != selectedPass) continue;
            const QRectF cell = cellRect(frameOf(i));
            // A track without a frame has an empty rectangle and is skipped here.
            if (cell.width() <= 0 || !cell.intersects(dirty.adjusted(-TC::gutter, 0, TC::gutter, 0))) continue;
            painter.setOpacity(d.hasSelection && !selected ? dimmedOpacity : 1.0);
            paintCell(painter, i, cell, selected, showsTrimGrips(i));
        }
    }
    painter.setOpacity(1.0);

    const double laneW = lane.width();
    if (d.shownInsertIndex) {
        const double x = musicInsertX(*d.shownInsertIndex, d.frames, laneW);
        // Keeps the slot inside the lane: one of 100 pt in a 600 pt lane with its boundary at 560
        // starts at 500. One wider than the lane starts at 0.
        const double slotX = std::min(std::max(0.0, x), std::max(0.0, laneW - d.slotWidth));
        LaneDecor::paintDropSlot(painter, QRectF(TC::gutter + slotX, TC::musicTop, d.slotWidth, TC::audioHeight),
                                 TextStyles::accent(pal));
    }
    if (d.draggedIndex && *d.draggedIndex < tracks.size() && *d.draggedIndex < d.frames.size()) {
        const QRectF frame = d.frames[*d.draggedIndex];
        // Still under the lane's clip, so the copy and its shadow end at the lane's edges.
        const QRectF cell = cellRect(frame).translated(canvas_.state().dragTranslation, 0);
        LaneDecor::paintFloatingShadow(painter, cell);
        paintCell(painter, *d.draggedIndex, cell, true, false);
    }
    painter.restore();
}

}  // namespace corvinelle::views
