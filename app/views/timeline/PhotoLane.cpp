/*
 * Paints the clips in slide order and handles mute clicks and moving a clip. refreshFacts()
 * remembers what each clip shows, relayout() works out widths, and refreshFrame() combines those
 * with the canvas's shared drag state into frame_ and feeds the trim tracker; painting and hit
 * tests read the results, so they come after these steps. ReorderTaker keeps its drag in the
 * shared state and stands back for trims, track drags and library drags. On release it clears that
 * state before it asks the model to reorder.
 */
#include "app/views/timeline/PhotoLane.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "app/intake/MediaKind.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/TimelineMath.h"
#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/playback/SelectionClickMode.h"
#include "app/views/DragSessionEndMonitor.h"
#include "app/views/TextStyles.h"
#include "app/views/timeline/ClipReorder.h"
#include "app/views/timeline/ClipWidths.h"
#include "app/views/timeline/DeckStripPainter.h"
#include "app/views/timeline/EdgeTrims.h"
#include "app/views/timeline/LaneDecor.h"
#include "app/views/timeline/LaneThumbnails.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TrimTargets.h"
#include "app/views/timeline/TrimTracker.h"

namespace corvinelle::views {

namespace TC = TimelineConstants;
namespace L = PhotoLaneLayout;

namespace {

constexpr double kClickSlop = 8;  // a drag released closer than this in both axes is a click
constexpr double kLaneCornerRadius = 6;
}  // namespace

// A press on a video's mute circle belongs to it: it acts on release inside the circle and
// never drags or taps.
class PhotoLane::MuteTaker final : public CanvasPointerTaker {
public:
    explicit MuteTaker(PhotoLane& lane) : lane_(lane) {}
    // The press fixes circle and path: the release toggles this video even if the cells have moved
    // in between.
    bool press(QMouseEvent& e) override {
        if (e.button() != Qt::LeftButton) return false;
        target_ = circleAt(e.position());
        return target_.has_value();
    }
    void release(QMouseEvent& e) override {
        if (target_ && target_->first.contains(e.position())) {
            lane_.canvas_.model().toggleVideoMute(target_->second);
        }
        target_.reset();
    }
    void cancel() override { target_.reset(); }
    QString toolTip(QPointF at) const override {
        const auto hit = circleAt(at);
        if (!hit) return {};
        return lane_.muted_.contains(hit->second) && lane_.muted_.at(hit->second) ? QStringLiteral("Unmute video sound")
                                                                                : QStringLiteral("Mute video sound");
    }

private:
    std::optional<std::pair<QRectF, std::string>> circleAt(QPointF at) const {
        const auto& ranges = lane_.canvas_.layout().ranges;
        // From the last cell to the first, since a trimmed cell stands last and is painted over
        // its neighbours. The first cell under the point decides: a miss on its circles returns
        // empty instead of trying the cell it covers.
        for (auto cell = lane_.frame_.cells.rbegin(); cell != lane_.frame_.cells.rend(); ++cell) {
            const QRectF rect = lane_.cellRect(*cell);
            if (!rect.contains(at)) continue;
            const auto look = lane_.look(cell->index, false);
            if (ClipCellPainter::showsVideoChrome(look)) {
                const QRectF circle = ClipCellPainter::muteCircle(rect);
                if (circle.contains(at)) return std::pair{circle, ranges[cell->index].clip.asset_path};
            } else if (look.deckPaths.size() >= 2) {
                // In a deck of two or more pictures each video member that is wide enough has its
                // own circle. isVideo_ is only looked up here, so refreshFacts() must have entered
                // the members beforehand.
                const auto members = DeckStripPainter::memberRects(rect, look.deckPaths.size());
                for (std::size_t i = 0; i < members.size(); ++i) {
                    const auto& path = look.deckPaths[i];
                    if (members[i].width() < DeckStripPainter::muteMinWidth || !lane_.isVideo_.contains(path) ||
                        !lane_.isVideo_.at(path)) {
                        continue;
                    }
                    const QRectF circle = ClipCellPainter::muteCircle(members[i]);
                    // A circle whose centre lies outside the cell does not count.
                    if (circle.contains(at) && rect.contains(circle.center())) return std::pair{circle, path};
                }
            }
            return std::nullopt;
        }
        return std::nullopt;
    }
    PhotoLane& lane_;
    std::optional<std::pair<QRectF, std::string>> target_;
};

// Picking a clip up and dropping it at another place in the slide order.
class PhotoLane::ReorderTaker final : public CanvasPointerTaker {
public:
    explicit ReorderTaker(PhotoLane& lane) : lane_(lane) {}

    bool beginDrag(QPointF pressAt, QMouseEvent& e) override {
        if (!(e.buttons() & Qt::LeftButton) || !lane_.laneRect().contains(pressAt)) return false;
        pressAt_ = pressAt;
        startX_ = pressAt.x() - TC::gutter;
        selectedOnce_ = false;
        return true;
    }

    void move(QMouseEvent& e) override {
        auto& canvas = lane_.canvas_;
        auto& s = canvas.state();
        // Another gesture owns the shared state; this drag leaves it alone.
        if (s.trimSession || s.draggingTrackId || s.isLibraryDropHovering) return;
        const auto& ranges = canvas.layout().ranges;
        const std::size_t titleOffset = lane_.titleOffset();
        if (!s.draggingClipId) {
            const std::vector<double> widths = s.frozenPhotoWidths.value_or(lane_.laneWidths_);
            if (!canvas.model().allowsDragReorder()) return;
            // Searches under the press, so a fast first move still finds the clip it began on.
            // Clips before the title offset and title clips are not picked up.
            const auto i = clipIndex(startX_, widths, TC::clipGap);
            if (i && *i >= titleOffset && *i < ranges.size() && !looks::TitleSlide::isTitleClip(ranges[*i].clip)) {
                // Kept for the whole drag so that slots hold their places: refreshFrame() then
                // lays out from these widths rather than the computed ones.
                s.frozenPhotoWidths = widths;
                s.draggingClipId = ranges[*i].clip.id;
                s.dropInsertIndex = *i;
                if (s.hoverTime) {
                    // Cleared first and then reported with the old value, so the canvas sees the
                    // new state and still learns what it replaces.
                    const auto old = std::exchange(s.hoverTime, std::nullopt);
                    canvas.hoverDidChange(old);
                }
                canvas.playback().endScrubPreview();
                canvas.model().selectClip(ranges[*i].clip.id, playback::SelectionClickMode::replace);
                DragSessionEndMonitor::arm();
            } else {
                // A drag from the title (or before the movable clips) only selects, once: with
                // Ctrl the mode toggles, and repeating it would flip the selection on every move.
                if (i && *i < ranges.size() && !selectedOnce_) {
                    selectedOnce_ = true;
                    canvas.model().selectClip(ranges[*i].clip.id,
                                              playback::SelectionClickMode::fromEventModifiers(e.modifiers()));
                }
                // No clip id is set, so the next move comes through here again.
                return;
            }
        }
        // A clip that has left the list during the drag has no index, and the move ends here.
        const auto from = motion::TimelineMath::index(*s.draggingClipId, ranges);
        if (!from) return;
        const std::vector<double> widths = s.frozenPhotoWidths.value_or(lane_.laneWidths_);
        s.dragTranslation = e.position().x() - pressAt_.x();
        const std::size_t slot = ClipReorder::insertIndex(*from, s.dragTranslation, widths, TC::clipGap, titleOffset);
        s.dropInsertIndex = slot;
        canvas.stateDidChange();
    }

    void release(QMouseEvent& e) override {
        // Both axes are passed on for the click test; the reorder uses the slot that the last move
        // stored.
        end(e.position() - pressAt_, e.modifiers());
        DragSessionEndMonitor::disarm();
    }

    void cancel() override {
        reset();
        DragSessionEndMonitor::disarm();
    }

private:
    // cancel() and each way through end() come here, so the canvas is told however the drag ends.
    void reset() {
        auto& canvas = lane_.canvas_;
        clearDragState(canvas.state(), canvas.model(), true);
        canvas.stateDidChange();
    }

    void end(QPointF translation, Qt::KeyboardModifiers modifiers) {
        auto& canvas = lane_.canvas_;
        auto& s = canvas.state();
        if (s.trimSession) return reset();
        const std::vector<double> widths = s.frozenPhotoWidths.value_or(lane_.laneWidths_);
        const auto& ranges = canvas.layout().ranges;
        if (std::abs(translation.x()) < kClickSlop && std::abs(translation.y()) < kClickSlop) {
            // A click selects a title too; unlike a drag it needs no movable clip.
            const auto i = clipIndex(startX_, widths, TC::clipGap);
            if (i && *i < ranges.size()) {
                canvas.model().selectClip(ranges[*i].clip.id, playback::SelectionClickMode::fromEventModifiers(modifiers));
                canvas.playback().seek(exclusiveSeekTime(*i, ranges, canvas.layout().total), false);
            }
            return reset();
        }
        // A move to another slot reorders (one undo step); a move that lands in place puts the
        // cells back.
        std::optional<std::size_t> destination;
        // Index and destination are worked out before reset() clears the id and slot they come
        // from. A clip no longer in the list leaves the destination empty.
        std::size_t from = 0;
        if (s.draggingClipId && s.dropInsertIndex) {
            const auto dragged = std::ranges::find(ranges, *s.draggingClipId, [](const auto& r) { return r.clip.id; });
            if (dragged != ranges.end()) {
                from = std::size_t(dragged - ranges.begin());
                destination = ClipReorder::reorderDestination(from, *s.dropInsertIndex);
            }
        }
        reset();
        // Comes last, so the layout that follows the reorder no longer meets the drag's frozen
        // widths or open slot. By now just the plain indexes are used, whatever happens to the
        // ranges.
        if (destination) canvas.model().reorderClip(std::int64_t(from), std::int64_t(*destination));
    }

    PhotoLane& lane_;
    QPointF pressAt_;
    double startX_ = 0;
    bool selectedOnce_ = false;
};

PhotoLane::PhotoLane(TimelineCanvas& canvas)
    : QObject(&canvas),
      canvas_(canvas),
      thumbnails_(std::make_unique<LaneThumbnails>()),
      muteTaker_(std::make_unique<MuteTaker>(*this)),
      reorderTaker_(std::make_unique<ReorderTaker>(*this)) {
    // The written return type keeps this a reference; a deduced one would copy the QImage.
    pictures_.image = [this](const std::string& path) -> const QImage& { return thumbnails_->image(path); };
    pictures_.isVideo = [this](const std::string& path) { return isVideoPath(path); };
    pictures_.isMuted = [this](const std::string& path) { return isMutedPath(path); };
    // An arriving picture repaints the whole lane. The lane owns the sender, so the connection
    // does not outlive the captured lane.
    connect(thumbnails_.get(), &LaneThumbnails::arrived, &canvas_, [this] { canvas_.update(laneRect().toAlignedRect()); });
    canvas_.addPointerTaker(muteTaker_.get(), TimelineCanvas::muteRank);
    canvas_.addPointerTaker(reorderTaker_.get(), TimelineCanvas::laneRank);
}

// Out of line because the nested takers are complete only here, and unique_ptr needs the full
// types to delete them.
PhotoLane::~PhotoLane() = default;

QRectF PhotoLane::laneRect() const {
    return QRectF(TC::gutter, TC::photoTop, canvas_.layout().trackW, TC::photoHeight);
}

QRectF PhotoLane::cellRect(const L::CellPlacement& cell) const {
    return QRectF(TC::gutter + cell.x, TC::photoTop, cell.width, TC::photoHeight);
}

std::size_t PhotoLane::titleOffset() const { return L::titleOffset(canvas_.layout().ranges); }

bool PhotoLane::isVideoPath(const std::string& path) {
    // One lookup both finds and reserves the entry, so the file kind is asked once per path until
    // refreshFacts() empties the map. A title path is ruled out before MediaKind sees it.
    auto [it, added] = isVideo_.try_emplace(path, false);
    if (added) it->second = !looks::TitleSlide::isTitlePath(path) && intake::MediaKind::isVideo(path);
    return it->second;
}

// Remembers the model's answer, so a later mute change shows only after refreshMuted() or a
// rebuild of the facts.
bool PhotoLane::isMutedPath(const std::string& path) {
    auto [it, added] = muted_.try_emplace(path, false);
    if (added) it->second = canvas_.model().isVideoMuted(path);
    return it->second;
}

void PhotoLane::refreshFacts() {
    const auto& ranges = canvas_.layout().ranges;
    const auto same = [](const FactInputs& in, const motion::ClipRange& r) {
        return in.path == r.clip.asset_path && in.transition == r.clip.transition &&
               in.deckStackCount == r.clip.deckStackCount && in.deckStackIndex == r.clip.deckStackIndex;
    };
    // Mute states are not compared, so a mute change alone stops here and needs refreshMuted().
    // Lists of different length are never equal, so an added or removed clip always rebuilds.
    if (std::ranges::equal(factInputs_, ranges, same)) return;
    factInputs_.clear();
    for (const auto& r : ranges) {
        factInputs_.push_back({r.clip.asset_path, r.clip.transition, r.clip.deckStackCount, r.clip.deckStackIndex});
    }
    isVideo_.clear();
    muted_.clear();
    facts_.assign(ranges.size(), {});
    // A set, because the same picture can belong to several clips or decks.
    std::set<std::string> paths;
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        auto& f = facts_[k];
        const auto& path = ranges[k].clip.asset_path;
        f.isTitle = looks::TitleSlide::isTitleClip(ranges[k].clip);
        f.deckPaths = L::deckThumbPaths(k, ranges);
        paths.insert(path);
        paths.insert(f.deckPaths.begin(), f.deckPaths.end());
    }
    // Enters the deck members as well as the clips' own paths: the mute circle's hit test and
    // tooltip look them up without adding any.
    for (const auto& path : paths) {
        if (isVideoPath(path)) isMutedPath(path);
    }
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        facts_[k].isVideo = isVideoPath(ranges[k].clip.asset_path);
        facts_[k].muted = facts_[k].isVideo && isMutedPath(ranges[k].clip.asset_path);
    }
    thumbnails_->retain(paths);
}

void PhotoLane::refreshMuted() {
    const auto& ranges = canvas_.layout().ranges;
    muted_.clear();
    // isMutedPath() writes to muted_ alone, so isVideo_ does not change under this loop.
    for (const auto& [path, isVideo] : isVideo_) {
        if (isVideo) isMutedPath(path);
    }
    // The facts can be out of step with a new layout until they are rebuilt, hence both bounds.
    for (std::size_t k = 0; k < facts_.size() && k < ranges.size(); ++k) {
        facts_[k].muted = facts_[k].isVideo && isMutedPath(ranges[k].clip.asset_path);
    }
}

void PhotoLane::relayout() {
    const auto& l = canvas_.layout();
    // Facts are matched to clips by index, so a changed count forces a rebuild. Other changes to
    // the clips are not noticed here and need refreshFacts() called separately.
    if (facts_.size() != l.ranges.size()) refreshFacts();
    computedWidths_ = clipWidths(l.ranges, l.total, l.trackW, TC::clipGap, !canvas_.state().trimSession);
    refreshFrame();
}

// Places the cells for the current drag state without working widths out anew, which is enough
// while only the drag moves on.
void PhotoLane::refreshFrame() {
    const auto& s = canvas_.state();
    const auto& ranges = canvas_.layout().ranges;
    laneWidths_ = s.frozenPhotoWidths.value_or(computedWidths_);
    std::optional<std::size_t> dragged;
    if (s.draggingClipId) dragged = motion::TimelineMath::index(*s.draggingClipId, ranges);
    std::optional<std::size_t> source = dragged;
    const auto normalize = [](const std::string& p) { return model::AppModel::normalizedPath(p); };
    // With no clip dragged, the source is looked up by the path of the library item being dragged,
    // compared in normalized form.
    if (!source && (s.isLibraryDropHovering || s.dropInsertIndex)) {
        source = L::librarySourceIndex(ranges, canvas_.model().draggingLibraryPath(), normalize);
    }
    std::optional<std::size_t> slotSource = source;
    if (!slotSource && s.dropInsertIndex) {
        slotSource = L::librarySourceIndex(ranges, canvas_.model().draggingLibraryPath(), normalize);
    }
    L::Inputs in{.ranges = &ranges,
                 .widths = laneWidths_,
                 .draggedIndex = s.draggingClipId ? dragged : std::nullopt,
                 .source = source,
                 .dropInsertIndex = s.dropInsertIndex,
                 .slotWidth = s.dropInsertIndex ? L::slotWidth(slotSource, ranges, laneWidths_) : 0.0,
                 .dragTranslation = s.dragTranslation,
                 .trimClipId = s.trimSession ? std::optional(s.trimSession->clipId) : std::nullopt};
    frame_ = L::frame(in);

    // The trim edges follow every layout; the open slot and its source count only while the slot
    // shows.
    const auto visual = L::visualInsertIndex(in.dropInsertIndex, in.source);
    const auto& l = canvas_.layout();
    auto& edges = canvas_.edgeTrims();
    // Built from laneWidths_, the widths the cells were placed with, so the trim edges match the
    // painted ones during a drag too. Without a visible slot no source is passed either.
    canvas_.photoTrimTracker().update(
        trimTargets(ranges, laneWidths_, TC::clipGap, TC::trimEdgeWidth, visual ? in.source : std::nullopt, visual,
                    in.slotWidth),
        edges.overlayEnabled(), l.pixelsPerSecond(), edges.photoCallbacks(l.pixelsPerSecond()));
}

// Gathers what a cell needs to be painted or hit-tested. clip and titleSettings point into the
// layout and the model, so a look is meant for use at once, not for keeping; index must lie within
// the ranges.
ClipCellPainter::CellLook PhotoLane::look(std::size_t index, bool floating) const {
    const auto& ranges = canvas_.layout().ranges;
    const auto& model = canvas_.model();
    const auto& clip = ranges[index].clip;
    ClipCellPainter::CellLook look;
    look.clip = &clip;
    // A clip without facts keeps the look's defaults.
    if (index < facts_.size()) {
        look.isTitle = facts_[index].isTitle;
        look.isVideo = facts_[index].isVideo;
        look.muteEnabled = !floating;  // the floating copy has no mute action
        look.videoMuted = facts_[index].muted;
        look.deckPaths = facts_[index].deckPaths;
    }
    look.isSelected = floating || model.selectedClipIds().contains(clip.id);
    const auto& trim = canvas_.state().trimSession;
    // Grips show on a clip that is the only one selected, or on the one being trimmed even when
    // several are selected; the floating copy has none.
    look.showTrimGrips = !floating && ((model.selectedClipIds().size() == 1 && model.selectedClipId() == clip.id) ||
                                       (trim && trim->clipId == clip.id));
    look.titleText = model.titleSlideText();
    look.titleRTL = model.titleSlideEffectiveRTL();
    look.titleSettings = &model.titleSlideSettings();
    return look;
}

void PhotoLane::paintCell(QPainter& painter, const L::CellPlacement& cell, bool floating) {
    // The floating copy moves with the pointer: a kept image would rarely be seen twice.
    if (floating) {
        ClipCellPainter::paint(painter, cellRect(cell), look(cell.index, true), pictures_);
    } else {
        cells_.paint(painter, cellRect(cell), look(cell.index, false), pictures_);
    }
}

void PhotoLane::paint(QPainter& painter, const QRectF& dirty) {
    const QRectF lane = laneRect();
    if (!lane.intersects(dirty)) return;
    painter.save();
    painter.setClipRect(lane, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TextStyles::controlBackground(canvas_.palette()));
    painter.drawRoundedRect(lane, kLaneCornerRadius, kLaneCornerRadius);

    // Cells lie in x order (the trimmed one last): find the first that reaches the dirty area.
    const auto& cells = frame_.cells;
    // The trimmed cell is told by its raised z. It breaks the x order that partition_point needs,
    // so the search leaves it out and it is painted after the others, over them.
    const bool trimmedLast = !cells.empty() && cells.back().z > 0;
    const auto ordered = trimmedLast ? cells.end() - 1 : cells.end();
    // Leaving the gutter aside, with cells at 0 to 100, 102 to 202 and 204 to 304 and a dirty area
    // from 150 to 250, the first is skipped, painting starts at the second, and the third still
    // begins inside.
    auto first = std::partition_point(cells.begin(), ordered, [&](const L::CellPlacement& c) {
        return TC::gutter + c.x + c.width < dirty.left();
    });
    for (auto it = first; it != ordered; ++it) {
        if (TC::gutter + it->x > dirty.right()) break;
        paintCell(painter, *it, false);
    }
    if (trimmedLast && cellRect(cells.back()).intersects(dirty)) paintCell(painter, cells.back(), false);

    // Painted over the cells but still cut at the lane's edges.
    if (frame_.slot) {
        LaneDecor::paintDropSlot(painter, QRectF(TC::gutter + frame_.slot->x(), TC::photoTop, frame_.slot->width(), TC::photoHeight),
                                 TextStyles::accent(canvas_.palette()));
    }
    painter.restore();

    if (frame_.floating) {
        // The floating copy leaves the lane's clip for its shadow.
        LaneDecor::paintFloatingShadow(painter, cellRect(*frame_.floating));
        paintCell(painter, *frame_.floating, true);
    }
}

}  // namespace corvinelle::views
