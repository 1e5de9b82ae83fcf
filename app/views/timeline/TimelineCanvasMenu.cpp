// The canvas's cell menus: the cells handed to the anchor at every layout, and the menu of the
// cell under a right click, opened without blocking.
#include "app/views/timeline/TimelineCanvas.h"

#include <QContextMenuEvent>
#include <QMenu>

#include "app/motion/TimelineMath.h"
#include "app/model/AppModel.h"
#include "app/views/timeline/ContextMenuAnchor.h"
#include "app/views/timeline/MusicTrackGeometry.h"
#include "app/views/timeline/PhotoLane.h"
#include "app/views/timeline/TimelineMenus.h"

namespace corvinelle::views {

namespace TC = TimelineConstants;

namespace {

constexpr double kMinDrawnWidth = 1.0;

// The music cells' frames in the lane: frozen during a track drag, else from the placements.
std::vector<QRectF> musicFrames(const TimelineLayout& layout, const TimelineState& state) {
    auto frames = state.frozenMusicFrames.value_or(musicTrackFrames(layout.tracks, layout.total, layout.trackW));
    frames.resize(layout.tracks.size());
    return frames;
}

QRectF musicCellRect(const QRectF& frame) {
    return QRectF(TC::gutter + frame.x(), TC::musicTop, frame.width(), TC::audioHeight);
}

}  // namespace

void TimelineCanvas::setContextMenuHost(ContextMenuAnchor* anchor, QObject* context, async::CancelToken lifetime) {
    menuAnchor_ = anchor;
    menuContext_ = context;
    menuLifetime_ = std::move(lifetime);
    // Both signals come after the lanes have placed their cells.
    connect(this, &TimelineCanvas::layoutChanged, this, &TimelineCanvas::publishMenuCells, Qt::UniqueConnection);
    connect(this, &TimelineCanvas::stateChanged, this, &TimelineCanvas::publishMenuCells, Qt::UniqueConnection);
    publishMenuCells();
}

void TimelineCanvas::stampMenuAnchor(QPointF at) {
    // Every right press stamps, even one that opens no menu: a stale time must not linger.
    if (menuAnchor_) menuAnchor_->stamp(at);
}

void TimelineCanvas::publishMenuCells() {
    if (!menuAnchor_) return;
    const auto& ranges = layout_.ranges;
    std::vector<CellFrame> photo;
    if (photoLane_) {
        for (const auto& cell : photoLane_->frame().cells) {
            if (cell.width < kMinDrawnWidth || cell.index >= ranges.size()) continue;
            const auto i = static_cast<std::int64_t>(cell.index);
            photo.push_back({photoLane_->cellRect(cell), motion::TimelineMath::slideStart(i, ranges),
                             motion::TimelineMath::slideEnd(i, ranges)});
        }
    }
    menuAnchor_->setCells(ContextMenuAnchor::Lane::photo, std::move(photo));

    std::vector<CellFrame> music;
    const auto frames = musicFrames(layout_, state_);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].width() <= 0) continue;
        music.push_back({musicCellRect(frames[i]), layout_.tracks[i].start(), layout_.tracks[i].end()});
    }
    menuAnchor_->setCells(ContextMenuAnchor::Lane::music, std::move(music));
}

std::vector<MenuItem> TimelineCanvas::contextMenuItems(QPointF at) {
    if (!menuAnchor_) return {};
    const AnchorReading& reading = menuAnchor_->reading();
    const auto& ranges = layout_.ranges;
    if (photoLane_ && photoLane_->laneRect().contains(at)) {
        // The cells in paint order: the last one containing the point is on top. The slot and the
        // floating copy take no clicks.
        const auto& cells = photoLane_->frame().cells;
        for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell) {
            if (cell->width < kMinDrawnWidth || cell->index >= ranges.size() ||
                !photoLane_->cellRect(*cell).contains(at)) {
                continue;
            }
            const auto& range = ranges[cell->index];
            const PhotoCellFacts facts = photoCellFacts(model_, range.clip, photoLane_->isVideoCell(cell->index));
            return photoClipMenu(range, cell->index, ranges, facts, reading, {model_, playback_, menuLifetime_});
        }
        return {};
    }
    const QRectF musicLane(TC::gutter, TC::musicTop, layout_.trackW, TC::audioHeight);
    if (!musicLane.contains(at) || layout_.tracks.empty()) return {};
    const auto frames = musicFrames(layout_, state_);
    std::vector<bool> selected;
    for (const auto& track : layout_.tracks) selected.push_back(model_.selectedPlaylistItemIds().contains(track.id()));
    const auto i = topmostTrackAt(at.x() - TC::gutter, frames, selected);
    if (!i) return {};
    return musicClipMenu(layout_.tracks[*i], reading, {model_, playback_, menuLifetime_});
}

void TimelineCanvas::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();  // nothing behind the timeline opens a menu over it
    // Only the right button points at a cell: a menu asked for from the keyboard has none.
    if (event->reason() != QContextMenuEvent::Mouse || !menuContext_) return;
    // A left-button gesture keeps the pointer; a popup would take its release.
    if (owner_ || pendingPress_) return;
    const auto items = contextMenuItems(event->pos());
    if (items.empty()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("timelineCellMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*menu, items, menuContext_);
    menu->popup(mapToGlobal(event->pos()));
}

}  // namespace corvinelle::views
