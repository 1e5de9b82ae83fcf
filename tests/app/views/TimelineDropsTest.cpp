/*
 * Drives the timeline strip with mouse and drag events and checks where a dragged photo would land
 * and what the model holds afterwards. There are two roads in. A library drag is plain mouse
 * movement: setting the model's dragging path arms the hover tracking, the pointer opens a slot,
 * and a commit on the model uses that slot. A system drag is an enter, moves, then a drop or leave
 * sent to the window. Both meet in the canvas state and the model. Imports and reorders finish
 * later, so the tests wait for an idle model before they go on.
 */
#include "app/views/timeline/TimelineDropTarget.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/intake/ImageCache.h"
#include "app/intake/TimelineMediaDrag.h"
#include "app/looks/TitleSlide.h"
#include "app/model/AppModel.h"
#include "app/platform/async/RunDetached.h"
#include "app/views/timeline/ClipReorder.h"
#include "app/views/timeline/LibraryHoverTracking.h"
#include "app/views/timeline/PhotoLane.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TimelineStrip.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/ViewTesting.h"
#include "tests/app/views/LaneFixtures.h"
#include "tests/app/views/SilentPlayback.h"

namespace corvinelle::views {
namespace {

namespace fs = std::filesystem;
namespace TC = TimelineConstants;
using testsupport::waitUntil;

// Generated JPEGs in a folder of their own.
struct Photos {
    // The folder and its files are deleted with this object, so it has to outlive the imports that
    // read from it.
    QTemporaryDir dir;
    std::vector<std::string> paths;
    // The seeds lie 7919 apart, so the photos differ in content: Photos(3, 29) uses 29, 7948 and
    // 15867. A count of 0 writes nothing and just provides a folder for later add() calls.
    Photos(int count, unsigned seed) {
        for (int i = 0; i < count; ++i) paths.push_back(add("photo-" + std::to_string(i) + ".jpg", seed + 7919u * unsigned(i)));
    }
    // Returns the path without appending it to paths; the caller does that, as the constructor
    // does. A name used twice would have the same path.
    std::string add(const std::string& name, unsigned seed) {
        const fs::path path = fs::path(dir.path().toStdString()) / name;
        testsupport::writeNoisePhoto(path, seed);
        return path.string();
    }
};

// Imports the photos into the model through the engine.
void importInto(model::AppModel& model, const std::vector<std::string>& paths, bool title = false) {
    // The title setting is fixed before the import starts, so the import already runs under it.
    model.setTitleSlideEnabled(title);
    model::PathList files(paths.begin(), paths.end());
    // Blocks until the import task has ended, so callers can read the clip order straight away.
    testsupport::runToEnd(model.ingestMediaFiles(files));
}

// The title slide, then `count` photos of equal spans, as the engine would hand them over.
bridge::TimelineDTO titledTimeline(int count, double total) {
    bridge::TimelineDTO timeline = testing::photoTimeline(count, total);
    // The title takes one share as well: 3 photos over 40 s give 40 / 4 = 10 s for each of the
    // four clips.
    const double each = total / (count + 1);
    for (auto& clip : timeline.clips) clip.duration_secs = each;
    timeline.clips.insert(timeline.clips.begin(), bridge::ClipDTO{.id = std::string(looks::TitleSlide::clipId),
                                                                  .asset_path = std::string(looks::TitleSlide::assetPath),
                                                                  .duration_secs = each});
    return timeline;
}

// Takes the press, and with it the mouse grab, as the library grid does for its item drag.
class GrabStandIn : public QWidget {
public:
    using QWidget::QWidget;
    // Lets a test prove that moves still arrive here while the pointer is over the strip.
    int moves = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        ++moves;
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
};

// The defaults describe a refusal.
struct Answer {
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// One window: the stand-in for the library on the left and the strip, 346 px wide, beside it
// at the same height (zoom 1: three equal photos get cells of 100 px).
struct DropWindow {
    // Held by reference, so the model must be declared before this window and outlive it.
    model::AppModel& model;
    // Declared before the window because members are destroyed in reverse order: the window
    // deletes the strip, its child, while the controller the strip was given still exists.
    std::unique_ptr<playback::PlaybackController> playback = silentPlayback();
    QWidget window;
    GrabStandIn* library = new GrabStandIn(&window);
    TimelineStrip* strip = nullptr;
    bool dragging = false;

    explicit DropWindow(model::AppModel& m) : model(m) {
        playback->attach(model.transport());
        strip = new TimelineStrip(model, *playback, &window);
        library->setGeometry(0, 0, 150, 260);
        strip->setGeometry(150, 0, 346, 260);
        window.resize(496, 260);
        window.show();
        // The native window must exist and be exposed before events are sent to its handle.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~DropWindow() {
        // A drag left open by a test is ended first, so that no drag state is still held when the
        // window is destroyed.
        if (dragging) leave();
        // What the model and the controller started on the pool ends before the application.
        EXPECT_TRUE(waitUntil([] { return async::jobPool().activeThreadCount() == 0; }, 30000));
        intake::ImageCache::shared().waitForIdle();
    }

    TimelineCanvas& canvas() const { return *strip->canvas(); }
    TimelineState& state() const { return canvas().state(); }
    PhotoLane& lane() const { return canvas().photoLane(); }
    QWindow* handle() { return window.windowHandle(); }
    // A point at the lane's mid height, `laneX` from its leading edge, in the window.
    QPoint laneAt(double laneX) const {
        // Measured from the canvas, not from the visible part of it. Once the strip is scrolled,
        // the result can lie outside the strip, even over the library.
        return canvas().mapTo(&window, QPointF(TC::gutter + laneX, TC::photoTop + TC::photoHeight / 2)).toPoint();
    }
    // Still on the canvas but above the lane, which makes it the place to test positions that have
    // no slot.
    QPoint rulerAt(double laneX) const {
        return canvas().mapTo(&window, QPointF(TC::gutter + laneX, TC::rulerTop + TC::rulerHeight / 2)).toPoint();
    }
    QPoint libraryPoint() const { return library->geometry().center(); }
    QPoint emptyRowPoint() const { return strip->emptyRow()->mapTo(&window, strip->emptyRow()->rect().center()); }

    // The library road: mouse events through the window while the stand-in holds the grab.
    void press() { QTest::mousePress(handle(), Qt::LeftButton, {}, libraryPoint()); }
    void pointTo(QPoint at) {
        QTest::mouseMove(handle(), at);
        QCoreApplication::processEvents();  // the queued evaluation
    }
    void release(QPoint at) { QTest::mouseRelease(handle(), Qt::LeftButton, {}, at); }
    // The slot as the model sees it, empty while none is open. It should agree with
    // dropInsertIndex in the canvas state during a library hover.
    std::optional<std::int64_t> pending() const { return model.draggingLibraryTimelineInsert; }

    // System drags, delivered to the window as the window system does: an enter, then a move.
    Answer dragTo(const QMimeData& data, QPoint at) {
        // One enter per drag: later calls send just a move until drop() or leave() resets the
        // flag. Without the flag, each step would look like a new drag to the target.
        if (!dragging) {
            QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(handle(), &enter);
            dragging = true;
        }
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(handle(), &move);
        // The answer is the one to the move, not to the enter, so a target that takes the enter
        // can still refuse this position.
        return {move.isAccepted(), move.dropAction()};
    }
    // Sends no move of its own. Qt passes a drop to the widget that took the drag before it, so
    // dragTo() has to come first, and the drop point may differ from the last move.
    Answer drop(const QMimeData& data, QPoint at) {
        QDropEvent e(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(handle(), &e);
        dragging = false;
        return {e.isAccepted(), e.dropAction()};
    }
    void leave() {
        QDragLeaveEvent e;
        QCoreApplication::sendEvent(handle(), &e);
        dragging = false;
    }
    bool idle() const { return !model.isBusy(); }
};

QUrl fileUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

// The events carry just a pointer to the data, so the caller keeps the result alive until the drop
// or leave has been delivered.
std::unique_ptr<QMimeData> libraryDrag(const std::string& path) {
    return std::unique_ptr<QMimeData>(intake::TimelineMediaDrag::makeMimeData(QString::fromStdString(path)));
}

// Our own payload that also lists files, as a drag could when a desktop adds its own formats.
class LibraryDragWithFiles : public intake::TimelineMediaDrag::MediaPathMimeData {
public:
    LibraryDragWithFiles(const std::string& path, QByteArray uris)
        : MediaPathMimeData(QByteArray::fromStdString(path)), uris_(std::move(uris)) {}
    // The three overrides have to agree: a type listed here must also be confirmed by hasFormat()
    // and delivered by retrieveData(), or QMimeData's readers would see the drag without its
    // files.
    QStringList formats() const override { return MediaPathMimeData::formats() << QStringLiteral("text/uri-list"); }
    bool hasFormat(const QString& type) const override {
        return type == QLatin1String("text/uri-list") || MediaPathMimeData::hasFormat(type);
    }

protected:
    QVariant retrieveData(const QString& type, QMetaType meta) const override {
        return type == QLatin1String("text/uri-list") ? QVariant(uris_) : MediaPathMimeData::retrieveData(type, meta);
    }

private:
    QByteArray uris_;
};

// Leaves the title out, so index 0 is the first photo with or without a title. Without a timeline
// the result is empty.
std::vector<std::string> clipOrder(const model::AppModel& model) {
    std::vector<std::string> paths;
    if (model.timeline())
        for (const auto& clip : model.timeline()->clips)
            if (!looks::TitleSlide::isTitleClip(clip)) paths.push_back(clip.asset_path);
    return paths;
}

// Entries of mediaOrder() are compared in this normalized form, while clip paths are compared as
// they are.
std::string form(const std::string& path) { return model::AppModel::normalizedPath(path); }

// Each case gets a fresh model and window. Cells are 100 px with a small gap, so the second one
// has its centre just past 150: 140 gives slot 1 and 165 gives slot 2. With a title four cells
// share the same width, which puts the first photo's centre between 80 and 130.
TEST(TimelineLibraryHover, SlotFollowsThePointerOverTheLaneAndClosesOffIt) {
    Photos photos(1, 3);
    const struct {
        bool title;
        double laneX;
        std::size_t slot;
    } cases[] = {
        {false, 140, 1},  // the second cell, left of its centre
        {false, 165, 2},  // right of it
        {false, 5, 0},
        {true, 10, 1},  // over the title: never before it
        {true, 80, 1},  // the first photo, left of its centre
        {true, 130, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.title << " " << c.laneX);
        model::AppModel model;
        model.setTimeline(c.title ? titledTimeline(3, 40) : testing::photoTimeline(3, 30));
        DropWindow w(model);
        ASSERT_TRUE(waitUntil([&] { return w.canvas().isVisible(); }));
        if (!c.title) ASSERT_EQ(w.lane().laneWidths(), (std::vector<double>{100, 100, 100}));

        w.press();
        model.setDraggingLibraryPath(photos.paths[0]);
        // The widths freeze when the drag begins, before the pointer has reached the lane.
        EXPECT_TRUE(w.state().frozenPhotoWidths);
        w.pointTo(w.laneAt(c.laneX));
        EXPECT_GT(w.library->moves, 0);  // the grab kept the moves
        EXPECT_TRUE(w.state().isLibraryDropHovering);
        EXPECT_EQ(w.state().dropInsertIndex, c.slot);
        EXPECT_EQ(w.pending(), std::int64_t(c.slot));
        EXPECT_TRUE(w.lane().frame().slot);

        // Leaving the lane closes the slot and clears the model's copy, though the button is still
        // down and the drag goes on.
        w.pointTo(w.libraryPoint());
        EXPECT_FALSE(w.state().isLibraryDropHovering);
        EXPECT_FALSE(w.state().dropInsertIndex);
        EXPECT_FALSE(w.pending());
        EXPECT_FALSE(w.lane().frame().slot);
        w.release(w.libraryPoint());
        // Ends the drag without a commit. The tracking is reached through static functions, so if
        // it stayed armed the next case would start with it.
        model.setDraggingLibraryPath(std::nullopt);
        EXPECT_FALSE(LibraryHoverTracking::isArmed());
        EXPECT_FALSE(w.state().frozenPhotoWidths);
    }
}

TEST(TimelineLibraryHover, AZoomedLaneCountsOnlyWhatTheStripShows) {
    Photos photos(1, 5);
    model::AppModel model;
    model.setTimeline(testing::photoTimeline(3, 30));
    DropWindow w(model);
    model.setTimelineZoom(4);
    QScrollBar* bar = w.strip->scrollArea()->horizontalScrollBar();
    // The scroll range grows only after the zoom has been laid out; setting the value earlier
    // would be clamped to 0.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum() / 2);
    // The strip starts at x = 150, so the canvas must be scrolled by more than 150 px for this to
    // hold. Otherwise the check over the library below would prove nothing.
    ASSERT_LT(w.canvas().mapTo(&w.window, QPoint(0, 0)).x(), 0);  // the lane reaches over the library

    w.press();
    model.setDraggingLibraryPath(photos.paths[0]);
    // Inside the strip the slot counts from the lane's first cell, far left of the view.
    const QPoint inside = w.strip->scrollArea()->viewport()->mapTo(&w.window, QPoint(120, 0));
    // The x comes from the view and the y from the lane, since the lane's own start is scrolled
    // out of sight.
    const QPoint at(inside.x(), w.laneAt(0).y());
    w.pointTo(at);
    // The reverse of laneAt(): from the window back to the canvas, then without the gutter.
    const double laneX = w.canvas().mapFrom(&w.window, QPointF(at)).x() - TC::gutter;
    EXPECT_EQ(w.pending(), std::int64_t(ClipReorder::insertIndexAtX(laneX, w.lane().laneWidths(), TC::clipGap, 0)));
    EXPECT_TRUE(w.state().isLibraryDropHovering);

    // Left of the view, over the library, at the lane's height: nothing.
    w.pointTo(QPoint(w.libraryPoint().x(), w.laneAt(0).y()));
    // The canvas does extend under this point, so only clipping to the viewport keeps the hover
    // closed.
    EXPECT_FALSE(w.state().isLibraryDropHovering);
    EXPECT_FALSE(w.pending());
    w.release(w.libraryPoint());
    model.setDraggingLibraryPath(std::nullopt);
}

TEST(TimelineLibraryHover, TheReportedFrameFollowsMovesScrollsAndResizes) {
    model::AppModel model;
    model.setTimeline(testing::photoTimeline(3, 30));
    DropWindow w(model);
    // A reference to the shared geometry, so each check below reads the current values without
    // fetching them again.
    const auto& g = LibraryHoverTracking::geometry();
    const auto viewportInWindow = [&] {
        QWidget* viewport = w.strip->scrollArea()->viewport();
        return QRectF(viewport->mapTo(&w.window, QPoint(0, 0)), QSizeF(viewport->size()));
    };
    EXPECT_EQ(g.window, &w.window);
    // At zoom 1 the whole lane is visible: three cells of 100 px in 304 px, which leaves 4 px for
    // the two gaps.
    EXPECT_EQ(g.windowFrame, QRectF(w.laneAt(0).x(), w.laneAt(0).y() - TC::photoHeight / 2, 304, TC::photoHeight));
    EXPECT_EQ(g.widths, (std::vector<double>{100, 100, 100}));

    // The strip moved by its parent: the canvas itself did not move.
    w.strip->move(170, 10);
    EXPECT_EQ(g.windowFrame.topLeft(), QPointF(w.laneAt(0).x(), w.laneAt(0).y() - TC::photoHeight / 2));
    w.window.resize(640, 280);
    w.strip->resize(446, 260);
    // The strip is 100 px wider, and the three cells share the gain.
    ASSERT_TRUE(waitUntil([&] { return g.widths.size() == 3 && g.widths[0] > 100; }));
    EXPECT_EQ(g.windowFrame.right(), viewportInWindow().right() - TC::gutter);

    model.setTimelineZoom(3);
    QScrollBar* bar = w.strip->scrollArea()->horizontalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(200);
    // The leading edge is reported unclipped, here far left of the view, while the frame is cut to
    // the viewport. Slots are counted from the former and hovering is decided by the latter.
    EXPECT_EQ(g.laneLeadingX, w.laneAt(0).x());
    EXPECT_EQ(g.windowFrame.left(), viewportInWindow().left());
    EXPECT_EQ(g.windowFrame.right(), viewportInWindow().right());

    // Without clips the lane is gone: nothing can hover over it.
    model.setTimeline(bridge::TimelineDTO{});
    ASSERT_TRUE(waitUntil([&] { return w.strip->emptyRow()->isVisible(); }));
    // An empty frame contains no point, so a hover cannot open on a lane that is gone.
    EXPECT_TRUE(g.windowFrame.isEmpty());
}

// A real project of four photos; the timeline shows the first three (set by hand), so the
// fourth is in the library but not in the timeline.
struct ImportedProject {
    // Declared before the model, so the files are still there while the model is destroyed.
    Photos photos{4, 17};
    model::AppModel model;
    std::vector<std::string> order;
    ImportedProject() {
        importInto(model, photos.paths);
        // The order the import produced, which tests use as the starting point instead of assuming
        // that of photos.paths.
        order = clipOrder(model);
    }
};

TEST(TimelineLibraryHover, ACommitAfterAHoverAtSlotOnePutsTheNewPhotoSecond) {
    ImportedProject p;
    ASSERT_EQ(p.order.size(), 4u);
    bridge::TimelineDTO shown = *p.model.timeline();
    const std::string added = shown.clips.back().asset_path;
    // Shortens just the copy shown in the timeline; the photo stays among the model's media.
    shown.clips.pop_back();
    p.model.setTimeline(shown);
    DropWindow w(p.model);
    ASSERT_TRUE(waitUntil([&] { return w.canvas().isVisible(); }));

    w.press();
    p.model.setDraggingLibraryPath(added);
    // Half the first cell plus 4 px is past its centre, so the slot is 1 and not 0.
    w.pointTo(w.laneAt(w.lane().laneWidths()[0] * 0.5 + 4));  // right of the first cell's centre
    ASSERT_EQ(w.pending(), 1);
    // Committed while the slot is still open, because the commit takes its position from it. The
    // media order changes at once; the timeline follows when the rebuild ends.
    p.model.commitLibraryDragIfNeeded();
    ASSERT_GE(p.model.mediaOrder().size(), 2u);
    EXPECT_EQ(p.model.mediaOrder()[1], form(added));
    // Idle alone is not enough, so the fourth clip is awaited too.
    ASSERT_TRUE(waitUntil([&] { return w.idle() && clipOrder(p.model).size() == 4; }, 20000));
    EXPECT_EQ(clipOrder(p.model)[1], added);
    w.release(w.libraryPoint());
}

TEST(TimelineLibraryHover, AnItemAlreadyInTheTimelineMovesItsClip) {
    ImportedProject p;
    DropWindow w(p.model);
    ASSERT_TRUE(waitUntil([&] { return w.canvas().isVisible(); }));
    const std::string last = p.order.back();
    const std::size_t source = p.order.size() - 1;

    w.press();
    p.model.setDraggingLibraryPath(last);
    // A copy taken before the hover, so the slot's width can later be compared with the cell's
    // former width.
    const std::vector<double> widths = w.lane().laneWidths();
    w.pointTo(w.laneAt(widths[0] * 0.5 + 4));
    ASSERT_EQ(w.pending(), 1);
    // Its cell is out of the row and the slot takes its width.
    const auto& frame = w.lane().frame();
    // Cells keep the index of their clip, so the dragged one is found by index and not by its
    // place in the row.
    EXPECT_TRUE(std::none_of(frame.cells.begin(), frame.cells.end(), [&](const auto& c) { return c.index == source; }));
    ASSERT_TRUE(frame.slot);
    EXPECT_DOUBLE_EQ(frame.slot->width(), widths[source]);

    // The grid's release commits; the move keeps the count and the length, so the strip stays.
    p.model.commitLibraryDragIfNeeded();
    // Checked without waiting: moving an existing clip shows in the timeline at once. The same
    // check after the idle wait shows that the background work keeps the order.
    EXPECT_EQ(clipOrder(p.model)[1], last);
    // The commit itself closes the slot, thaws the widths and disarms the tracking, before the
    // button is released.
    EXPECT_FALSE(w.lane().frame().slot);
    EXPECT_FALSE(w.state().frozenPhotoWidths);
    EXPECT_FALSE(w.state().isLibraryDropHovering);
    EXPECT_FALSE(LibraryHoverTracking::isArmed());
    w.release(w.libraryPoint());
    ASSERT_TRUE(waitUntil([&] { return w.idle(); }, 20000));
    EXPECT_EQ(clipOrder(p.model)[1], last);
}

TEST(TimelineDrops, FilesAreProposedAsACopyCloseALibrarySlotAndImport) {
    ImportedProject p;
    // Starts as an empty folder so that the files get names unlike the project's photo-N.jpg; the
    // import is later recognized by file name.
    Photos dropped(0, 0);
    for (unsigned k : {0u, 1u}) dropped.paths.push_back(dropped.add("dropped-" + std::to_string(k) + ".jpg", 91 + k));
    DropWindow w(p.model);
    ASSERT_TRUE(waitUntil([&] { return w.canvas().isVisible(); }));
    // Opens a slot as an unfinished library hover would, to show that a file drag closes it.
    w.strip->applyLibraryHover(true, 2);
    ASSERT_TRUE(w.lane().frame().slot);

    QMimeData files;
    files.setUrls({fileUrl(dropped.paths[0]), fileUrl(dropped.paths[1])});
    const Answer over = w.dragTo(files, w.laneAt(150));
    EXPECT_TRUE(over.accepted);
    // The drag offers both copy and move; files must be answered with copy.
    EXPECT_EQ(over.action, Qt::CopyAction);
    EXPECT_FALSE(w.state().isLibraryDropHovering);
    EXPECT_FALSE(w.state().dropInsertIndex);
    EXPECT_FALSE(w.lane().frame().slot);

    const Answer dropped2 = w.drop(files, w.laneAt(150));
    EXPECT_TRUE(dropped2.accepted);
    EXPECT_EQ(dropped2.action, Qt::CopyAction);
    // Four project photos and two dropped ones.
    ASSERT_TRUE(waitUntil([&] { return w.idle() && clipOrder(p.model).size() == 6; }, 20000));
    const auto order = clipOrder(p.model);
    // Files of a temporary folder come in as copies, under their own names.
    for (const auto& path : dropped.paths) {
        const auto name = fs::path(path).filename();
        EXPECT_TRUE(std::any_of(order.begin(), order.end(), [&](const std::string& c) { return fs::path(c).filename() == name; }))
            << path;
    }
}

TEST(TimelineDrops, OurLibraryDragLandsAtItsSlotElseAfterTheTitle) {
    Photos photos(3, 29);
    model::AppModel model;
    importInto(model, photos.paths, true);
    const std::vector<std::string> order = clipOrder(model);
    ASSERT_EQ(order.size(), 3u);
    DropWindow w(model);
    ASSERT_TRUE(waitUntil([&] { return w.canvas().isVisible() && w.lane().titleOffset() == 1; }));

    // Over the lane: a move with a slot; off it (still on the canvas) the slot closes.
    auto own = libraryDrag(order[2]);
    const Answer over = w.dragTo(*own, w.laneAt(5));
    EXPECT_TRUE(over.accepted);
    EXPECT_EQ(over.action, Qt::MoveAction);
    // The point is over the title, which stays first, so the slot is 1.
    EXPECT_EQ(w.state().dropInsertIndex, 1u);
    EXPECT_TRUE(w.state().isLibraryDropHovering);
    EXPECT_FALSE(w.dragTo(*own, w.rulerAt(5)).accepted);
    EXPECT_FALSE(w.state().dropInsertIndex);
    EXPECT_FALSE(w.state().isLibraryDropHovering);
    // Ends this drag, so that the next dragTo() sends a fresh enter.
    w.leave();

    // Taken where it entered, over the ruler, with no slot opened: it lands after the title.
    w.dragTo(*own, w.rulerAt(250));
    EXPECT_FALSE(w.state().dropInsertIndex);
    // No move over the lane comes before this drop, so there is no slot to use although the drop
    // point is on the lane. Slot 1, after the title, is index 0 in clipOrder().
    const Answer landed = w.drop(*own, w.laneAt(250));
    EXPECT_TRUE(landed.accepted);
    EXPECT_EQ(landed.action, Qt::MoveAction);
    ASSERT_TRUE(waitUntil([&] { return !clipOrder(model).empty() && clipOrder(model)[0] == order[2]; }));
    // The first reorder has to finish before the next drop, or the two could overlap.
    ASSERT_TRUE(waitUntil([&] { return w.idle(); }, 20000));

    // Carrying files too, it is a library drop only: the file is never imported.
    Photos extra(1, 57);
    // A uri-list holds encoded URLs, each ended by CR LF.
    LibraryDragWithFiles both(order[1], fileUrl(extra.paths[0]).toEncoded() + "\r\n");
    ASSERT_TRUE(w.dragTo(both, w.laneAt(5)).accepted);
    EXPECT_TRUE(w.drop(both, w.laneAt(5)).accepted);
    ASSERT_TRUE(waitUntil([&] { return clipOrder(model)[0] == order[1]; }));
    ASSERT_TRUE(waitUntil([&] { return w.idle(); }, 20000));
    // Three files before and after: the reorder happened and the extra file was not added.
    EXPECT_EQ(model.mediaFiles().size(), 3u);
    EXPECT_EQ(clipOrder(model).size(), 3u);
}

TEST(TimelineDrops, ForeignDragsNamingOurTypeAndUnknownDragsAreRefused) {
    ImportedProject p;
    DropWindow w(p.model);
    ASSERT_TRUE(waitUntil([&] { return w.canvas().isVisible(); }));
    const auto before = p.model.mediaOrder();

    QMimeData forged;
    // The right type name and the path of a real project photo, but in a plain QMimeData. Type and
    // path alone do not make it a library drag.
    forged.setData(QString::fromLatin1(intake::TimelineMediaDrag::typeIdentifier), QByteArray::fromStdString(p.order[3]));
    QMimeData words;
    words.setText(QStringLiteral("just words"));
    for (const QMimeData* data : {&forged, &words}) {
        SCOPED_TRACE(data->formats().join(u',').toStdString());
        EXPECT_FALSE(TimelineDropTarget::isLibraryMediaDrag(*data));
        EXPECT_FALSE(TimelineDropTarget::isExternalImport(*data));
        EXPECT_FALSE(w.dragTo(*data, w.laneAt(5)).accepted);
        EXPECT_FALSE(w.state().dropInsertIndex);
        // The drop is sent in spite of the refusal, to show that it changes nothing either.
        EXPECT_FALSE(w.drop(*data, w.laneAt(5)).accepted);
    }
    // Gives queued work a turn, so that a wrongly started import or move would show in the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.idle());
    EXPECT_EQ(p.model.mediaOrder(), before);
    EXPECT_EQ(clipOrder(p.model), p.order);
}

TEST(TimelineDrops, TheEmptyTimelineTakesFilesAndPlacesOurDragFirst) {
    Photos photos(3, 41);
    model::AppModel model;
    importInto(model, photos.paths);
    // Empties the timeline alone; the three imported photos stay in the library.
    model.setTimeline(bridge::TimelineDTO{});
    DropWindow w(model);
    ASSERT_TRUE(waitUntil([&] { return w.strip->emptyRow()->isVisible(); }));

    Photos dropped(1, 71);
    QMimeData file;
    file.setUrls({fileUrl(dropped.paths[0])});
    const Answer over = w.dragTo(file, w.emptyRowPoint());
    EXPECT_TRUE(over.accepted);
    EXPECT_EQ(over.action, Qt::CopyAction);
    // The empty row has no slots, so the hover flag is the sign that it would take the drag.
    EXPECT_TRUE(w.state().isLibraryDropHovering);
    w.leave();
    EXPECT_FALSE(w.state().isLibraryDropHovering);

    w.dragTo(file, w.emptyRowPoint());
    EXPECT_TRUE(w.drop(file, w.emptyRowPoint()).accepted);
    EXPECT_FALSE(w.state().isLibraryDropHovering);
    // The three photos already in the library come back with the dropped one, hence four clips.
    ASSERT_TRUE(waitUntil([&] { return w.idle() && clipOrder(model).size() == 4; }, 20000));

    model.setTimeline(bridge::TimelineDTO{});
    ASSERT_TRUE(waitUntil([&] { return w.strip->emptyRow()->isVisible(); }));
    auto own = libraryDrag(photos.paths[2]);
    EXPECT_EQ(w.dragTo(*own, w.emptyRowPoint()).action, Qt::MoveAction);
    const Answer landed = w.drop(*own, w.emptyRowPoint());
    EXPECT_TRUE(landed.accepted);
    EXPECT_FALSE(w.state().isLibraryDropHovering);
    // The media order is checked here, because the timeline was emptied by hand and shows no
    // earlier order to compare with.
    ASSERT_TRUE(waitUntil([&] { return !model.mediaOrder().empty() && model.mediaOrder()[0] == form(photos.paths[2]); }));
    ASSERT_TRUE(waitUntil([&] { return w.idle(); }, 20000));
}

}  // namespace
}  // namespace corvinelle::views
