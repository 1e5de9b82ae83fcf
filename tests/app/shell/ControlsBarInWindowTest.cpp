/*
 * Places the controls bar in the real main window and checks its position and its effect on the
 * open project. Photos are taken in first to give the model a timeline, then music to fill the
 * playlist, and only then is the bar examined. The test clicks a button through the window and
 * reads the result from the model, which covers the path from mouse to project. Two pictures of
 * the result are saved along the way.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/model/AppModel.h"
#include "app/shell/CorvinelleApp.h"
#include "app/shell/CrashReportService.h"
#include "app/shell/MainWindow.h"
#include "app/views/ContentView.h"
#include "app/views/ControlsBar.h"
#include "app/views/SegmentedPicker.h"
#include "app/views/StatusBar.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::shell {
namespace {

namespace fs = std::filesystem;

TEST(MainWindowControls, TheBarStandsUnderTheStripAndEditsTheOpenProject) {
    CorvinelleApp app(QApplication::arguments(), std::make_unique<CrashReportService>(ProblemReportUi{}));
    MainWindow& window = app.mainWindow();
    app.handleOpenRequest({});  // shows the window without restoring a project
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The process id keeps test processes that run side by side out of each other's folder.
    const fs::path folder = fs::path(CORVINELLE_TEST_TMP) / ("shell-controls-photos-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (unsigned i = 0; i < 3; ++i) testsupport::writeNoisePhoto(folder / ("p" + std::to_string(i) + ".jpg"), 70 + i);
    testsupport::runToEnd(app.model().ingestFolder(folder));
    ASSERT_TRUE(app.model().timeline().has_value());
    model::PathList tones;
    for (int i = 0; i < 3; ++i) {
        tones.push_back(folder / ("tone-" + std::to_string(i) + ".m4a"));
        testsupport::ToneFile tone;
        // The three files last 2, 3 and 4 s, so no two tracks are equally long.
        tone.seconds = 2.0 + i;
        testsupport::writeToneFile(tones.back(), tone);
    }
    testsupport::runToEnd(app.model().ingestMusic(tones));
    ASSERT_EQ(app.model().playlist().size(), 3u);

    auto* bar = window.findChild<views::ControlsBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->sections().size(), 8u);
    // Positions mean nothing until the layout has run, so the test waits for a visible bar with a
    // height.
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->isVisible() && bar->height() > 0; }));
    views::ContentView* content = window.content();
    // The three widgets have different parents, so their edges are mapped into window coordinates
    // before they are compared: strip bottom, bar top, bar bottom, status bar top, from above to
    // below.
    const int barTop = bar->mapTo(&window, QPoint(0, 0)).y();
    EXPECT_GE(barTop, content->stripSlot()->mapTo(&window, QPoint(0, content->stripSlot()->height())).y());
    EXPECT_LE(barTop + bar->height(), content->statusBar()->mapTo(&window, QPoint(0, 0)).y());

    auto* border = bar->findChild<views::SegmentedPicker*>(QStringLiteral("borderPicker"));
    ASSERT_NE(border, nullptr);
    QAbstractButton* black = border->button(1);
    // The click goes to the window at the button's centre, not to the button itself. Qt has to
    // find the widget there, so a button that is covered or outside the visible part of the bar
    // would not receive it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, black->mapTo(&window, black->rect().center()));
    EXPECT_EQ(app.model().photoBorder(), looks::PhotoBorderStyle::black);
    testsupport::saveGrab(window, QStringLiteral("shell"), QStringLiteral("main-window-controls"));
    // The music box at the bar's far end, scrolled into view.
    auto* music = bar->findChild<QWidget*>(QStringLiteral("musicSection"));
    ASSERT_NE(music, nullptr);
    bar->scrollArea()->ensureWidgetVisible(music);
    EXPECT_TRUE(music->isVisible());
    testsupport::saveGrab(*bar, QStringLiteral("shell"), QStringLiteral("main-window-controls-end"));
}

}  // namespace
}  // namespace corvinelle::shell
