/*
 * Assembles the main window with a model, silent playback, a library sidebar and a timeline strip,
 * loads five generated photos, and drags one of them with synthetic mouse events sent to the
 * native window. State is checked twice: while the button is still held over the lane, and after
 * the release has changed the clip order. Loading and placing finish asynchronously, so the checks
 * wait on conditions.
 */
#include "app/shell/MainWindow.h"

#include <QLayout>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/intake/ImageCache.h"
#include "app/model/AppModel.h"
#include "app/views/ContentView.h"
#include "app/views/LibraryGridView.h"
#include "app/views/LibrarySidebar.h"
#include "app/views/MainToolBar.h"
#include "app/views/timeline/PhotoLane.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TimelineStrip.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::shell {
namespace {

namespace TC = views::TimelineConstants;
using testsupport::waitUntil;

// The whole road in the real window: the library grid's own drag of an item, its hover over the
// photo lane, and the release that places it.
TEST(MainWindowLibraryDrop, AGridItemOverTheLaneOpensTheSlotAndLandsThere) {
    QTemporaryDir dir;
    model::PathList files;
    for (int i = 0; i < 5; ++i) {
        const auto path = std::filesystem::path(dir.path().toStdString()) / ("photo-" + std::to_string(i) + ".jpg");
        // The second argument differs for each file (3, 7922, 15841 and so on), so the five photos
        // are not written from the same value.
        testsupport::writeNoisePhoto(path, 3 + 7919u * unsigned(i));
        files.push_back(path);
    }
    // Declared before the window, the model and the playback controller are destroyed after it, so
    // the widgets never outlive what they refer to.
    model::AppModel model;
    playback::PlaybackController playback{{}, playback::silentOutput()};
    MainWindow window{model, views::ToolbarActions{}};
    views::ContentView& content = *window.content();
    content.installTimelineStrip(playback);
    auto* library = new views::LibrarySidebar(model, playback);
    // Adding the sidebar to the slot's layout gives it a parent widget, which owns it from then
    // on; it must not be deleted here.
    content.sidebarSlot()->layout()->addWidget(library);
    playback.attach(model.transport());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    testsupport::runToEnd(model.ingestMediaFiles(files));

    views::LibraryGridView& grid = *library->grid();
    views::TimelineCanvas& canvas = *content.timelineStrip()->canvas();
    ASSERT_TRUE(waitUntil([&] { return grid.items().size() == 5 && canvas.isVisible(); }));
    // Reads the timeline afresh on each call and returns a copy, or an empty list when there is no
    // timeline, so it can be polled while the order changes.
    const auto clips = [&] { return model.timeline() ? model.timeline()->clips : std::vector<bridge::ClipDTO>{}; };
    ASSERT_EQ(clips().size(), 5u);  // no title slide
    const auto itemAt = [&](std::size_t k) { return grid.items().at(k).path; };
    const std::string dragged = itemAt(4);

    // The cell frame goes from grid to widget to window coordinates, because the mouse events are
    // sent to the window.
    const QPoint from = grid.mapTo(&window, grid.toWidget(grid.cellFrames().at(4)).center().toPoint());
    const std::vector<double> widths = canvas.photoLane().laneWidths();
    // Left of the second cell's centre: before it.
    const double laneX = widths[0] + TC::clipGap + widths[1] * 0.25;
    const QPoint to = canvas.mapTo(&window, QPointF(TC::gutter + laneX, TC::photoTop + TC::photoHeight / 2)).toPoint();
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, from);
    constexpr int steps = 12;
    // Moves in small steps, handling events after each, so the drag can start and report its hover
    // on the way. The last step lands exactly on the target.
    for (int s = 1; s <= steps; ++s) {
        QTest::mouseMove(window.windowHandle(), from + (to - from) * s / steps);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return model.draggingLibraryTimelineInsert == 1; }));
    EXPECT_EQ(canvas.state().dropInsertIndex, 1u);
    ASSERT_TRUE(canvas.photoLane().frame().slot);
    // Lets pending images load and be delivered before the screenshot.
    intake::ImageCache::shared().waitForIdle();
    QCoreApplication::processEvents();
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    testsupport::saveGrab(shot, "shell", "main-window-library-drop");

    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, to);
    // Five clips before and after: the photo is moved to index 1, not added a second time.
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy() && clips().size() == 5 && clips()[1].asset_path == dragged; }, 20000));
    EXPECT_FALSE(model.draggingLibraryPath());
    EXPECT_FALSE(canvas.photoLane().frame().slot);
    // Image loading finishes before the window and the photo folder are torn down.
    intake::ImageCache::shared().waitForIdle();
}

}  // namespace
}  // namespace corvinelle::shell
