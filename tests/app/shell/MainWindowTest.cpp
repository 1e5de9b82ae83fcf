/*
 * Drives the main window and its menu commands through real Qt widgets, with the window shown on
 * screen. Each test builds a fresh Main, changes the model, the layout or the focus, and then
 * reads widget geometry, lane state or action state back. Changes that pass through the event loop
 * are polled with waitUntil, while direct ones, such as menu titles, are checked at once. The
 * timeline tests also need a playback controller, installed in the content view and attached to
 * the model's transport before a timeline is set. Pictures of the window are saved along the way.
 */
#include "app/shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "app/intake/AudioDecoder.h"
#include "app/intake/ImageCache.h"
#include "app/model/AppModel.h"
#include "app/shell/CrashBreadcrumbs.h"
#include "app/shell/CrashReportService.h"
#include "app/shell/HelpWindow.h"
#include "app/shell/MenuCommands.h"
#include "app/views/ContentView.h"
#include "app/views/MainToolBar.h"
#include "app/views/StatusBar.h"
#include "app/views/timeline/MusicLane.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TimelineStrip.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"
#include "tests/app/views/LaneFixtures.h"

namespace corvinelle::shell {
namespace {

using testsupport::waitUntil;

// Members are built from top to bottom and destroyed in reverse. The window and the commands are
// constructed from the model, and the commands also from the crash service and the window, so the
// order of declaration keeps what they were given alive until they are gone.
struct Main {
    model::AppModel model;
    CrashReportService crash{ProblemReportUi{}};
    MainWindow window{model, views::ToolbarActions{}};
    MenuCommands commands{window, model, crash, CommandHandlers{}};
    // Waiting for exposure lets the tests read laid-out geometry and post mouse events. A timeout
    // is recorded as a failure but does not stop the test.
    Main() {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    views::ContentView& content() { return *window.content(); }
};

TEST(MainWindow, OpensAtDefaultSizeAndKeepsItsMinimum) {
    Main m;
    EXPECT_EQ(m.window.objectName(), "main");
    EXPECT_EQ(m.window.size(), QSize(1100, 720));
    // The request is below the minimum in both directions, so 500 x 300 must come out as 960 x
    // 640.
    m.window.resize(500, 300);
    EXPECT_TRUE(waitUntil([&] { return m.window.size() == QSize(960, 640); }, 2000));
    testsupport::saveGrab(m.window, "shell", "main-window-minimum");
}

TEST(MainWindow, SidebarStaysBetweenItsLimits) {
    Main m;
    QSplitter* split = m.content().splitter();
    EXPECT_EQ(m.content().sidebarSlot()->width(), 200);
    // QSplitter shares out space in proportion when the requested sizes do not add up to its own.
    // Keeping the sum at the present total makes each request exact, so a different result can
    // come only from the sidebar's limits: 600 is cut to 260, 20 is raised to 180, and 230 lies
    // between them and stays.
    const int total = split->sizes()[0] + split->sizes()[1];
    for (const auto& [asked, width] : {std::pair{600, 260}, std::pair{20, 180}, std::pair{230, 230}}) {
        SCOPED_TRACE(asked);
        split->setSizes({asked, total - asked});
        EXPECT_EQ(m.content().sidebarSlot()->width(), width);
    }
}

TEST(MainWindow, LoweringShrinksOnlyThePreview) {
    Main m;
    // Created without a parent; adding it to the slot's layout hands it to the slot, which deletes
    // it with the window.
    auto* tall = new QWidget;
    tall->setFixedHeight(380);  // a strip that leaves the preview little room at the minimum
    m.content().stripSlot()->layout()->addWidget(tall);
    ASSERT_TRUE(waitUntil([&] { return tall->isVisible(); }, 2000));
    m.window.resize(1100, 900);
    ASSERT_TRUE(waitUntil([&] { return m.window.height() == 900; }, 2000));
    // Heights at 900 are the baseline. Each later height is compared with it, so what the window
    // loses must come wholly out of the preview: 100 at 800, and 260 at 640.
    const int roomy = m.content().previewSlot()->height();
    const int status = m.content().statusBar()->height();
    m.window.resize(1100, 800);
    ASSERT_TRUE(waitUntil([&] { return m.window.height() == 800; }, 2000));
    EXPECT_EQ(m.content().previewSlot()->height(), roomy - 100);
    EXPECT_EQ(m.content().stripSlot()->height(), 380);
    EXPECT_EQ(m.content().statusBar()->height(), status);
    m.window.resize(1100, 640);
    ASSERT_TRUE(waitUntil([&] { return m.window.height() == 640; }, 2000));
    EXPECT_EQ(m.content().previewSlot()->height(), roomy - 260);
    EXPECT_EQ(m.content().stripSlot()->height(), 380);
    // At the window's smallest height the preview must still have its own minimum of 160, even
    // with a 380 high strip below it.
    EXPECT_GE(m.content().previewSlot()->height(), m.content().previewSlot()->minimumHeight());
    EXPECT_EQ(m.content().previewSlot()->minimumHeight(), 160);
}

TEST(MainWindow, TimelineStripSitsUnderThePreviewAndFollowsTheClock) {
    Main m;
    // Declared after the window, so it is destroyed before it. The window therefore has to be
    // closed while the clock still exists, which the last line of this test does.
    playback::PlaybackController playback{{}, playback::silentOutput()};
    m.content().installTimelineStrip(playback);
    playback.attach(m.model.transport());
    views::TimelineStrip* strip = m.content().timelineStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->parentWidget(), m.content().stripSlot());

    bridge::TimelineDTO timeline = views::testing::photoTimeline(6, 30);
    m.model.setTimeline(timeline);
    ASSERT_TRUE(waitUntil([&] { return strip->scrollArea()->isVisible(); }, 2000));
    EXPECT_LT(m.content().previewSlot()->geometry().bottom(), m.content().stripSlot()->geometry().top());

    // A scroll bar clamps its value to its current range, so the zoom is set before the offset of
    // 400 is asked for.
    m.model.setTimelineZoom(3);
    strip->scrollArea()->horizontalScrollBar()->setValue(400);
    playback.seek(8);
    views::TimelineCanvas* canvas = strip->canvas();
    // The event goes to the native window, so the canvas point has to be turned into window
    // coordinates. Mapping after the scroll takes the offset into account.
    const QPoint hover = canvas->mapTo(&m.window, QPoint(900, 80));
    QTest::mouseMove(m.window.windowHandle(), hover);
    ASSERT_TRUE(waitUntil([&] { return canvas->state().hoverTime.has_value(); }, 2000));

    // A new identity key (another clip count) resets the strip in place.
    timeline.clips.pop_back();
    timeline.total_duration_secs = 25;
    m.model.setTimeline(timeline);
    // Comparing the pointers proves that the strip was kept and not rebuilt, which is also why the
    // canvas pointer taken earlier may still be used below.
    EXPECT_EQ(m.content().timelineStrip(), strip);
    EXPECT_FALSE(canvas->state().hoverTime);
    // The pointer already rests on the old spot, so a shift of one pixel gives the window a real
    // movement to report. Hovering must work again after the reset.
    QTest::mouseMove(m.window.windowHandle(), hover + QPoint(1, 0));
    ASSERT_TRUE(waitUntil([&] { return canvas->state().hoverTime.has_value(); }, 2000));
    QCoreApplication::processEvents();
    // This grabs what the screen shows and does not render the widget anew, so pending events are
    // processed first to let repaints through.
    const QImage shot = m.window.screen()->grabWindow(m.window.winId()).toImage();
    testsupport::saveGrab(shot, "shell", "main-window-timeline");
    intake::ImageCache::shared().waitForIdle();  // the lane's thumbnail loads end before the application
    m.window.close();  // hiding the strip reads the playback clock, which goes before the window
}

TEST(MainWindow, MusicLaneShowsTheTracksUnderThePhotos) {
    Main m;
    playback::PlaybackController playback{{}, playback::silentOutput()};
    m.content().installTimelineStrip(playback);
    playback.attach(m.model.transport());
    views::TimelineStrip* strip = m.content().timelineStrip();
    ASSERT_NE(strip, nullptr);
    m.model.setTimeline(views::testing::photoTimeline(6, 40));
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path dir = std::filesystem::path(CORVINELLE_TEST_TMP) / ("main-music-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    model::Playlist playlist;
    for (const int secs : {14, 12, 9}) {
        const auto song = dir / ("Track " + std::to_string(secs) + ".m4a");
        testsupport::writeToneFile(song, {.seconds = double(secs)});
        // The peaks come from decoding the file just written. They are then scaled by a factor
        // between 0.25 and 1: 0.25 at peak 0, about 1 near peak 22, and back to 0.25 near peak 45,
        // where i * 0.07 reaches pi.
        auto peaks = intake::AudioDecoder::waveformPeaks(intake::AudioDecoder::decodeMono(song).samples);
        // A swelling envelope, so the picture shows the bars' shape as well as the tone's.
        for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] *= float(0.25 + 0.75 * std::abs(std::sin(double(i) * 0.07)));
        playlist.emplace_back(song, double(secs), secs == 12 ? 2.0 : 0.0, secs == 12 ? 10.0 : 0.0, peaks,
                              QStringLiteral("Track %1.m4a").arg(secs));
    }
    m.model.setPlaylist(playlist);
    // Index 1 is the 12 second track, the one given the values 2.0 and 10.0. The grips are
    // expected on that same index, because it is the selected one.
    m.model.selectPlaylistItem(playlist[1].id());
    ASSERT_TRUE(waitUntil([&] { return strip->scrollArea()->isVisible(); }, 2000));
    views::TimelineCanvas* canvas = strip->canvas();
    EXPECT_TRUE(canvas->musicLane().showsTrimGrips(1));
    QCoreApplication::processEvents();
    const QImage shot = m.window.screen()->grabWindow(m.window.winId()).toImage();
    testsupport::saveGrab(shot, "shell", "main-window-music-lane");
    intake::ImageCache::shared().waitForIdle();
}

TEST(MenuCommands, ActionsWithoutTheirOperationAreDisabled) {
    Main m;
    // These must be usable with an empty model and no handlers supplied. The assertion on the
    // pointer ends the test before a misspelt name could be dereferenced.
    for (const char* name : {"saveProject", "saveProjectAs", "quit", "help", "reportProblem", "about", "openRecent"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(m.commands.action(name), nullptr);
        EXPECT_TRUE(m.commands.action(name)->isEnabled());
    }
    // With nothing loaded, nothing selected and no text field focused, none of these has anything
    // to act on.
    for (const char* name : {"newProject", "openProject", "closeProject", "importMedia", "importMusic", "undo", "redo",
                             "delete", "playPause", "cut", "copy", "paste", "selectAll"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(m.commands.action(name), nullptr);
        EXPECT_FALSE(m.commands.action(name)->isEnabled());
    }
    EXPECT_EQ(m.commands.action("redo")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(m.commands.action("quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST(MenuCommands, TitlesFollowTheModelAndPlayback) {
    Main m;
    m.model.setUndoMenuTitle("Undo Border Width");
    // There is no wait here, so the model's change must reach the action before setUndoMenuTitle
    // returns.
    EXPECT_EQ(m.commands.action("undo")->text(), "Undo Border Width");
    EXPECT_EQ(m.commands.action("playPause")->text(), "Play");
    m.commands.setPlaying(true);
    EXPECT_EQ(m.commands.action("playPause")->text(), "Pause");
}

TEST(MenuCommands, FocusedTextFieldOwnsUndoAndClipboard) {
    Main m;
    auto* field = new QLineEdit;
    m.content().controlsSlot()->layout()->addWidget(field);
    m.window.activateWindow();
    // A widget reports focus only while its window is active, so activation has to be settled
    // before the field is focused.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m.window));
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }, 2000));
    // With the model unable to undo, an enabled Undo action below can only be due to the focused
    // field.
    ASSERT_FALSE(m.model.canUndo());

    // Nothing has been typed yet, so it is the focus that enables Undo, not the contents of the
    // field's own history.
    EXPECT_TRUE(m.commands.action("undo")->isEnabled());
    EXPECT_TRUE(m.commands.action("paste")->isEnabled());
    QTest::keyClicks(field, "trip");
    m.commands.action("selectAll")->trigger();
    EXPECT_EQ(field->selectedText(), "trip");
    // The four typed letters form one undo step of the line edit, so a single trigger empties it.
    m.commands.action("undo")->trigger();
    EXPECT_EQ(field->text(), "");

    // Moving the focus away hands Undo back to the model, which has nothing to undo, so the action
    // turns off again.
    m.content().setFocus();
    ASSERT_TRUE(waitUntil([&] { return !field->hasFocus(); }, 2000));
    EXPECT_FALSE(m.commands.action("undo")->isEnabled());
}

// Counts lines and not occurrences: a line holding the word twice adds one.
int linesContaining(const QByteArray& log, const QByteArray& word) {
    int count = 0;
    for (const QByteArray& line : log.split('\n')) count += line.contains(word) ? 1 : 0;
    return count;
}

TEST(MenuCommands, HelpTwiceOpensOneWindowAndLogsTwice) {
    Main m;
    // The breadcrumbs are read through a static call and may already hold entries from earlier
    // tests, so the check is on the increase and not on the total.
    const int before = linesContaining(CrashBreadcrumbs::snapshotData(), "open_help");
    QTest::keySequence(&m.window, QKeySequence(Qt::CTRL | Qt::Key_Slash));
    QTest::keySequence(&m.window, QKeySequence(Qt::CTRL | Qt::Key_Slash));
    int helpWindows = 0;
    // The list of top-level widgets includes hidden ones, so a second help window would be counted
    // even if it were not showing.
    for (QWidget* w : QApplication::topLevelWidgets()) helpWindows += w->objectName() == "help" ? 1 : 0;
    EXPECT_EQ(helpWindows, 1);
    ASSERT_NE(HelpWindow::window(), nullptr);
    EXPECT_TRUE(HelpWindow::window()->isVisible());
    EXPECT_EQ(linesContaining(CrashBreadcrumbs::snapshotData(), "open_help"), before + 2);
    HelpWindow::window()->close();
}

}  // namespace
}  // namespace corvinelle::shell
