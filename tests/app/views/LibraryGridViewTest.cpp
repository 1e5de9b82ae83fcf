/*
 * Drives the library grid with mouse, key, wheel and tooltip events and checks reordering,
 * selection, menus and muting. LibraryProject supplies the model, the playback and the sidebar
 * around the grid. Positions come from cellFrames() in grid coordinates, and inWindow() turns them
 * into window positions for the events. dragTo leaves the button down, so a test can look at the
 * insert index, the marker and the copy before it calls release. A reorder finishes after the
 * release, so tests wait for the new order, or pause briefly and check that nothing changed.
 */
#include "app/views/LibraryGridView.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>

#include <gtest/gtest.h>

#include "app/looks/TitleSlide.h"
#include "app/platform/desktop/TextInputFocus.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"
#include "tests/app/views/LibraryProject.h"

namespace corvinelle::views {
namespace {

using testsupport::saveGrab;
using testsupport::waitUntil;

// Grid coordinates; pass the result through inWindow() before sending an event. at() throws for an
// index that has no frame.
QPointF centreOf(const LibraryGridView& grid, int index) { return grid.cellFrames().at(index).center(); }

// Presses on `from`, moves in steps to `to` with the button held; no release.
void dragTo(LibraryProject& p, QPointF from, QPointF to, int steps = 6) {
    QTest::mousePress(p.window(), Qt::LeftButton, {}, p.inWindow(from));
    // Starts at step 1 because the press already stands on the start point, and the last step
    // lands exactly on the target: 60 pixels in 6 steps give moves to 10, 20 and so on up to 60.
    for (int s = 1; s <= steps; ++s) {
        QTest::mouseMove(p.window(), p.inWindow(from + (to - from) * (double(s) / steps)));
    }
}
// Ends a drag begun with dragTo. Pass the point where the drag stopped, since the release position
// takes part in deciding the outcome.
void release(LibraryProject& p, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseRelease(p.window(), Qt::LeftButton, modifiers, p.inWindow(at));
}

TEST(LibraryGridView, DraggingTheFourthBeforeTheFirstMovesItFirst) {
    LibraryProject p(6);
    auto& grid = p.grid();
    // Stops here if items are missing, because fixed indices up to 3 are used below.
    ASSERT_EQ(grid.items().size(), 6u);
    const std::vector<std::string> before = p.order();
    // Left of the first cell's centre, which means "before it" and so gives insert index 0.
    const QPointF target = centreOf(grid, 0) - QPointF(20, 0);

    dragTo(p, centreOf(grid, 3), target);
    ASSERT_TRUE(p.model.draggingLibraryPath());
    EXPECT_EQ(*p.model.draggingLibraryPath(), before[3]);
    EXPECT_EQ(grid.libraryDropInsertIndex(), 0);
    // The marker stands on the first cell; the copy is under the pointer.
    ASSERT_TRUE(grid.markerFrame());
    EXPECT_EQ(*grid.markerFrame(), grid.cellFrames().at(0));
    ASSERT_TRUE(grid.copyFrame());
    EXPECT_TRUE(grid.copyFrame()->contains(target));
    const QImage shot = grid.grab().toImage();
    saveGrab(shot, QStringLiteral("views"), QStringLiteral("library-grid-mid-drag"));
    // The copy's shadow darkens the gap under it.
    const QRectF copy = grid.toWidget(*grid.copyFrame());
    // Samples 2 pixels below the copy; the reference has the same x but lies near the grid's
    // bottom edge, away from the shadow.
    const QColor under = testsupport::pixelAt(shot, QPointF(copy.center().x(), copy.bottom() + 2));
    const QColor far = testsupport::pixelAt(shot, QPointF(copy.center().x(), grid.height() - 2));
    EXPECT_LT(qGray(under.rgb()), qGray(far.rgb()) - 5);

    release(p, target);
    // The drag state is gone as soon as the release has been handled, while the new order only
    // arrives once the model is idle again.
    EXPECT_FALSE(p.model.draggingLibraryPath());
    EXPECT_FALSE(grid.libraryDropInsertIndex());
    ASSERT_TRUE(waitUntil([&] { return !p.model.isBusy() && p.order().front() == before[3]; }));
    EXPECT_EQ(grid.items().front().path, before[3]);
}

// Three drags that must change nothing: onto the item's own place, to a point outside the grid,
// and one ended by Escape. The undo title is compared as well as the order, since a move that
// restored the same order could still leave an undo step.
TEST(LibraryGridView, OwnPlaceOutsideAndEscapeMoveNothing) {
    LibraryProject p(6);
    auto& grid = p.grid();
    const auto before = p.order();
    const QString undoTitle = p.model.undoMenuTitle();

    // Over its own place (just right of its centre: "after it"), the marker is on its own cell.
    dragTo(p, centreOf(grid, 2), centreOf(grid, 2) + QPointF(8, 6));
    // Insert index 3 means "before item 3", which is where item 2 already stands, so the order
    // would not change.
    EXPECT_EQ(grid.libraryDropInsertIndex(), 3);
    ASSERT_TRUE(grid.markerFrame());
    EXPECT_EQ(*grid.markerFrame(), grid.cellFrames().at(2));
    release(p, centreOf(grid, 2) + QPointF(8, 6));
    // A move started by mistake would finish later, so the order is compared only after a short
    // pause.
    QTest::qWait(50);
    EXPECT_EQ(p.order(), before);
    EXPECT_EQ(p.model.undoMenuTitle(), undoTitle);

    // 17 outside the cells' union: no marker, the copy still follows; the release moves nothing.
    const QRectF all = grid.cellFrames().at(0).united(grid.cellFrames().at(5));
    // One more than the 16 pixels around the cells that still count as the grid.
    const QPointF outside(all.right() + 17, all.center().y());
    dragTo(p, centreOf(grid, 1), outside);
    EXPECT_FALSE(grid.libraryDropInsertIndex());
    EXPECT_FALSE(grid.markerFrame());
    EXPECT_TRUE(grid.copyFrame());
    release(p, outside);
    EXPECT_FALSE(p.model.draggingLibraryPath());
    QTest::qWait(50);
    EXPECT_EQ(p.order(), before);

    // Escape: the drag ends where it began.
    dragTo(p, centreOf(grid, 4), centreOf(grid, 0));
    ASSERT_TRUE(p.model.draggingLibraryPath());
    QTest::keyClick(p.window(), Qt::Key_Escape);
    EXPECT_FALSE(p.model.draggingLibraryPath());
    EXPECT_FALSE(grid.markerFrame());
    // The button is still down after Escape. This release is over the first cell, so it would move
    // the item there if the drag were still alive.
    release(p, centreOf(grid, 0));
    QTest::qWait(50);
    EXPECT_EQ(p.order(), before);
    EXPECT_EQ(p.model.undoMenuTitle(), undoTitle);
}

TEST(LibraryGridView, TheTitleKeepsItsPlaceAndTheTimelineTakesOverTheDrop) {
    // Four photos, no video, and the title as item 0. order() leaves the title out, so grid item 3
    // is before[2].
    LibraryProject p(4, false, true);
    auto& grid = p.grid();
    ASSERT_TRUE(looks::TitleSlide::isTitlePath(grid.items().front().path));
    const auto before = p.order();

    // Nothing goes before the title.
    dragTo(p, centreOf(grid, 3), grid.cellFrames().at(0).topLeft() + QPointF(2, 2));
    // The pointer is in the title's top left corner, which for another first cell would give 0;
    // the index is held at 1.
    EXPECT_EQ(grid.libraryDropInsertIndex(), 1);
    // Over the timeline's lane (the strip sets its index): no marker, no copy; the release
    // places the item at the strip's index.
    p.model.draggingLibraryTimelineInsert = 1;
    // One more move, so that the grid handles an event while the strip's index is set.
    QTest::mouseMove(p.window(), p.inWindow(grid.cellFrames().at(0).topLeft() + QPointF(3, 3)));
    EXPECT_FALSE(grid.libraryDropInsertIndex());
    EXPECT_FALSE(grid.markerFrame());
    EXPECT_FALSE(grid.copyFrame());
    release(p, grid.cellFrames().at(0).topLeft() + QPointF(3, 3));
    // The strip's index counts the title too, so 1 makes the item the first of the clips.
    ASSERT_TRUE(waitUntil([&] { return !p.model.isBusy() && p.order().front() == before[2]; }));

    // The title cell itself cannot be dragged.
    dragTo(p, centreOf(grid, 0), centreOf(grid, 2));
    EXPECT_FALSE(p.model.draggingLibraryPath());
    release(p, centreOf(grid, 2));
}

// A press that ends less than 8 pixels from its start is a click: alone it seeks and selects one
// clip, with Shift it selects a range, with Control it toggles one.
TEST(LibraryGridView, ShortPressesAreClicksThatSeekAndSelect) {
    LibraryProject p(4);
    auto& grid = p.grid();
    // Turns grid indices into the set of clip ids the model reports. The items named must have a
    // clip, because clipId is dereferenced unchecked.
    const auto ids = [&](std::initializer_list<int> indices) {
        model::TextSet set;
        for (int i : indices) set.insert(*grid.items()[i].clipId);
        return set;
    };
    // Moved 7 (a gesture, but under 8 at its end): a click on where it started.
    dragTo(p, centreOf(grid, 2), centreOf(grid, 2) + QPointF(7, 0), 2);
    release(p, centreOf(grid, 2) + QPointF(7, 0));
    EXPECT_EQ(p.model.selectedClipIds(), ids({2}));
    // Item 2 does not start at time 0, so a playhead above 0 shows that the click moved it.
    EXPECT_GT(p.playback->playhead(), 0.0);

    // The range runs from the clip clicked last, item 2, back to item 0 and takes in item 1
    // between them.
    QTest::mouseClick(p.window(), Qt::LeftButton, Qt::ShiftModifier, p.inWindow(centreOf(grid, 0)));
    EXPECT_EQ(p.model.selectedClipIds(), ids({0, 1, 2}));
    QTest::mouseClick(p.window(), Qt::LeftButton, Qt::ControlModifier, p.inWindow(centreOf(grid, 1)));
    EXPECT_EQ(p.model.selectedClipIds(), ids({0, 2}));
    QTest::mouseClick(p.window(), Qt::LeftButton, Qt::ControlModifier, p.inWindow(centreOf(grid, 3)));
    EXPECT_EQ(p.model.selectedClipIds(), ids({0, 2, 3}));
}

TEST(LibraryGridView, MenusFollowTheItemAndRemoveTakesTheSelection) {
    LibraryProject p(4, true, true);
    auto& grid = p.grid();
    // The title, four photos and the video.
    ASSERT_EQ(grid.items().size(), 6u);
    using Entry = LibraryCellMenuEntry;
    const auto titles = [&](int index) {
        std::vector<std::pair<QString, bool>> shown;
        for (const auto& e : grid.menuEntries(index)) shown.emplace_back(e.title, e.enabled);
        return shown;
    };
    // The video's place is searched for rather than assumed; -1 makes the check below fail if it
    // is not in the grid.
    int videoIndex = -1;
    for (int i = 0; i < 6; ++i)
        if (grid.items()[i].path == p.video) videoIndex = i;
    ASSERT_GE(videoIndex, 0);
    ASSERT_TRUE(waitUntil([&] { return grid.menuEntries(videoIndex).size() == 3; }));  // the kind is learned
    // Picks a photo: item 0 is the title, so 1 will do unless the video stands there.
    int photoIndex = videoIndex == 1 ? 2 : 1;

    EXPECT_EQ(titles(photoIndex), (std::vector<std::pair<QString, bool>>{{"Remove from Project", true}}));
    EXPECT_EQ(titles(videoIndex), (std::vector<std::pair<QString, bool>>{
                                      {"Reset Length", false}, {"Mute Video Sound", true}, {"Remove from Project", true}}));
    EXPECT_TRUE(titles(0).empty());  // the title
    // Runs the action directly, without opening a menu; the titles read afterwards must already
    // show the new state.
    grid.runMenuEntry(videoIndex, Entry::Action::ToggleMute);
    EXPECT_EQ(titles(videoIndex)[1].first, "Unmute Video Sound");

    // An item without a clip has no menu.
    LibraryGridView& g = grid;
    std::vector<LibraryItem> loose = g.items();
    loose[photoIndex].clipId.reset();
    g.setItems(loose);
    EXPECT_TRUE(titles(photoIndex).empty());
    // Puts back the list made from the model, because the removal below needs the clip id that was
    // just taken away.
    p.sidebar->grid()->setItems(libraryItems(p.model.timeline(), p.model.mediaFiles(), true));

    // Remove on one of three selected clips removes all three.
    std::vector<int> photosShown;
    // Starts after the title and skips the video, which leaves four photos; three of them get
    // selected.
    for (int i = 1; i < 6; ++i)
        if (i != videoIndex) photosShown.push_back(i);
    p.model.selectClip(*grid.items()[photosShown[0]].clipId);
    p.model.selectClip(*grid.items()[photosShown[1]].clipId, model::SelectionClickMode::toggle);
    p.model.selectClip(*grid.items()[photosShown[2]].clipId, model::SelectionClickMode::toggle);
    ASSERT_EQ(p.model.selectedClipIds().size(), 3u);
    // The user chose the command: a text field holding the focus does not stop it.
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    // The focus arrives through window events, so without this wait the removal could run before
    // the field holds it and the check would prove nothing.
    ASSERT_TRUE(waitUntil([] { return platform::desktop::isTextInputFocused(); }, 2000));
    grid.runMenuEntry(photosShown[1], Entry::Action::Remove);
    // Five clips less the three selected leave two, though the command was run on one item only.
    ASSERT_TRUE(waitUntil([&] { return !p.model.isBusy() && p.order().size() == 2; }));
}

TEST(LibraryGridView, MuteButtonTooltipAndNoScrollingWhileDragging) {
    LibraryProject p(24, true);
    // Too low for 25 cells at this width, so the content is taller than the view and there is
    // something to scroll.
    p.sidebar->resize(200, 300);
    auto& grid = p.grid();
    // The third menu entry is the sign that the item is known to be a video, which its mute button
    // depends on too.
    ASSERT_TRUE(waitUntil([&] {
        for (std::size_t i = 0; i < grid.items().size(); ++i)
            if (grid.items()[i].path == p.video && grid.menuEntries(int(i)).size() == 3) return true;
        return false;
    }));
    int videoIndex = 0;
    while (grid.items()[videoIndex].path != p.video) ++videoIndex;
    // The video may lie below the fold: scroll it into view first.
    auto* scroll = qobject_cast<QScrollArea*>(grid.parentWidget()->parentWidget());
    // The grid's parent is the scroll area's viewport, and the viewport's parent is the scroll
    // area.
    ASSERT_TRUE(scroll);
    scroll->ensureVisible(0, int(grid.cellFrames().at(videoIndex).center().y()), 0, 100);
    const QRectF button = LibraryThumbnailCell::muteButtonRect(grid.cellFrames().at(videoIndex));
    // Sends the tooltip event straight to the grid, so there is no hover delay, and returns the
    // text then showing. toWidget() takes a rectangle, so the point goes in as one of zero size.
    const auto tipAt = [&](QPointF gridPoint) {
        QHelpEvent help(QEvent::ToolTip, grid.toWidget(QRectF(gridPoint, QSizeF())).topLeft().toPoint(),
                        grid.mapToGlobal(grid.toWidget(QRectF(gridPoint, QSizeF())).topLeft().toPoint()));
        QCoreApplication::sendEvent(&grid, &help);
        return QToolTip::text();
    };
    EXPECT_EQ(tipAt(button.center()), "Mute video sound");
    QTest::mouseClick(p.window(), Qt::LeftButton, {}, p.inWindow(button.center()));
    EXPECT_TRUE(p.model.isVideoMuted(p.video));
    EXPECT_EQ(tipAt(button.center()), "Unmute video sound");
    EXPECT_EQ(tipAt(grid.cellFrames().at(videoIndex).center()), "clip.mp4");

    // While dragging, the wheel scrolls nothing and the bar is off.
    scroll->verticalScrollBar()->setValue(0);
    // The bar stands at the top, which leaves the downward wheel turn below all the room to
    // scroll; a value still at 0 means that it was ignored.
    dragTo(p, centreOf(grid, 0), centreOf(grid, 1));
    ASSERT_TRUE(p.model.draggingLibraryPath());
    EXPECT_FALSE(scroll->verticalScrollBar()->isEnabled());
    // Two notches down, at 120 units a notch.
    QWheelEvent wheel(QPointF(40, 40), grid.mapToGlobal(QPointF(40, 40)), {}, QPoint(0, -240), Qt::LeftButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&grid, &wheel);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    release(p, centreOf(grid, 1));
    // The release must give the bar back at once, or the user could not scroll after a drag.
    EXPECT_TRUE(scroll->verticalScrollBar()->isEnabled());
}

}  // namespace
}  // namespace corvinelle::views
