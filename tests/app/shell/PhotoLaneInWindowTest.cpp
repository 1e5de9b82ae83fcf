/*
 * Runs the whole application and drags a photo along the timeline with real mouse events, checking
 * the lane during the drag and the model after the drop. Media files are written and imported
 * first, the title slide is then added, and the strip is awaited before positions are read from
 * the lane's frame. Those positions are turned into window coordinates, because the events go to
 * the native window.
 */
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/intake/ImageCache.h"
#include "app/looks/TitleSlide.h"
#include "app/model/AppModel.h"
#include "app/shell/CorvinelleApp.h"
#include "app/shell/CrashReportService.h"
#include "app/shell/MainWindow.h"
#include "app/views/ContentView.h"
#include "app/views/timeline/PhotoLane.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TimelineStrip.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/VideoFixtures.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::shell {
namespace {

namespace fs = std::filesystem;

// The whole application window while a photo is dragged along the lane: the floating copy
// under the pointer and the slot open where it would land.
TEST(MainWindowPhotoLane, APhotoDraggedToTheFrontOpensTheSlotThere) {
    CorvinelleApp app(QApplication::arguments(), std::make_unique<CrashReportService>(ProblemReportUi{}));
    MainWindow& window = app.mainWindow();
    app.handleOpenRequest({});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const fs::path folder = fs::path(CORVINELLE_TEST_TMP) / ("shell-photo-lane-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    model::PathList files;
    for (unsigned i = 0; i < 6; ++i) {
        files.push_back(folder / ("p" + std::to_string(i) + ".jpg"));
        if (!fs::exists(files.back())) testsupport::writeNoisePhoto(files.back(), 40 + i);
    }
    files.push_back(folder / "clip.mp4");
    if (!fs::exists(files.back())) testsupport::writeBarCodeClip(files.back(), {.frameCount = 120});
    testsupport::runToEnd(app.model().ingestMediaFiles(files));
    app.model().setTitleSlideEnabled(true);
    // The timeline is optional, and the code below dereferences it.
    ASSERT_TRUE(app.model().timeline().has_value());

    views::TimelineStrip* strip = window.content()->timelineStrip();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return strip->scrollArea()->isVisible(); }));
    views::TimelineCanvas& canvas = *strip->canvas();
    views::PhotoLane& lane = canvas.photoLane();
    ASSERT_TRUE(testsupport::waitUntil([&] { return lane.titleOffset() == 1; }));
    const auto& clips = app.model().timeline()->clips;
    // Six photos, one video clip and the title slide make eight. The title takes index 0, so
    // imported media start at 1.
    ASSERT_EQ(clips.size(), 8u);
    // The id is copied because the drop changes the timeline, and the test must find this same
    // clip afterwards.
    const std::string third = clips[3].id;
    ASSERT_EQ(fs::path(clips[3].asset_path).extension(), ".jpg");  // a photo, in whatever order the import chose
    // Looks the cell up by its clip index and gives its centre in window coordinates. If there is
    // no such cell, a failure is recorded and a null point returned, so the test goes on.
    const auto centreOf = [&](std::size_t k) {
        for (const auto& cell : lane.frame().cells)
            if (cell.index == k) return canvas.mapTo(&window, lane.cellRect(cell).center().toPoint());
        ADD_FAILURE() << "no cell " << k;
        return QPoint();
    };
    // The pictures are in before the grab, and the window has settled its layout.
    QTest::qWait(1500);
    const QPoint from = centreOf(3);
    const QPoint to = centreOf(1) - QPoint(20, 0);  // before the centre of the first clip after the title

    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, from);
    // The path is cut into six moves, as a hand would make it. The last has step / 6 equal to 1
    // and so ends exactly on the target.
    for (int step = 1; step <= 6; ++step) QTest::mouseMove(window.windowHandle(), from + (to - from) * step / 6);
    ASSERT_EQ(canvas.state().draggingClipId, third);
    EXPECT_EQ(canvas.state().dropInsertIndex, 1u);  // after the title
    // Both are optional and present during the drag. They are asserted here because the floating
    // cell is dereferenced below.
    ASSERT_TRUE(lane.frame().slot);
    ASSERT_TRUE(lane.frame().floating);
    QTest::qWait(200);
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    testsupport::saveGrab(shot, QStringLiteral("shell"), QStringLiteral("main-window-photo-lane-mid-drag"));
    // The floating copy follows the pointer.
    const QRectF floating = lane.cellRect(*lane.frame().floating);
    // Only x is compared, with two pixels of slack for rounding to whole points.
    EXPECT_NEAR(canvas.mapTo(&window, floating.center().toPoint()).x(), to.x(), 2);

    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, to);
    EXPECT_FALSE(canvas.state().draggingClipId);
    ASSERT_TRUE(app.model().timeline());
    // The clip that began at index 3 now stands at 1, right behind the title.
    EXPECT_EQ(app.model().timeline()->clips[1].id, third);
    EXPECT_EQ(app.model().undoMenuTitle(), "Undo Reorder Clips");
    intake::ImageCache::shared().waitForIdle();
}

}  // namespace
}  // namespace corvinelle::shell
