/*
 * Runs the whole application through one editing session: photos are imported, a title slide is
 * added, and its text is changed by clicking and typing in the preview. Data passes in both
 * directions, first from the model to the playback clock, the preview's time and the title
 * overlay, then from the overlay's editor back to the model. Most steps wait for the previous one
 * to arrive, since the next relies on it.
 */
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/bridge/DurationFormatting.h"
#include "app/intake/ImageCache.h"
#include "app/looks/TitleSlide.h"
#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/shell/CorvinelleApp.h"
#include "app/shell/CrashReportService.h"
#include "app/shell/MainWindow.h"
#include "app/views/ContentView.h"
#include "app/views/SlideshowPreview.h"
#include "app/views/TitleSlideOverlay.h"
#include "app/views/TitleSlideTextEditor.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::shell {
namespace {

namespace fs = std::filesystem;

// The whole window as a person sees it: a three-photo project with its title slide, the title
// clicked and retyped in place in the preview.
TEST(MainWindowPreview, TheTitleIsEditedInPlaceInTheWindow) {
    CorvinelleApp app(QApplication::arguments(), std::make_unique<CrashReportService>(ProblemReportUi{}));
    MainWindow& window = app.mainWindow();
    app.launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const fs::path folder = fs::path(CORVINELLE_TEST_TMP) / ("shell-preview-photos-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (unsigned i = 0; i < 3; ++i) testsupport::writeNoisePhoto(folder / ("p" + std::to_string(i) + ".jpg"), 90 + i);
    testsupport::runToEnd(app.model().ingestFolder(folder));
    ASSERT_TRUE(app.model().timeline().has_value());
    // Searched for by type among the window's descendants; the result is null if there is none.
    auto* preview = window.findChild<views::SlideshowPreview*>();
    ASSERT_NE(preview, nullptr);
    // The imported clips' length reaches the clock and the preview's time at once.
    const double total = app.model().timeline()->total_duration_secs;
    ASSERT_GT(total, 0.0);
    // The doubles are compared exactly, so the clock must take over the timeline's own value and
    // not a rounded one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.playback().duration() == total; }));
    const QString length = QString::fromStdString(bridge::formatDuration(total));
    EXPECT_TRUE(testsupport::waitUntil([&] { return preview->timeText().endsWith(length); }))
        << preview->timeText().toStdString();
    app.model().setTitleSlideEnabled(true);
    app.model().setTitleSlideText(QStringLiteral("Harbour Days"));
    // The clip list is tested for emptiness before front(), which is undefined on an empty vector.
    // Seeking and selecting below rely on the title being first.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto& timeline = app.model().timeline();
        return timeline && !timeline->clips.empty() && looks::TitleSlide::isTitleClip(timeline->clips.front());
    }));
    // The title is the first clip, so time zero puts the playhead on it.
    app.playback().seek(0.0);
    app.model().setSelectedClipId(app.model().timeline()->clips.front().id);  // the title, not the imported photo

    EXPECT_TRUE(window.content()->previewSlot()->isAncestorOf(preview));
    views::TitleSlideOverlay* overlay = preview->titleOverlay();
    // A visible overlay is not enough: its text rectangle must also be filled in before there is a
    // title to click.
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlay->isVisible() && !overlay->textRect().isEmpty(); }));

    // The overlay's text rectangle is in canvas points; the overlay stands on the canvas.
    const QPoint onTitle = overlay->mapTo(&window, overlay->rect().center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, onTitle);
    // The editor is tested first because with no editor and nothing focused both sides of the
    // comparison would be null, and so equal.
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlay->editor() && QApplication::focusWidget() == overlay->editor(); }));
    // The text starts with a space and is expected at the end of the title, so the editor must
    // open with its cursor there. No key confirms the edit: the model has to follow the typing
    // itself.
    QTest::keyClicks(overlay->editor(), QStringLiteral(" 2026"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.model().titleSlideText() == QStringLiteral("Harbour Days 2026"); }));
    // The editor's centre must lie inside the preview, which shows that the editing happens in
    // place.
    EXPECT_TRUE(preview->rect().contains(overlay->editor()->mapTo(preview, overlay->editor()->rect().center())));

    QApplication::processEvents();
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    EXPECT_FALSE(shot.isNull());
    testsupport::saveGrab(shot, QStringLiteral("shell"), QStringLiteral("main-window-title-editing"));
    intake::ImageCache::shared().waitForIdle();
}

}  // namespace
}  // namespace corvinelle::shell

