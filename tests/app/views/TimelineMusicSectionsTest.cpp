/*
 * Drives the slide and music boxes of the controls bar with mouse events and compares the widgets
 * with the model. Data runs both ways: clicks start commands on the model, and changes made on the
 * model reach buttons, labels and rows once the event loop has turned. Tests therefore settle
 * after changing the model before they read a widget, and poll with waitUntil after a command that
 * finishes later. MusicBar drains the remaining jobs before its model goes, while one test
 * destroys the model on purpose with a chain under way.
 */
#include "app/views/MusicSection.h"
#include "app/platform/async/RunDetached.h"
#include "app/views/TimelineSection.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/views/PlaylistListModel.h"
#include "app/views/PlaylistListView.h"
#include "app/views/PlaylistRowDelegate.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/views/ControlsBarFixture.h"

namespace corvinelle::views {
namespace {

namespace fs = std::filesystem;
using testsupport::saveGrab;

TimelineSection* timelineOf(const BarWindow& w) { return w.find<TimelineSection>("timelineSection"); }
MusicSection* musicOf(const BarWindow& w) { return w.find<MusicSection>("musicSection"); }

// The clips' photos in timeline order (a rebuild gives the clips new ids).
std::vector<std::string> clipOrder(const model::AppModel& model) {
    std::vector<std::string> paths;
    for (const auto& clip : model.timeline()->clips) paths.push_back(clip.asset_path);
    return paths;
}

// Tones of `seconds` named a.m4a, b.m4a, ... in a folder of the test's own, imported as tracks.
void importTones(model::AppModel& model, int count, double seconds = 3.0) {
    const fs::path folder = fs::path(CORVINELLE_TEST_TMP) /
                            (std::string("music-box-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    model::PathList tones;
    for (int i = 0; i < count; ++i) {
        const fs::path path = folder / (std::string(1, static_cast<char>('a' + i)) + ".m4a");
        // Lengths differ a little so the tracks differ in content: the same content is imported once.
        testsupport::ToneFile tone;
        // Three tones last 3.0, 3.1 and 3.2 s, which still share the label "0:03" that the tests
        // expect.
        tone.seconds = seconds + 0.1 * i;
        testsupport::writeToneFile(path, tone);
        tones.push_back(path);
    }
    testsupport::runToEnd(model.ingestMusic(tones));
    // The count also shows that no tone was dropped as a duplicate. A fatal assertion leaves just
    // this helper, not the test that called it, and it needs the void return type.
    ASSERT_EQ(model.playlist().size(), static_cast<std::size_t>(count));
}

std::vector<QString> trackNames(const model::AppModel& model) {
    std::vector<QString> names;
    for (const auto& item : model.playlist()) names.push_back(item.displayName);
    return names;
}

// A playing bar with tracks already imported. noted counts the list's selectionNoted signals, so a
// test can tell one follow-up of a selection change from two or none; list belongs to the window
// and is not deleted here.
struct MusicBar : PlayingBar {
    PlaylistListView* list = nullptr;
    int noted = 0;

    explicit MusicBar(int tracks = 3) {
        importTones(model, tracks);
        settle();
        list = musicOf(*this)->list();
        QObject::connect(list, &PlaylistListView::selectionNoted, list, [this] { ++noted; });
    }
    // Sound mixes and pushes started by the edits end while the model and the application live.
    ~MusicBar() {
        // The end of a job may be handled in the event loop and start another job there, so
        // waiting and settling take turns. The destructor's body runs before the base class is
        // torn down, which is why the model can still be used.
        for (int i = 0; i < 3; ++i) {
            async::jobPool().waitForDone();
            settle();
        }
    }
    // Reads the playlist at the time of the call, so the id of a row changes once tracks move or
    // go. Take the ids first when a test removes rows.
    QUuid id(int row) const { return model.playlist()[static_cast<std::size_t>(row)].id(); }
    QPoint rowInWindow(int row) const {
        // visualRect counts from the viewport, but the click goes to the window, so the centre of
        // the row has to be mapped into window coordinates.
        return list->viewport()->mapTo(&window, list->visualRect(list->model()->index(row, 0)).center());
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(handle(), Qt::LeftButton, modifiers, rowInWindow(row));
    }
    // Right-clicks the row and chooses "Remove from Project" in its menu.
    void removeThroughMenu(int row) {
        QTest::mouseClick(handle(), Qt::RightButton, {}, rowInWindow(row));
        QMenu* menu = nullptr;
        // The menu may open after the click has returned, so the active popup is polled; the
        // assignment inside the condition keeps the pointer for the lines below.
        ASSERT_TRUE(waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
        ASSERT_EQ(menu->actions().size(), 1);
        QAction* remove = menu->actions()[0];
        EXPECT_EQ(remove->text(), QStringLiteral("Remove from Project"));
        EXPECT_FALSE(remove->icon().isNull());
        // The pause is 50 ms longer than the double-click interval, so the next press stands apart
        // from the right-click that opened the menu.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // A popup menu is a window of its own: the click goes to its handle, in the menu's
        // coordinates, and not to the bar's window.
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(remove).center());
    }
};

TEST(TimelineSection, ButtonsFollowTheTimelineTheBusyFlagAndClipTrims) {
    {
        BarWindow empty;
        EXPECT_FALSE(timelineOf(empty)->shuffleButton()->isEnabled());
        EXPECT_FALSE(timelineOf(empty)->resetDurationsButton()->isEnabled());
    }
    PlayingBar w;
    TimelineSection* timeline = timelineOf(w);
    QPushButton* shuffle = timeline->shuffleButton();
    QPushButton* reset = timeline->resetDurationsButton();
    EXPECT_EQ(shuffle->text(), QStringLiteral("Shuffle slides"));
    EXPECT_EQ(shuffle->toolTip(), QStringLiteral("Randomize slideshow order now"));
    EXPECT_EQ(reset->toolTip(), QStringLiteral("Restore still/video/title hold lengths (does not change music trims)"));
    EXPECT_TRUE(shuffle->isEnabled());
    EXPECT_FALSE(reset->isEnabled());

    // A reference into the timeline's own list: it is read for the trim and not used after it,
    // because a rebuild replaces the clips.
    const auto& clip = w.model.timeline()->clips.front();
    w.model.setClipTrim(clip.asset_path, clip.duration_secs * 0.8, 0.0);
    ASSERT_TRUE(w.model.hasDurationOverrides());
    BarWindow::settle();
    EXPECT_TRUE(reset->isEnabled());

    // Busy: all three buttons of the two boxes wait, trims or not.
    importTones(w.model, 1);
    // Without a music trim this reset button would be off anyway, and the busy check on it would
    // prove nothing.
    w.model.setMusicTrim(w.model.playlist()[0].id(), 0.5, 2.0);
    w.model.setIsBusy(true);
    BarWindow::settle();
    EXPECT_FALSE(shuffle->isEnabled());
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_FALSE(musicOf(w)->resetButton()->isEnabled());
    w.model.setIsBusy(false);
    BarWindow::settle();
    EXPECT_TRUE(musicOf(w)->resetButton()->isEnabled());

    w.click(reset);
    // The reset finishes after the click has returned and reports itself through the status text,
    // so the overrides are checked once that text is there.
    ASSERT_TRUE(waitUntil([&] { return w.model.status().startsWith(QStringLiteral("Slide durations reset")); }));
    BarWindow::settle();
    EXPECT_FALSE(w.model.hasDurationOverrides());
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_TRUE(shuffle->isEnabled());
}

// The sanitizer builds catch a chain of either button that resumes into the model gone.
TEST(TimelineSection, ChainsOfTheButtonsEndWithTheModel) {
    for (const bool shuffles : {true, false}) {
        SCOPED_TRACE(shuffles ? "shuffle" : "reset");
        {
            PlayingBar w(4);
            const auto& clip = w.model.timeline()->clips.front();
            w.model.setClipTrim(clip.asset_path, clip.duration_secs * 0.8, 0.0);
            BarWindow::settle();
            TimelineSection* timeline = timelineOf(w);
            // Nothing waits after the click: the bar and its model go out of scope right here,
            // while the command's chain may still be pending.
            w.click(shuffles ? timeline->shuffleButton() : timeline->resetDurationsButton());
        }
        // Lets the orphaned chain run to its end without a model. There is no expectation to fail;
        // a bad access is what would stop the test.
        for (int i = 0; i < 3; ++i) {
            async::jobPool().waitForDone();
            testsupport::turnEventLoopFor(std::chrono::milliseconds(50));
        }
    }
}

TEST(TimelineSection, ShuffleWhilePlayingPausesAtOnceAndLeavesTheTransportAtTheStartPaused) {
    PlayingBar w(7);
    ASSERT_EQ(w.model.timeline()->clips.size(), 7u);
    // A fixed seed makes the shuffled order repeatable, so the check that it differs from the old
    // one cannot fail by chance on some runs.
    w.model.seedShuffle(7);
    const auto before = clipOrder(w.model);
    w.playback->syncDuration(false);
    w.playback->seek(2.0);
    w.play();
    // With the last clip selected and the playhead moved to 2 s, neither half of the wait below is
    // true before the shuffle has done its work.
    w.model.selectClip(w.model.timeline()->clips.back().id);
    ASSERT_TRUE(w.playback->isPlaying());

    ASSERT_TRUE(timelineOf(w)->shuffleButton()->isEnabled());
    w.click(timelineOf(w)->shuffleButton());
    // Checked straight after the click and without polling: the pause must not wait for the
    // shuffle to finish.
    EXPECT_FALSE(w.playback->isPlaying());
    ASSERT_TRUE(waitUntil([&] {
        return w.playback->playhead() == 0.0 && w.model.selectedClipId() == w.model.timeline()->clips.front().id;
    }));
    EXPECT_NE(clipOrder(w.model), before);
    // Sorted, both lists must be equal: the shuffle may reorder the photos but neither lose nor
    // repeat one.
    auto sorted = clipOrder(w.model), expected = before;
    std::ranges::sort(sorted);
    std::ranges::sort(expected);
    EXPECT_EQ(sorted, expected);
    // Another turn of the event loop would bring out a late step that starts playback again or
    // moves the playhead.
    BarWindow::settle();
    EXPECT_FALSE(w.playback->isPlaying());
    EXPECT_EQ(w.playback->playhead(), 0.0);
}

TEST(TimelineSection, ShuffleWhilePausedOrWithOneClipStillRewinds) {
    // With a single photo the order cannot change, yet the playhead still has to return to 0 and
    // the first clip to be selected.
    for (const unsigned photos : {3u, 1u}) {
        SCOPED_TRACE(photos);
        PlayingBar w(photos);
        std::vector<std::string> crumbs;
        w.playback->setBreadcrumbHook([&](std::string_view message, std::string_view) { crumbs.emplace_back(message); });
        w.playback->syncDuration(false);
        w.playback->seek(1.0);
        ASSERT_GT(w.playback->playhead(), 0.0);
        ASSERT_TRUE(timelineOf(w)->shuffleButton()->isEnabled());
        w.click(timelineOf(w)->shuffleButton());
        ASSERT_TRUE(waitUntil([&] { return w.playback->playhead() == 0.0; }));
        // Playback was paused before the click, so the shuffle must not record a pause of its own.
        EXPECT_EQ(std::ranges::count(crumbs, "playback_pause"), 0);
        EXPECT_DOUBLE_EQ(w.playback->duration(), w.model.timeline()->total_duration_secs);
        EXPECT_EQ(w.model.selectedClipId(), w.model.timeline()->clips.front().id);
    }
}

TEST(MusicSection, EmptyShowsTheHintAndTracksShowTheirCountNamesAndLengths) {
    BarWindow w;
    MusicSection* music = musicOf(w);
    EXPECT_TRUE(music->trailingLabel()->isHidden());
    EXPECT_EQ(music->notice()->text(), QStringLiteral("Use only music you have the rights to"));
    // Compared as UTF-8 bytes. The literal is split before "14" because a hex escape takes in all
    // hex digits that follow it, and the two digits would become part of the escape.
    EXPECT_EQ(music->hint()->text().toUtf8(), QByteArray("Drop tracks \xC2\xB7 \xE2\x88\x92" "14 LUFS"));
    EXPECT_TRUE(music->hint()->isVisible());
    EXPECT_FALSE(music->list()->isVisible());
    EXPECT_FALSE(music->resetButton()->isEnabled());
    EXPECT_GE(music->width(), 160);
    EXPECT_LE(music->width(), 240);

    importTones(w.model, 3);
    BarWindow::settle();
    EXPECT_EQ(music->trailingLabel()->text(), QStringLiteral("3"));
    EXPECT_TRUE(music->trailingLabel()->isVisible());
    EXPECT_FALSE(music->hint()->isVisible());
    PlaylistListView* list = music->list();
    ASSERT_TRUE(list->isVisible());
    EXPECT_LE(list->height(), PlaylistListView::maximumHeight);
    EXPECT_GE(list->width(), PlaylistListView::minimumWidth);
    EXPECT_LE(list->width(), PlaylistListView::maximumWidth);
    const QAbstractItemModel* rows = list->model();
    ASSERT_EQ(rows->rowCount(), 3);
    EXPECT_EQ(rows->index(1, 0).data().toString(), w.model.playlist()[1].displayName);
    // The second tone lasts 3.1 s; the label shows whole seconds.
    EXPECT_EQ(rows->index(1, 0).data(PlaylistListModel::DurationLabelRole).toString(), QStringLiteral("0:03"));
    EXPECT_EQ(rows->index(1, 0).data(Qt::ToolTipRole).toString(),
              w.model.playlist()[1].displayName + QString::fromUtf8(" \u00B7 ") + QStringLiteral("0:03"));

    // A trimmed track shows what is left of it.
    w.model.setMusicTrim(w.model.playlist()[0].id(), 1.0, 2.5);
    BarWindow::settle();
    // From 1.0 to 2.5 s leaves 1.5 s, and the label cuts the fraction off instead of rounding up
    // to 0:02.
    EXPECT_EQ(rows->index(0, 0).data(PlaylistListModel::DurationLabelRole).toString(), QStringLiteral("0:01"));
    saveGrab(*music, QStringLiteral("controls"), QStringLiteral("music-box"));

    // A long name is cut in its middle within the list's row; the duration stays whole.
    const QString longName = QStringLiteral("An extremely long track name that will never fit.m4a");
    const QFont font = TextStyles::font(TextStyle::Caption2);
    // The layout is computed directly from a row's rectangle and a made-up name, so no file with
    // such a name has to be imported.
    const auto parts = PlaylistRowDelegate::layout(list->visualRect(rows->index(0, 0)), QFontMetrics(font),
                                                   QFontMetrics(font), longName, QStringLiteral("0:03"), false);
    EXPECT_TRUE(parts.shownName.startsWith(QStringLiteral("An ")));
    EXPECT_TRUE(parts.shownName.endsWith(QStringLiteral(".m4a")));
    EXPECT_TRUE(parts.shownName.contains(QChar(0x2026)));
    EXPECT_TRUE(parts.icon.isEmpty());
    EXPECT_GE(parts.duration.left() - parts.name.right(), PlaylistRowDelegate::minimumGap);
}

TEST(MusicSection, ResetMusicDurationsIsOfferedOnlyWithATrim) {
    MusicBar w;
    QPushButton* reset = musicOf(w)->resetButton();
    EXPECT_EQ(reset->text(), QStringLiteral("Reset music duration(s)"));
    EXPECT_EQ(reset->toolTip(), QStringLiteral("Restore each track to its full length (in/out trim cleared; slides unchanged)"));
    EXPECT_FALSE(reset->isEnabled());
    // An out time alone is enough for a trim. Just the last track is trimmed, but the reset
    // reports all three in its status.
    w.model.setMusicTrim(w.id(2), 0.0, 1.5);
    BarWindow::settle();
    ASSERT_TRUE(reset->isEnabled());
    w.click(reset);
    ASSERT_TRUE(waitUntil([&] { return w.model.status() == QStringLiteral("Music durations reset \u00B7 3 track(s)"); }))
        << w.model.status().toStdString();
    EXPECT_FALSE(w.model.hasMusicTrims());
    BarWindow::settle();
    EXPECT_FALSE(reset->isEnabled());
}

TEST(PlaylistListView, SelectionGoesBothWaysAndIsFollowedUpOncePerChange) {
    MusicBar w;
    // A clip must be selected to begin with, or the checks that selecting tracks clears it would
    // pass for nothing.
    ASSERT_TRUE(w.model.selectedClipId().has_value());
    w.clickRow(0);
    w.clickRow(1, Qt::ControlModifier);
    EXPECT_EQ(w.model.selectedPlaylistItemIds(), (model::UuidSet{w.id(0), w.id(1)}));
    EXPECT_FALSE(w.model.selectedClipId().has_value());
    EXPECT_TRUE(w.model.selectedClipIds().empty());
    // Two clicks, two follow-ups: a click that changes the selection must not be counted again
    // when the model's new selection comes back to the list.
    EXPECT_EQ(w.noted, 2);

    // Ctrl-click again takes a row out; Shift extends from the anchor.
    w.clickRow(1, Qt::ControlModifier);
    EXPECT_EQ(w.model.selectedPlaylistItemIds(), model::UuidSet{w.id(0)});
    // The range covers rows 0 to 2, including row 1, which the click before had taken out.
    w.clickRow(2, Qt::ShiftModifier);
    EXPECT_EQ(w.model.selectedPlaylistItemIds(), (model::UuidSet{w.id(0), w.id(1), w.id(2)}));
    EXPECT_EQ(w.noted, 4);

    // From the model: the rows follow and the change is followed up as well.
    w.model.setSelectedPlaylistItemIds({w.id(2)});
    const auto rows = w.list->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 2);
    EXPECT_EQ(w.noted, 5);
    EXPECT_EQ(w.model.selectedPlaylistItemIds(), model::UuidSet{w.id(2)});

    // A bar that opens on a selection shows it without following it up: the clip stays selected.
    w.window.hide();  // the first list, off screen, follows nothing up either
    // With the first list hidden, the clip and the track can be selected together. Were it
    // visible, its follow-up would clear the clip, as the clicks above did.
    w.model.selectClip(w.model.timeline()->clips.front().id);
    w.model.setSelectedPlaylistItemIds({w.id(1)});
    ControlsBar second(w.model, *w.playback);
    second.resize(2400, 400);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    BarWindow::settle();
    auto* secondList = second.findChild<PlaylistListView*>();
    ASSERT_NE(secondList, nullptr);
    ASSERT_EQ(secondList->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(secondList->selectionModel()->selectedRows()[0].row(), 1);
    // The lasting clip selection is the evidence that the second list did not follow up the
    // selection it opened with.
    EXPECT_TRUE(w.model.selectedClipId().has_value());
}

TEST(PlaylistListView, RemoveFromProjectTakesTheSelectionOnlyWhenTheRowIsPartOfIt) {
    MusicBar w;
    const QUuid a = w.id(0), b = w.id(1);
    w.clickRow(0);
    w.clickRow(1, Qt::ControlModifier);
    ASSERT_EQ(w.model.selectedPlaylistItemIds().size(), 2u);

    // Row 2 is outside the selection of rows 0 and 1, so it goes alone and the selected tracks
    // stay.
    w.removeThroughMenu(2);
    // The playlist can shrink before the command is over, so the wait also covers the busy flag;
    // the next steps need an idle model.
    ASSERT_TRUE(waitUntil([&] { return w.model.playlist().size() == 2 && !w.model.isBusy(); }));
    EXPECT_EQ(w.model.playlist()[0].id(), a);
    EXPECT_EQ(w.model.playlist()[1].id(), b);

    // The removal cleared the selection. A text input holding the focus does not swallow the
    // chosen command (the menu is triggered directly: a click would move the focus to the list).
    w.clickRow(0);
    w.clickRow(1, Qt::ControlModifier);
    ASSERT_EQ(w.model.selectedPlaylistItemIds(), (model::UuidSet{a, b}));
    auto* field = new QLineEdit(&w.window);
    field->show();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    // Emptied so that the check below sees the steps of this removal and nothing from the earlier
    // one.
    w.model.clearUndoStack();
    // The caller owns the menu that makeRowMenu returns; it lives until the end of the test, past
    // the removal its action starts.
    std::unique_ptr<QMenu> menu(w.list->makeRowMenu(1));
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions()[0]->trigger();
    ASSERT_TRUE(waitUntil([&] { return w.model.playlist().empty() && !w.model.isBusy(); }));
    // Two tracks went, but in a single undo step.
    EXPECT_EQ(undoSteps(w.model), std::vector<std::string>{"Remove Music"});
    BarWindow::settle();
    EXPECT_TRUE(musicOf(w)->hint()->isVisible());
    EXPECT_TRUE(musicOf(w)->trailingLabel()->isHidden());
}

TEST(PlaylistListView, ADroppedRowMovesThroughTheModelUnlessSeveralTracksAreSelected) {
    MusicBar w;
    QAbstractItemModel* rows = w.list->model();
    // Makes the same calls as a drag in the view: the source row is packed as mime data and
    // dropped in front of row `to`. The caller owns that data.
    const auto drop = [&](int from, int to) {
        std::unique_ptr<QMimeData> data(rows->mimeData({rows->index(from, 0)}));
        // Reported as not dropped, so the view never removes the dragged rows itself.
        EXPECT_FALSE(rows->dropMimeData(data.get(), Qt::MoveAction, to, 0, {}));
    };
    const auto n = trackNames(w.model);
    // Row 0 goes in front of row 2 and so ends up second: n0 n1 n2 becomes n1 n0 n2.
    drop(0, 2);
    const std::vector<QString> moved{n[1], n[0], n[2]};
    EXPECT_EQ(trackNames(w.model), moved);
    EXPECT_EQ(rows->index(0, 0).data().toString(), n[1]);

    w.clickRow(0);
    w.clickRow(2, Qt::ControlModifier);
    // The same drop would swap the first two tracks again if it were carried out; with two tracks
    // selected the order has to stay.
    drop(0, 2);
    EXPECT_EQ(trackNames(w.model), moved);
}

}  // namespace
}  // namespace corvinelle::views
