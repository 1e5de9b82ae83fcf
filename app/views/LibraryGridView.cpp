/*
 * Paints the library's cells in a scrolled grid and turns mouse presses into clicks, reorder drags
 * and menu actions. setItems() and viewport resizes lead to relayout(), which rebuilds
 * cellFrames_, the map that painting and hit tests read. During a drag the model holds the dragged
 * path and the pending inserts, while the view holds the offset, its insert index and hitFrames_,
 * the frames frozen at the start; derived() combines them afresh for each caller. Ending a drag
 * settles the model's grid insert before the view's share is cleared. Media kinds and thumbnails
 * arrive later and cause repaints.
 */
#include "app/views/LibraryGridView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

#include <cmath>

#include "app/intake/MediaKind.h"
#include "app/looks/TitleSlide.h"
#include "app/model/AppModel.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Image.h"
#include "app/playback/PlaybackController.h"
#include "app/views/DragSessionEndMonitor.h"
#include "app/views/LibraryItems.h"
#include "app/views/SymbolGlyphs.h"
#include "app/views/ThumbnailRequest.h"

namespace corvinelle::views {

namespace Geometry = LibraryGridGeometry;
namespace Cell = LibraryThumbnailCell;

namespace {

double length(QPointF p) { return std::hypot(p.x(), p.y()); }

}  // namespace

LibraryGridView::LibraryGridView(model::AppModel& model, playback::PlaybackController& playback,
                                 QScrollArea& scrollArea, QWidget* parent)
    : QWidget(parent), model_(model), playback_(playback), scrollArea_(scrollArea) {
    setObjectName(QStringLiteral("libraryGrid"));
    setMouseTracking(false);
    scrollArea_.setWidget(this);
    setAutoFillBackground(false);  // setWidget turns it on: the sidebar's surface shows through
    // relayout() sets the size from the item count, so the scroll area must not stretch the widget
    // itself.
    scrollArea_.setWidgetResizable(false);
    scrollArea_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_.setFrameShape(QFrame::NoFrame);
    // The viewport's width decides the columns, and its resizes are not events of this widget,
    // hence the filter.
    scrollArea_.viewport()->installEventFilter(this);
    scrollArea_.viewport()->setAutoFillBackground(false);

    // Enough for the signals below that change how cells look but not where they stand.
    const auto repaint = [this] { update(); };
    connect(&model_, &model::AppModel::selectedClipIdsChanged, this, repaint);
    connect(&model_, &model::AppModel::videoMutedPathsChanged, this, repaint);
    connect(&model_, &model::AppModel::titleSlideTextChanged, this, repaint);
    connect(&model_, &model::AppModel::titleSlideSettingsChanged, this, repaint);
    connect(&model_, &model::AppModel::draggingLibraryPathChanged, this, &LibraryGridView::dragPathChanged);
    relayout();
}

LibraryGridView::~LibraryGridView() {
    // learnKinds() writes members after its wait, so the token it was spawned with is cancelled
    // before they go.
    lifetime_.cancel();
    if (filteringApp_) qApp->removeEventFilter(this);
}

void LibraryGridView::setItems(std::vector<LibraryItem> items) {
    // The list is replaced before relayout(), which counts the frames from it. dragPathChanged()
    // and askKinds() then work on items and frames that match.
    items_ = std::move(items);
    relayout();
    dragPathChanged();
    askKinds();
    update();
}

void LibraryGridView::relayout() {
    layout_ = Geometry::layout(scrollArea_.viewport()->width());
    const int count = static_cast<int>(items_.size());
    cellFrames_ = Geometry::cellFrames(layout_, count);
    // Rounded up to a whole pixel, so that the last fraction of the content is not cut off.
    resize(scrollArea_.viewport()->width(), static_cast<int>(std::ceil(layout_.contentHeight(count))));
    refreshArrangement();
}

bool LibraryGridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scrollArea_.viewport() && event->type() == QEvent::Resize) {
        relayout();
        // Not consumed, because the viewport's own resize handling must still run.
        return false;
    }
    // While a press runs: Escape ends a drag without a move, and a modal window opening or the
    // window losing the focus ends the gesture while the button may still be down.
    if (watched != scrollArea_.viewport() && pressStart_) {
        // The filter sits on the application during a press, so Escape is seen whichever widget
        // has the focus. It is consumed only when it ends a drag.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            model_.draggingLibraryPath()) {
            cancelDrag();
            return true;
        }
        // The same events of other windows are ignored, and with the button already up there is no
        // gesture left to cut short.
        if ((event->type() == QEvent::WindowDeactivate || event->type() == QEvent::WindowBlocked) &&
            watched == window() && gestureActive_ && (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
            gestureEndedWhileDown();
        }
    }
    return false;
}

// ---- Derived values ----

LibraryGridView::Derived LibraryGridView::derived() const {
    Derived d;
    // The title card counts only in first place; the offset of 1 then keeps drags and drops behind
    // it.
    if (!items_.empty() && looks::TitleSlide::isTitlePath(items_.front().path)) d.titleOffset = 1;
    // Looked up by key on each call, so the source follows its item when the list changes during a
    // drag.
    if (model_.draggingLibraryPath()) d.source = Geometry::sourceIndex(items_, dragKey_);
    d.timelineTargeted = model_.draggingLibraryTimelineInsert.has_value();
    // hitFrames_ is empty at rest, which selects the live frames. This is a pointer to a member,
    // so a Derived must not be kept across a change of either map.
    d.frames = hitFrames_.empty() ? &cellFrames_ : &hitFrames_;
    if (!d.timelineTargeted && model_.draggingLibraryPath() && insert_) {
        // Just before or after the dragged item changes nothing: the marker stands on its place.
        if (d.source && (*insert_ == *d.source || *insert_ == *d.source + 1)) {
            // For a source at 3, the inserts 3 and 4 both give 3, while 5 stays 5.
            d.visualInsert = *d.source;
        } else {
            d.visualInsert = *insert_;
        }
    }
    return d;
}

std::optional<QRectF> LibraryGridView::markerFrame() const {
    const Derived d = derived();
    if (!d.visualInsert || !d.source || !arrangement_ || d.frames->empty()) return std::nullopt;
    const int count = static_cast<int>(items_.size());
    // The marker takes the size of the dragged item's frame, or of the first frame when that one
    // is absent. The map is known not to be empty here.
    const int sizeIndex = std::min(*d.source, std::max(0, count - 1));
    const auto it = d.frames->find(sizeIndex);
    const QSizeF size = it != d.frames->end() ? it->second.size() : d.frames->begin()->second.size();
    return QRectF(arrangement_->slot, size);
}

std::optional<QRectF> LibraryGridView::copyFrame() const {
    const Derived d = derived();
    if (!d.source || d.timelineTargeted || *d.source >= static_cast<int>(items_.size())) return std::nullopt;
    const auto it = d.frames->find(*d.source);
    if (it == d.frames->end()) return std::nullopt;
    // The start frame plus the pointer's offset, so the copy stays under the pointer at the point
    // where it was grabbed.
    return it->second.translated(translation_);
}

void LibraryGridView::refreshArrangement() {
    const Derived d = derived();
    // Cleared first, so a drag that leaves the grid does not keep an outdated arrangement for
    // painting.
    arrangement_.reset();
    if (d.visualInsert && d.source) {
        arrangement_ = LibraryReorderMath::arrangement(*d.frames, static_cast<int>(items_.size()), *d.source,
                                                       *d.visualInsert);
    }
}

void LibraryGridView::dragPathChanged() {
    const auto& path = model_.draggingLibraryPath();
    dragKey_ = path ? std::optional<std::string>(libraryPathKey(*path)) : std::nullopt;
    // No scrolling while a library item is dragged.
    scrollArea_.verticalScrollBar()->setEnabled(!path.has_value());
    refreshArrangement();
    update();
}

// ---- Painting ----

LibraryThumbnailCell::Kind LibraryGridView::kindOf(const LibraryItem& item) const {
    if (looks::TitleSlide::isTitlePath(item.path)) return Cell::Kind::Title;
    // A path not yet classified counts as a photo. Its mute button and video menu entries
    // therefore appear only after learnKinds() has filled the map.
    const auto it = isVideo_.find(item.path);
    return it != isVideo_.end() && it->second ? Cell::Kind::Video : Cell::Kind::Photo;
}

LibraryThumbnailCell::CellState LibraryGridView::cellState(const LibraryItem& item,
                                                           const LibraryThumbnailCell::TitleState& title) {
    Cell::CellState state;
    state.kind = kindOf(item);
    // Points to the caller's object, so the state must not outlive the title passed in.
    state.title = &title;
    if (state.kind == Cell::Kind::Title) return state;
    state.muted = model_.videoMutedPaths().contains(item.key);
    // One request per path is kept across paints. The first paint of a cell creates it, and its
    // signal repaints the grid when the image changes, so painting is what sets off the loading.
    auto& request = thumbnails_[item.path];
    if (!request) {
        request = std::make_unique<ThumbnailRequest>();
        connect(request.get(), &ThumbnailRequest::imageChanged, this, qOverload<>(&QWidget::update));
    }
    request->request(QString::fromStdString(item.path), Cell::thumbnailMaxDimension);
    state.thumbnail = request->image();
    return state;
}

void LibraryGridView::paintCell(QPainter& p, const QRectF& frame, const LibraryItem& item, bool selected,
                                const LibraryThumbnailCell::TitleState& title) {
    Cell::CellState state = cellState(item, title);
    state.selected = selected;
    Cell::paint(p, toWidget(frame), state, palette());
}

const QImage& LibraryGridView::shadowFor(QSizeF size) {
    // One shadow is enough, as a single copy is dragged at a time; moves with an unchanged cell
    // size reuse it.
    if (size == shadowSize_ && !shadow_.isNull()) return shadow_;
    shadowSize_ = size;
    const double dpr = devicePixelRatioF();
    // The radius is taken as two standard deviations and scaled to device pixels, the scale in
    // which the shape is drawn.
    const double sigma = shadowRadius / 2 * dpr;
    QImage shape(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is handed to the blur.
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(255 * shadowOpacity))));
        p.drawRoundedRect(QRectF(0, 0, size.width() * dpr, size.height() * dpr), Cell::cornerRadius * dpr,
                          Cell::cornerRadius * dpr);
    }
    const imaging::Image blurred =
        imaging::gaussianBlur(imaging::Image::fromQImage(shape), sigma);
    // The blur grows the raster evenly on every side.
    shadowMargin_ = (blurred.width() - shape.width()) / 2;
    shadow_ = blurred.toQImage();
    // With the ratio set, the image is drawn at its logical size, which is why paintEvent()
    // divides the margin by the same ratio.
    shadow_.setDevicePixelRatio(dpr);
    return shadow_;
}

void LibraryGridView::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    QPainter p(this);
    const QRectF dirty = QRectF(event->rect());
    const Derived d = derived();
    const Cell::TitleState title{model_.titleSlideText(), model_.titleSlideEffectiveRTL(), model_.titleSlideSettings()};
    const auto& selected = model_.selectedClipIds();
    const auto isSelected = [&](const LibraryItem& item) { return item.clipId && selected.contains(*item.clipId); };
    const int count = static_cast<int>(items_.size());
    // Over the timeline the grid returns to its resting layout, since the item would not land in
    // it.
    const bool gridDrag = model_.draggingLibraryPath() && !d.timelineTargeted;

    if (gridDrag && d.visualInsert && d.source && arrangement_) {
        for (int i = 0; i < count; ++i) {
            if (i == *d.source) continue;  // the copy stands for it
            const auto it = d.frames->find(i);
            if (it == d.frames->end()) continue;
            // The origins are indexed by item: each cell moves to its place around the open slot
            // and keeps its own size.
            const QRectF frame(arrangement_->origins[static_cast<std::size_t>(i)], it->second.size());
            if (toWidget(frame).intersects(dirty)) paintCell(p, frame, items_[i], isSelected(items_[i]), title);
        }
        if (const auto marker = markerFrame(); marker && toWidget(*marker).intersects(dirty)) {
            LibraryDropSlot::paint(p, toWidget(*marker), palette().color(QPalette::Highlight));
        }
    } else {
        // The resting grid: rows in the dirty band only.
        const double pitch = layout_.side + Geometry::spacing;
        // With a side of 72 the pitch is 78, so a dirty band from 160 to 300 covers rows 2 to 3. A
        // long library thus costs no more than the rows being repainted.
        const int firstRow = std::max(0, static_cast<int>(std::floor(dirty.top() / pitch)));
        const int lastRow = static_cast<int>(std::floor(dirty.bottom() / pitch));
        for (int i = firstRow * layout_.columns; i < count && i < (lastRow + 1) * layout_.columns; ++i) {
            const QRectF frame = cellFrames_.at(i);
            if (toWidget(frame).intersects(dirty)) paintCell(p, frame, items_[i], isSelected(items_[i]), title);
        }
    }
    // Drawn last, so the copy lies above the cells and the marker. copyFrame() has a value only
    // when there is a source, which makes *d.source below valid.
    if (const auto copy = copyFrame(); copy && model_.draggingLibraryPath()) {
        const QRectF at = toWidget(*copy);
        const QImage& shadow = shadowFor(at.size());
        const double margin = shadowMargin_ / shadow.devicePixelRatio();
        p.drawImage(at.topLeft() + QPointF(-margin, shadowOffsetY - margin), shadow);
        Cell::CellState state = cellState(items_[*d.source], title);
        state.selected = true;
        Cell::paint(p, at, state, palette());
    }

    // Keep loads for what is on screen only.
    const QRect visible = visibleRegion().boundingRect();
    // Up to 64 requests are left alone. Beyond that, a request dropped here is created again at
    // the cell's next paint. An empty visible region is skipped, as it would drop nearly all of
    // them.
    if (thumbnails_.size() > 64 && !visible.isEmpty()) {
        std::unordered_map<std::string, bool> keep;
        for (int i = 0; i < count; ++i) {
            if (toWidget(cellFrames_.at(i)).intersects(QRectF(visible))) keep[items_[i].path] = true;
        }
        // The dragged copy still needs its image when its place in the grid is out of sight.
        if (d.source) keep[items_[*d.source].path] = true;
        std::erase_if(thumbnails_, [&](const auto& entry) { return !keep.contains(entry.first); });
    }
}

// ---- Media kinds ----

void LibraryGridView::askKinds() {
    // One lookup runs at a time. Each one stores a kind for every path it was given, so the
    // repeated calls from learnKinds() end once no path is unknown.
    if (askingKinds_) return;
    std::vector<std::string> unknown;
    for (const auto& item : items_) {
        if (!looks::TitleSlide::isTitlePath(item.path) && !isVideo_.contains(item.path)) unknown.push_back(item.path);
    }
    if (unknown.empty()) return;
    askingKinds_ = true;
    async::spawn(learnKinds(std::move(unknown)), lifetime_);
}

async::Task<void> LibraryGridView::learnKinds(std::vector<std::string> paths) {
    // The extension decides most paths; the rest are probed, which may block on the file.
    auto ask = [paths] {
        std::vector<bool> kinds;
        kinds.reserve(paths.size());
        for (const auto& path : paths) kinds.push_back(intake::MediaKind::isVideo(path));
        return kinds;
    };
    // The probing touches no members: it works on its own copy of the paths, and the results are
    // matched to the paths by position afterwards.
    const std::vector<bool> kinds = co_await async::runDetached(ask);
    for (std::size_t i = 0; i < paths.size(); ++i) isVideo_[paths[i]] = kinds[i];
    askingKinds_ = false;
    update();
    askKinds();  // items that arrived meanwhile
}

// ---- The gesture ----

void LibraryGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Whether this press is a click or a drag is decided by the later moves and the release.
    pressStart_ = toGrid(event->position());
    gestureActive_ = false;
    // The filter may still be installed from an earlier press, because Escape and a lost window
    // clear the press without removing it.
    if (!filteringApp_) {
        qApp->installEventFilter(this);
        filteringApp_ = true;
    }
    event->accept();
}

void LibraryGridView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressStart_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPointF translation = toGrid(event->position()) - *pressStart_;
    // The threshold applies to the start alone; an active gesture is followed even when it comes
    // back near the press.
    if (!gestureActive_ && length(translation) < dragStartDistance) return;
    gestureActive_ = true;
    gestureChanged(translation);
}

void LibraryGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressStart_) return;
    const QPointF at = toGrid(event->position());
    if (gestureActive_) {
        gestureEnded(at - *pressStart_, event->modifiers());
    } else {
        click(*pressStart_, event->modifiers());
    }
    // Cleared only after the calls above, since gestureEnded() still reads it.
    pressStart_.reset();
    gestureActive_ = false;
    if (filteringApp_) {
        qApp->removeEventFilter(this);
        filteringApp_ = false;
    }
}

void LibraryGridView::gestureChanged(QPointF translation) {
    const int count = static_cast<int>(items_.size());
    const QPointF finger = *pressStart_ + translation;
    const FrameMap& live = cellFrames_;
    // The model's path marks the drag as begun. Until a draggable item is found, moves have no
    // effect, so a press on the title card drags nothing.
    if (!model_.draggingLibraryPath()) {
        if (!model_.allowsDragReorder()) return;
        const int titleOffset = derived().titleOffset;
        // Checked again on every move of the same press, from where it started.
        const auto i = Geometry::cellIndex(*pressStart_, live);
        if (!i || *i < titleOffset || *i >= count || looks::TitleSlide::isTitlePath(items_[*i].path)) return;
        // Frames and insert are set before the model's path, because the change signal runs
        // dragPathChanged(), whose arrangement is built from both.
        hitFrames_ = Geometry::framesSnapshot(live, count);
        insert_ = *i;
        model_.setDraggingLibraryPath(items_[*i].path);  // dragPathChanged() follows
        if (const auto& clip = items_[*i].clipId) {
            model_.selectClip(*clip, model::SelectionClickMode::replace);
            playback_.setInspectClipId(*clip);
        }
        // A release or Escape anywhere ends the drag, even when this gesture does not see it.
        DragSessionEndMonitor::arm();
        // Set directly instead of through moveCopy(), as the whole grid is repainted here anyway.
        translation_ = translation;
        updateInsert(finger, hitFrames_);
        update();
        return;
    }
    moveCopy(translation);
    // The model's path can be set while no frames are frozen: gestureEndedWhileDown() clears them
    // without ending the model's drag.
    if (hitFrames_.empty()) hitFrames_ = live;
    // Fewer frames than items means that the list has grown during the drag. The live frames then
    // win wherever both maps have an index.
    if (static_cast<int>(hitFrames_.size()) < count) hitFrames_ = Geometry::mergedFrames({&hitFrames_, &live});
    if (model_.draggingLibraryTimelineInsert) {
        // Over the timeline's photo lane: the strip shows where it lands.
        setInsert(std::nullopt);
        model_.draggingLibraryGridInsert.reset();
        update();
        return;
    }
    updateInsert(finger, hitFrames_);
}

void LibraryGridView::updateInsert(QPointF finger, const FrameMap& frozen) {
    const int count = static_cast<int>(items_.size());
    // insert_ drives the painting and the model's value drives the commit, so the two are set or
    // cleared together.
    if (Geometry::gridContains(finger, frozen, count)) {
        const int n = LibraryReorderMath::insertIndex(finger, frozen, count, derived().titleOffset);
        setInsert(n);
        model_.draggingLibraryGridInsert = n;
    } else {
        setInsert(std::nullopt);
        model_.draggingLibraryGridInsert.reset();
    }
}

void LibraryGridView::setInsert(std::optional<int> insert) {
    // Moves within the same insert position stop here, so the arrangement is recomputed only when
    // the slot moves.
    if (insert == insert_) return;
    insert_ = insert;
    refreshArrangement();
    update();
}

void LibraryGridView::moveCopy(QPointF translation) {
    if (translation == translation_) return;
    // copyFrame() reads translation_, so it must be asked once before the change and once after
    // it.
    const auto before = copyFrame();
    translation_ = translation;
    const auto after = copyFrame();
    // The copy and its shadow, old place and new.
    const double margin = shadowRadius * 2 + shadowOffsetY + 2;
    for (const auto& frame : {before, after}) {
        if (frame) update(toWidget(*frame).adjusted(-margin, -margin, margin, margin).toAlignedRect());
    }
}

void LibraryGridView::gestureEnded(QPointF translation, Qt::KeyboardModifiers modifiers) {
    DragSessionEndMonitor::disarm();
    // Measured from press to release, so a drag led back to its start also ends as a click.
    if (length(translation) < clickDistance) {
        // Barely moved: a click, and nothing moves.
        model_.draggingLibraryGridInsert.reset();
        model_.draggingLibraryTimelineInsert.reset();
        const FrameMap& frames = hitFrames_.empty() ? cellFrames_ : hitFrames_;
        // The same nearest-cell lookup as at the start of the drag, so a press in a gap resolves
        // the same way.
        const auto i = Geometry::cellIndex(*pressStart_, frames);
        if (i && *i < static_cast<int>(items_.size()) && items_[*i].clipId) {
            playback_.seekToClip(*items_[*i].clipId, model::SelectionClickMode::fromEventModifiers(modifiers));
        }
    } else if (insert_) {
        model_.draggingLibraryGridInsert = *insert_;
    } else {
        // Only the grid's insert is cleared; one over the timeline stays in the model for the
        // commit.
        model_.draggingLibraryGridInsert.reset();
    }
    model_.commitLibraryDragIfNeeded();
    clearLibraryDragState();
}

// Unlike gestureEnded(), this leaves DragSessionEndMonitor armed and the model's path set, and
// ends only the view's share of the drag.
void LibraryGridView::gestureEndedWhileDown() {
    // The commit follows the release, by the drag-end notification.
    if (insert_) model_.draggingLibraryGridInsert = *insert_;
    else model_.draggingLibraryGridInsert.reset();
    clearLibraryDragState();
    gestureActive_ = false;
    pressStart_.reset();
}

void LibraryGridView::cancelDrag() {
    DragSessionEndMonitor::disarm();
    model_.draggingLibraryGridInsert.reset();
    model_.draggingLibraryTimelineInsert.reset();
    model_.commitLibraryDragIfNeeded();  // no pending insert: the drag ends where it began
    clearLibraryDragState();
    gestureActive_ = false;
    // The button is still down. Without a press start its release is ignored instead of being
    // taken for a click.
    pressStart_.reset();
}

void LibraryGridView::clearLibraryDragState() {
    insert_.reset();
    translation_ = QPointF();
    // Emptying the map switches derived() back to the live frames, so it comes before the
    // arrangement is refreshed.
    hitFrames_.clear();
    refreshArrangement();
    update();
}

void LibraryGridView::click(QPointF gridPoint, Qt::KeyboardModifiers modifiers) {
    if (model_.draggingLibraryPath()) return;
    const auto i = cellAt(gridPoint);
    if (!i) return;
    const LibraryItem& item = items_[*i];
    // Tested before the clip, so the button works for a video without one, and a hit on it does
    // not also seek.
    if (kindOf(item) == Cell::Kind::Video && Cell::muteButtonRect(cellFrames_.at(*i)).contains(gridPoint)) {
        model_.toggleVideoMute(item.path);
        return;
    }
    if (!item.clipId) return;
    playback_.seekToClip(*item.clipId, model::SelectionClickMode::fromEventModifiers(modifiers));
}

// Gaps and margins belong to no cell here, unlike in Geometry::cellIndex(), which falls back to
// the nearest one. Clicks, menus and tooltips need a real hit.
std::optional<int> LibraryGridView::cellAt(QPointF gridPoint) const {
    for (const auto& [index, frame] : cellFrames_) {
        if (index < static_cast<int>(items_.size()) && LibraryReorderMath::cgContains(frame, gridPoint)) return index;
    }
    return std::nullopt;
}

// ---- Menus, tooltips, wheel ----

std::vector<LibraryCellMenuEntry> LibraryGridView::menuEntries(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return {};
    const LibraryItem& item = items_[static_cast<std::size_t>(index)];
    LibraryCellMenuState state;
    state.dragging = model_.draggingLibraryPath().has_value();
    state.isVideo = kindOf(item) == Cell::Kind::Video;
    if (state.isVideo) {
        state.hasTrim = model_.videoHasTrim(item.path);
        state.muted = model_.videoMutedPaths().contains(item.key);
    }
    return libraryCellMenu(item, state);
}

void LibraryGridView::runMenuEntry(int index, LibraryCellMenuEntry::Action action) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    // A copy, because a reference would dangle if one of the model calls below led to setItems().
    const LibraryItem item = items_[static_cast<std::size_t>(index)];
    switch (action) {
        case LibraryCellMenuEntry::Action::ResetLength:
            model_.resetVideoLength(item.path, true);
            // Follows the reset, so that playback takes up the changed length.
            playback_.syncDuration(true);
            break;
        case LibraryCellMenuEntry::Action::ToggleMute:
            model_.toggleVideoMute(item.path);
            break;
        case LibraryCellMenuEntry::Action::Remove: {
            const auto& selected = model_.selectedClipIds();
            // A clip of a larger selection takes the whole selection with it.
            if (selected.size() > 1 && item.clipId && selected.contains(*item.clipId)) {
                model_.removeSelection();
            } else {
                // Also taken for a cell outside the selection: with three others selected, only
                // this one goes.
                async::spawn(model_.removeMedia(item.path), lifetime_);
            }
            break;
        }
    }
}

void LibraryGridView::contextMenuEvent(QContextMenuEvent* event) {
    const auto i = cellAt(toGrid(event->pos()));
    if (!i) return;
    const auto entries = menuEntries(*i);
    if (entries.empty()) return;
    QMenu menu(this);
    for (const auto& entry : entries) {
        QAction* action = menu.addAction(entry.title);
        action->setEnabled(entry.enabled);
        if (entry.destructive) action->setIcon(destructiveMenuIcon(devicePixelRatioF()));
        // exec() runs its own event loop, during which the list may change, so runMenuEntry()
        // checks the captured index again.
        connect(action, &QAction::triggered, this, [this, index = *i, what = entry.action] { runMenuEntry(index, what); });
    }
    menu.exec(event->globalPos());
}

void LibraryGridView::wheelEvent(QWheelEvent* event) {
    if (model_.draggingLibraryPath()) {
        // An accepted wheel event goes no further; passed on, it would reach the scroll area.
        event->accept();  // no scrolling while dragging
        return;
    }
    QWidget::wheelEvent(event);
}

bool LibraryGridView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF at = toGrid(help->pos());
        const auto i = cellAt(at);
        if (!i || model_.draggingLibraryPath()) {
            // Takes away a tip still showing from another cell.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const LibraryItem& item = items_[*i];
        QString text = Cell::cellTooltip(item.path);
        // Over a video's mute button, the button's tip replaces the one for the cell.
        if (kindOf(item) == Cell::Kind::Video && Cell::muteButtonRect(cellFrames_.at(*i)).contains(at)) {
            text = Cell::muteTooltip(model_.videoMutedPaths().contains(item.key));
        }
        QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

}  // namespace corvinelle::views
