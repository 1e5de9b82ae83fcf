/*
 * Starts the real application, ingests a folder of three photos and a clip, right-clicks the
 * clip's cell and checks the menu that pops up before saving pictures of it. The steps depend on
 * each other: the window is exposed before input is sent, the ingest ends before the timeline is
 * read, and the lane has cells before the click point is worked out from them.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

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

// The real window with a video cell's menu open. Under a display server (xvfb-run with
// QT_QPA_PLATFORM=xcb) the screen is captured, menu included; offscreen the window and the menu
// are kept apart.
TEST(MainWindowTimelineMenu, AVideoCellsMenuOpensOverTheWindow) {
    CorvinelleApp app(QApplication::arguments(), std::make_unique<CrashReportService>(ProblemReportUi{}));
    MainWindow& window = app.mainWindow();
    app.handleOpenRequest({});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The process id keeps runs that share the temporary root apart.
    const fs::path folder = fs::path(CORVINELLE_TEST_TMP) / ("shell-timeline-menu-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (unsigned i = 0; i < 3; ++i) testsupport::writeNoisePhoto(folder / ("p" + std::to_string(i) + ".jpg"), 90 + i);
    const fs::path video = folder / "clip.mp4";
    testsupport::writeVideoClip(video, {.fps = 25, .frameCount = 150});
    testsupport::runToEnd(app.model().ingestFolder(folder));
    ASSERT_TRUE(app.model().timeline().has_value());

    auto* strip = window.content()->timelineStrip();
    ASSERT_NE(strip, nullptr);
    views::TimelineCanvas* canvas = strip->canvas();
    // The lane's frame can still be empty when the ingest ends, and the loop below would then find
    // no cell to click.
    ASSERT_TRUE(testsupport::waitUntil([&] { return canvas->isVisible() && !canvas->photoLane().frame().cells.empty(); }));
    QCoreApplication::processEvents();
    QPoint at;
    // A cell carries an index into the layout's ranges, and the range's clip names the asset. The
    // cell's centre is mapped from the canvas to the window, since the click below is sent to the
    // window.
    for (const auto& cell : canvas->photoLane().frame().cells) {
        if (canvas->layout().ranges[cell.index].clip.asset_path == video.string()) {
            at = canvas->mapTo(&window, canvas->photoLane().cellRect(cell).center().toPoint());
        }
    }
    // A default QPoint is (0, 0), which isNull() reports, so an unset point means no cell showed
    // the video.
    ASSERT_FALSE(at.isNull());
    // Sent to the native window handle, so Qt finds the widget under the point as it does for a
    // real mouse.
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, at);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // Guards the indexes 2 and 5 used below; separators count as actions too.
    ASSERT_GE(menu->actions().size(), 6);
    EXPECT_EQ(menu->actions()[2]->text(), "Reset Length");
    EXPECT_FALSE(menu->actions()[2]->isEnabled());
    EXPECT_EQ(menu->actions()[5]->text(), "Remove from Project");

    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        // The display server draws on its own time, so the menu gets a moment to appear before the
        // whole screen (window id 0) is grabbed.
        QTest::qWait(300);
        testsupport::saveGrab(window.screen()->grabWindow(0).toImage(), QStringLiteral("shell"),
                              QStringLiteral("timeline-video-menu-screen"));
    } else {
        testsupport::saveGrab(window, QStringLiteral("shell"), QStringLiteral("timeline-video-menu-window"));
        testsupport::saveGrab(*menu, QStringLiteral("shell"), QStringLiteral("timeline-video-menu"));
    }
    menu->close();
}

}  // namespace
}  // namespace corvinelle::shell
