/*
 * Drags the leading edge of a video clip in the real window and looks at the application three
 * times: before the press, with the button still down, and after the release. The trim session and
 * the playback preview must exist only in the middle stage. The drag point comes from the canvas's
 * trim targets, so the media has to be ingested and the strip visible before it is looked up.
 */
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/intake/ImageCache.h"
#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/shell/CorvinelleApp.h"
#include "app/shell/CrashReportService.h"
#include "app/shell/MainWindow.h"
#include "app/views/ContentView.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TimelineStrip.h"
#include "app/views/timeline/TrimTracker.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/VideoFixtures.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::shell {
namespace {

namespace fs = std::filesystem;
namespace TC = views::TimelineConstants;

// The whole application window mid-trim of a video's leading edge: the preview shows the frame
// at the dragged edge, the cell its grips.
TEST(MainWindowTrim, TheVideosLeadingEdgeDraggedShowsItsEdgeFrame) {
    CorvinelleApp app(QApplication::arguments(), std::make_unique<CrashReportService>(ProblemReportUi{}));
    MainWindow& window = app.mainWindow();
    app.handleOpenRequest({});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const fs::path folder = fs::path(CORVINELLE_TEST_TMP) / ("shell-trim-media-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    model::PathList files;
    for (unsigned i = 0; i < 3; ++i) {
        files.push_back(folder / ("p" + std::to_string(i) + ".jpg"));
        // A file already in the folder is used again instead of being generated anew.
        if (!fs::exists(files.back())) testsupport::writeNoisePhoto(files.back(), 90 + i);
    }
    const fs::path video = folder / "clip.mp4";
    if (!fs::exists(video)) testsupport::writeBarCodeClip(video, {.width = 320, .height = 240, .frameCount = 300});
    files.push_back(video);
    testsupport::runToEnd(app.model().ingestMediaFiles(files));
    ASSERT_TRUE(app.model().timeline().has_value());

    views::TimelineStrip* strip = window.content()->timelineStrip();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return strip->scrollArea()->isVisible(); }));
    views::TimelineCanvas& canvas = *strip->canvas();
    // Optional, so that a missing target is told apart from a point at (0, 0).
    std::optional<QPoint> leading;
    for (const auto& t : canvas.photoTrimTracker().targets()) {
        if (t.path == video.string() && t.edge == views::TrimEdge::leading) {
            // The target's frame is measured from the end of the gutter, so the gutter is added to
            // x. The y is a fixed 36 pixels below the top of the photo row. The sum is in canvas
            // coordinates and is mapped to the window that receives the mouse events.
            leading = canvas.mapTo(&window, QPointF(TC::gutter + t.frame.center().x(), TC::photoTop + 36).toPoint());
        }
    }
    ASSERT_TRUE(leading);
    // The clip's trim-in time before the drag, in seconds; -1 stands for no clip with the video's
    // path.
    const double inBefore = [&] {
        for (const auto& c : app.model().timeline()->clips)
            if (c.asset_path == video.string()) return c.trim_in_secs;
        return -1.0;
    }();

    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, *leading);
    // Six moves of 15 pixels each, at +15, +30 and so on to +90, with the button held throughout.
    for (int step = 1; step <= 6; ++step) QTest::mouseMove(window.windowHandle(), *leading + QPoint(15 * step, 0));
    ASSERT_TRUE(canvas.state().trimSession);
    const auto& preview = app.playback().videoTrimPreview();
    ASSERT_TRUE(preview);
    // Moving the leading edge to the right cuts into the start, so the previewed media time lies
    // after the old trim-in.
    EXPECT_GT(preview->mediaSecs, inBefore);
    // The edge frame decodes off the main thread.
    QTest::qWait(1500);
    // Grabbed before the release, since the release ends the session and takes the preview away.
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    testsupport::saveGrab(shot, QStringLiteral("shell"), QStringLiteral("main-window-mid-trim"));

    // +90 is where the last move ended (15 * 6), so the release adds no further travel.
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, *leading + QPoint(90, 0));
    EXPECT_FALSE(canvas.state().trimSession);
    EXPECT_FALSE(app.playback().videoTrimPreview());
    // Lets the shared cache finish its pending work before the application object is destroyed at
    // the end of the test.
    intake::ImageCache::shared().waitForIdle();
}

}  // namespace
}  // namespace corvinelle::shell
