#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/intake/ImageCache.h"
#include "app/looks/TitleSlide.h"
#include "app/model/AppModel.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/desktop/TextInputFocus.h"
#include "app/views/timeline/ContextMenuAnchor.h"
#include "app/views/timeline/PhotoLane.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TimelineMenus.h"
#include "app/views/timeline/TimelineStrip.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/VideoFixtures.h"
#include "tests/app/support/ViewTesting.h"
#include "tests/app/views/LaneFixtures.h"
#include "tests/app/views/SilentPlayback.h"

namespace corvinelle::views {
namespace {

namespace fs = std::filesystem;
namespace TC = TimelineConstants;
using testsupport::waitUntil;

// The thumbnails and the sound a trim asks to mix again are made on the pool; they end, and their
// results come back, before the application can go.
void settleBackgroundWork() {
    intake::ImageCache::shared().waitForIdle();
    EXPECT_TRUE(waitUntil([] { return async::jobPool().activeThreadCount() == 0; }, 20000));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A real model over a real engine session holding a generated 10-s video and three photos, shown
// in a strip with a text field under it. The timeline is laid by hand: the video at 0...10 s
// (in point 0), then the photos for 3 s each.
struct MenuProject {
    QTemporaryDir dir;
    model::AppModel model;
    std::unique_ptr<playback::PlaybackController> playback = silentPlayback();
    QWidget window;
    TimelineStrip* strip = new TimelineStrip(model, *playback);
    QLineEdit* field = new QLineEdit;
    std::string video;
    std::vector<std::string> photos;

    MenuProject() {
        const fs::path root = dir.path().toStdString();
        video = (root / "v.mp4").string();
        testsupport::writeVideoClip(video, {.fps = 25, .frameCount = 250});
        model::PathList files{video};
        for (int i = 0; i < 3; ++i) {
            photos.push_back((root / ("p" + std::to_string(i) + ".jpg")).string());
            testsupport::writeNoisePhoto(photos.back(), unsigned(31 + i));
            files.push_back(photos.back());
        }
        model.setTitleSlideEnabled(false);
        testsupport::runToEnd(model.ingestMediaFiles(files));

        bridge::TimelineDTO timeline;
        timeline.clips.push_back({.id = "v", .asset_path = video, .duration_secs = 10, .transition = "crossfade_depth"});
        for (int i = 0; i < 3; ++i) {
            timeline.clips.push_back({.id = "p" + std::to_string(i), .asset_path = photos[std::size_t(i)],
                                      .duration_secs = 3, .transition = "crossfade_depth"});
        }
        timeline.total_duration_secs = 19;
        model.setTimeline(timeline);
        playback->attach(model.transport());

        auto* column = new QVBoxLayout(&window);
        column->addWidget(strip);
        column->addWidget(field);
        window.resize(1040, strip->sizeHint().height() + 60);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The strip and the controller go first, so that their chains (a removal, a soundtrack mix)
    // stop at their next await instead of starting work that outlives the test.
    ~MenuProject() {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        delete strip;
        playback.reset();
        settleBackgroundWork();
    }

    TimelineCanvas& canvas() { return *strip->canvas(); }
    const AnchorReading& reading() { return strip->menuAnchor().reading(); }
    // A point of the canvas in the window.
    QPoint inWindow(QPointF p) { return canvas().mapTo(&window, p.toPoint()); }
    // `fraction` of the way across clip k's cell, at its middle height.
    QPoint photoPoint(std::size_t k, double fraction) {
        for (const auto& cell : canvas().photoLane().frame().cells) {
            if (cell.index != k) continue;
            const QRectF r = canvas().photoLane().cellRect(cell);
            return inWindow(QPointF(r.left() + fraction * r.width(), r.center().y()));
        }
        ADD_FAILURE() << "no cell " << k;
        return {};
    }
    // `fraction` of the way across track k's cell.
    QPoint musicPoint(std::size_t k, double fraction) {
        const auto& l = canvas().layout();
        const double x = l.trackW * l.tracks[k].start() / l.total;
        const double w = l.trackW * l.tracks[k].duration() / l.total;
        return inWindow(QPointF(TC::gutter + x + fraction * w, TC::musicTop + TC::audioHeight / 2));
    }
    QMenu* rightClick(QPoint at) {
        QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, at);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    // Clicks the item: the menu closes, then the item acts.
    void choose(QMenu* menu, const QString& text) {
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() != text) continue;
            ASSERT_TRUE(action->isEnabled()) << text.toStdString();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            return;
        }
        FAIL() << "no item " << text.toStdString();
    }
    const bridge::ClipDTO& clip(std::size_t k) { return model.timeline()->clips[k]; }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& c : model.timeline()->clips) out.push_back(c.asset_path);
        return out;
    }
};

std::vector<QString> texts(QMenu* menu) {
    std::vector<QString> out;
    for (QAction* action : menu->actions()) {
        out.push_back(action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isEnabled() ? "" : " (off)"));
    }
    return out;
}

TEST(TimelineCellMenu, VideoTrimsActAfterTheMenuClosesAtTheTimeOfTheirBuild) {
    MenuProject p;
    QMenu* menu = p.rightClick(p.photoPoint(0, 0.5));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts(menu), (std::vector<QString>{"Set Start Here", "Set End Here", "Reset Length (off)", "-",
                                                 "Mute Video Sound", "Remove from Project"}));
    ASSERT_TRUE(p.reading().stampedTime);
    const double here = *p.reading().stampedTime;
    EXPECT_NEAR(here, 5, 0.05);

    p.choose(menu, "Set Start Here");
    EXPECT_EQ(p.clip(0).duration_secs, 10);  // nothing before the event loop turns
    p.playback->seek(2);                      // a playhead moved since the build changes nothing
    ASSERT_TRUE(waitUntil([&] { return p.clip(0).trim_in_secs > 0; }, 5000));
    EXPECT_NEAR(p.clip(0).trim_in_secs, here, 1e-6);
    EXPECT_NEAR(p.clip(0).duration_secs, 10 - here, 1e-6);
    EXPECT_NEAR(p.playback->duration(), p.model.timeline()->total_duration_secs, 1e-9);

    // Now trimmed: the reset is offered and brings the whole source back.
    menu = p.rightClick(p.photoPoint(0, 0.5));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts(menu)[2], "Reset Length");
    p.choose(menu, "Reset Length");
    ASSERT_TRUE(waitUntil([&] { return p.clip(0).trim_in_secs == 0; }, 5000));
    EXPECT_NEAR(p.clip(0).duration_secs, 10, 1e-6);

    menu = p.rightClick(p.photoPoint(0, 0.5));
    const double end = *p.reading().stampedTime;
    p.choose(menu, "Set End Here");
    ASSERT_TRUE(waitUntil([&] { return p.clip(0).duration_secs < 9; }, 5000));
    EXPECT_NEAR(p.clip(0).duration_secs, end, 1e-6);
    EXPECT_EQ(p.clip(0).trim_in_secs, 0);
    EXPECT_NEAR(p.playback->duration(), p.model.timeline()->total_duration_secs, 1e-9);
}

TEST(TimelineCellMenu, MusicTrimsActAtThePointedTimeAndTheResetClearsBothPoints) {
    MenuProject p;
    // A 13-s track and a 4-s one crossfading 3 s into it: the second lies at 10...14 s.
    p.model.setPlaylist({testing::song(13), testing::song(4)});
    ASSERT_NEAR(p.canvas().layout().tracks[1].start(), 10, 1e-9);
    const QUuid second = p.model.playlist()[1].id();

    QMenu* menu = p.rightClick(p.musicPoint(1, 0.3));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts(menu), (std::vector<QString>{"Set Start Here", "Set End Here (off)", "Reset Length (off)", "-",
                                                 "Remove from Project"}));
    const double here = *p.reading().stampedTime;
    EXPECT_NEAR(here, 11.2, 0.05);
    p.choose(menu, "Set Start Here");
    EXPECT_EQ(p.model.playlist()[1].musicInSecs, 0);
    ASSERT_TRUE(waitUntil([&] { return p.model.playlist()[1].musicInSecs > 0; }, 5000));
    EXPECT_EQ(p.model.playlist()[1].id(), second);
    EXPECT_NEAR(p.model.playlist()[1].musicInSecs, here - 10, 1e-9);
    EXPECT_EQ(p.model.playlist()[1].musicOutSecs, 4);

    menu = p.rightClick(p.musicPoint(1, 0.3));
    ASSERT_NE(menu, nullptr);
    p.choose(menu, "Reset Length");
    ASSERT_TRUE(waitUntil([&] { return p.model.playlist()[1].musicInSecs == 0; }, 5000));
    EXPECT_EQ(p.model.playlist()[1].musicOutSecs, 0);
}

TEST(TimelineCellMenu, RemovalTakesTheSelectionOnlyWhenTheCellIsPartOfIt) {
    {
        // One of three selected: all three go, even with a text field focused when it runs.
        MenuProject p;
        p.model.selectClip("p0");
        p.model.selectClip("p1", playback::SelectionClickMode::toggle);
        p.model.selectClip("p2", playback::SelectionClickMode::toggle);
        p.field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return platform::desktop::isTextInputFocused(); }, 2000));
        // The removal as the menu would run it (a right click would take the focus).
        const auto items = p.canvas().contextMenuItems(p.canvas().mapFrom(&p.window, p.photoPoint(2, 0.5)));
        ASSERT_EQ(items.back().text, "Remove from Project");
        items.back().action();
        ASSERT_TRUE(waitUntil([&] { return p.model.timeline() && p.model.timeline()->clips.size() == 1; }, 20000));
        EXPECT_EQ(p.paths(), std::vector<std::string>{p.video});
    }
    for (const bool selectOthers : {true, false}) {
        SCOPED_TRACE(selectOthers);
        MenuProject p;
        if (selectOthers) {
            p.model.selectClip("p0");
            p.model.selectClip("p1", playback::SelectionClickMode::toggle);
        } else {
            p.model.selectClip("p2");
        }
        p.choose(p.rightClick(p.photoPoint(3, 0.5)), "Remove from Project");
        ASSERT_TRUE(waitUntil([&] { return p.model.timeline() && p.model.timeline()->clips.size() == 3; }, 20000));
        EXPECT_EQ(p.paths().size(), 3u);
        EXPECT_EQ(std::ranges::count(p.paths(), p.photos[2]), 0);
    }

    // Tracks: the playlist selection, kept in playlist order.
    MenuProject p;
    p.model.setPlaylist({testing::song(5), testing::song(5), testing::song(5), testing::song(5)});
    const auto ids = [&] {
        std::vector<QUuid> out;
        for (const auto& item : p.model.playlist()) out.push_back(item.id());
        return out;
    };
    const auto before = ids();
    p.model.selectPlaylistItem(before[1]);
    p.model.selectPlaylistItem(before[0], playback::SelectionClickMode::toggle);
    // At 3 s tracks 0 (0...5 s) and 1 (2...7 s) overlap; both selected, the later is on top.
    QMenu* menu = p.rightClick(p.musicPoint(0, 0.6));
    p.choose(menu, "Remove from Project");
    ASSERT_TRUE(waitUntil([&] { return p.model.playlist().size() == 2; }, 5000));
    EXPECT_EQ(ids(), (std::vector<QUuid>{before[2], before[3]}));

    p.model.selectPlaylistItem(before[2]);
    p.choose(p.rightClick(p.musicPoint(1, 0.9)), "Remove from Project");
    ASSERT_TRUE(waitUntil([&] { return p.model.playlist().size() == 1; }, 5000));
    EXPECT_EQ(ids(), std::vector<QUuid>{before[2]});
}

TEST(TimelineCellMenu, RightClicksOffTheCellsAndKeyboardMenusOpenNothing) {
    MenuProject p;
    p.playback->seek(6);
    ASSERT_NE(p.rightClick(p.photoPoint(0, 0.5)), nullptr);
    ASSERT_TRUE(p.reading().stampedTime);
    QApplication::activePopupWidget()->close();

    // The ruler: no cell, so the stamp is cleared and the playhead rule applies.
    EXPECT_EQ(p.rightClick(p.inWindow(QPointF(300, TC::rulerTop + 5))), nullptr);
    EXPECT_FALSE(p.reading().stampedTime);
    EXPECT_EQ(p.reading().playhead, 6);
    EXPECT_NEAR(p.reading().time(0, 10, 2), 6, 1e-12);

    // Shift+F10 or the Menu key: no cell is pointed at.
    const QPoint onVideo = p.canvas().mapFrom(&p.window, p.photoPoint(0, 0.5));
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, onVideo, p.canvas().mapToGlobal(onVideo));
    QApplication::sendEvent(&p.canvas(), &keyboard);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Shown again after hiding: cells registered afresh, the stamp kept through the disarm.
    p.rightClick(p.photoPoint(0, 0.5));
    QApplication::activePopupWidget()->close();
    p.strip->hide();
    EXPECT_FALSE(p.strip->menuAnchor().isArmed());
    EXPECT_TRUE(p.strip->menuAnchor().cells().empty());
    EXPECT_TRUE(p.reading().stampedTime);
    p.strip->show();
    EXPECT_TRUE(p.strip->menuAnchor().isArmed());
    EXPECT_EQ(p.strip->menuAnchor().cells().size(), 4u);
}

// Without an engine: the title slide and a deck of cards whose first card is the video.
TEST(TimelineCellMenu, TitleAndMuteActAtOnceAndADeckOffersItsFirstCard) {
    QTemporaryDir dir;
    const std::string video = (fs::path(dir.path().toStdString()) / "v.mp4").string();
    testsupport::writeVideoClip(video, {.frameCount = 100});
    model::AppModel model;
    playback::PlaybackController playback{{}, playback::silentOutput()};
    bridge::TimelineDTO timeline;
    timeline.clips.push_back({.id = std::string(looks::TitleSlide::clipId),
                              .asset_path = std::string(looks::TitleSlide::assetPath), .duration_secs = 3});
    const std::vector<std::string> cards{video, "/photos/a.jpg", "/photos/b.jpg"};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        bridge::ClipDTO card{.id = "d" + std::to_string(i), .asset_path = cards[i], .duration_secs = 4,
                             .transition = "deck_of_cards"};
        card.deckStackCount = 3;
        card.deckStackIndex = std::int64_t(i);
        timeline.clips.push_back(card);
    }
    timeline.total_duration_secs = 15;
    if (!model.titleSlideEnabled()) {
        // Switching the title on lays the title alone, on a later turn: before the hand-laid timeline.
        model.setTitleSlideEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return model.timeline() && model.timeline()->clips.size() == 1; }, 5000));
    }
    model.setTimeline(timeline);
    playback.attach(model.transport());
    TimelineStrip strip(model, playback);
    strip.resize(1020, strip.sizeHint().height());
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    strip.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&strip));

    const auto rightClick = [&](std::size_t k) -> QMenu* {
        for (const auto& cell : strip.canvas()->photoLane().frame().cells) {
            if (cell.index != k) continue;
            const QPoint at = strip.canvas()->mapTo(&strip, strip.canvas()->photoLane().cellRect(cell).center().toPoint());
            QTest::mouseClick(strip.windowHandle(), Qt::RightButton, {}, at);
            return qobject_cast<QMenu*>(QApplication::activePopupWidget());
        }
        return nullptr;
    };
    QMenu* deck = rightClick(1);
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(texts(deck).size(), 6u);
    QAction* mute = deck->actions()[4];
    ASSERT_EQ(mute->text(), "Mute Video Sound");
    QTest::mouseClick(deck, Qt::LeftButton, {}, deck->actionGeometry(mute).center());
    EXPECT_TRUE(model.isVideoMuted(video));  // at once, not on a later turn

    QMenu* title = rightClick(0);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(texts(title), std::vector<QString>{"Disable Title Slide"});
    QTest::mouseClick(title, Qt::LeftButton, {}, title->actionGeometry(title->actions()[0]).center());
    EXPECT_FALSE(model.titleSlideEnabled());
    settleBackgroundWork();
}

}  // namespace
}  // namespace corvinelle::views
