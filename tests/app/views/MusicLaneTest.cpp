/*
 * Plays whole mouse gestures on the music lane of a real timeline strip and checks what each one
 * becomes: a reorder, a playhead scrub, a click that selects, or a trim. MusicStrip sets up a
 * layout with known numbers, so that a lane position can be read as a time and a cell's edges are
 * known in advance. A test presses, moves and releases through the window, looks at the shared
 * TimelineState and the lane's derived values in mid-gesture, and after the release at the model's
 * order, selection and undo entries. The last test checks painted pixels instead.
 */
#include "app/views/timeline/MusicLane.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/intake/AudioDecoder.h"
#include "app/intake/ImageCache.h"
#include "app/model/AppModel.h"
#include "app/platform/async/RunDetached.h"
#include "app/views/TextStyles.h"
#include "app/views/timeline/MusicTrackGeometry.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TimelineStrip.h"
#include "app/views/timeline/TrimTracker.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"
#include "tests/app/views/LaneFixtures.h"

namespace corvinelle::views {
namespace {

namespace fs = std::filesystem;
namespace TC = TimelineConstants;
using playback::PlaybackTestAccess;

const QString suite = QStringLiteral("timeline");

// Three generated tones of 12, 10 and 8 s, their peaks decoded as an import makes them, under a
// 30-s timeline on a real model and controller, the time track 300 pt wide: 10 pt a second.
// The tracks sit at 0–12, 9–19 and 16–24 s, so their cells span 0–120, 90–190 and 160–240 pt.
struct MusicStrip {
    // The process id keeps test processes that run at the same time out of each other's files.
    fs::path dir = fs::path(CORVINELLE_TEST_TMP) / ("music-lane-" + std::to_string(::getpid()));
    model::AppModel model;
    playback::PlaybackController playback{{}, playback::silentOutput()};
    TimelineStrip strip{model, playback};
    std::vector<QUuid> ids;

    MusicStrip() {
        fs::create_directories(dir);
        model.setTimeline(testing::photoTimeline(6, 30));
        model::Playlist playlist;
        // Neighbours overlap by 3 s, which gives the start times above: 12 − 3 = 9 for the second
        // track and 9 + 10 − 3 = 16 for the third.
        for (const int secs : {12, 10, 8}) {
            const fs::path song = dir / ("tone-" + std::to_string(secs) + ".m4a");
            // Tests in one process share the folder, so the tones are generated once and reused.
            if (!fs::exists(song)) testsupport::writeToneFile(song, {.seconds = double(secs)});
            const auto peaks = intake::AudioDecoder::waveformPeaks(intake::AudioDecoder::decodeMono(song).samples);
            playlist.emplace_back(song, double(secs), 0.0, 0.0, peaks,
                                  QStringLiteral("tone-%1.m4a").arg(secs));
            // Kept in the original order; tests name tracks by these ids and compare them with
            // order() to show that nothing moved.
            ids.push_back(playlist.back().id());
        }
        model.setPlaylist(playlist);
        playback.attach(model.transport());
        strip.resize(342, strip.sizeHint().height());
        strip.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&strip));
        // The positions in the tests rest on these two values: if the strip's margins change, this
        // fails first, and the width of 342 has to be adapted.
        EXPECT_DOUBLE_EQ(canvas().layout().trackW, 300);
        EXPECT_DOUBLE_EQ(canvas().layout().total, 30);
    }
    // The thumbnail loads and the sound jobs the strip started (mixes, auditions) finish and report
    // before the application can go.
    ~MusicStrip() {
        intake::ImageCache::shared().waitForIdle();
        // A finished job's report may start the next step of its chain: a few rounds.
        for (int round = 0; round < 5; ++round) {
            async::jobPool().waitForDone(10000);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
    }
    TimelineCanvas& canvas() { return *strip.canvas(); }
    TimelineState& state() { return canvas().state(); }
    MusicLane& lane() { return canvas().musicLane(); }
    QWindow* window() { return strip.windowHandle(); }
    // A point of the music lane (x from time 0) in the window.
    QPoint at(double laneX) {
        // The canvas begins with a gutter before time 0, so it is added to x; y is the middle of
        // the lane's height.
        return canvas().mapTo(&strip, QPointF(TC::gutter + laneX, TC::musicTop + TC::audioHeight / 2)).toPoint();
    }
    void press(double laneX, Qt::KeyboardModifiers mods = {}) { QTest::mousePress(window(), Qt::LeftButton, mods, at(laneX)); }
    void moveTo(double laneX) { QTest::mouseMove(window(), at(laneX)); }
    void release(double laneX, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseRelease(window(), Qt::LeftButton, mods, at(laneX));
    }
    void drag(double from, double to, int steps = 4) {
        press(from);
        for (int i = 1; i <= steps; ++i) moveTo(from + (to - from) * i / steps);
        release(to);
    }
    std::vector<QUuid> order() const {
        std::vector<QUuid> out;
        for (const auto& item : model.playlist()) out.push_back(item.id());
        return out;
    }
    // The names show both which action was recorded and that a gesture of many moves left just one
    // entry.
    std::vector<std::string> undoNames() {
        std::vector<std::string> names;
        for (const auto& e : model::AppModelTestAccess::undoStack(model).undoEntries()) names.push_back(e.actionName);
        return names;
    }
    QImage grab() { return canvas().grab().toImage(); }
};

TEST(MusicLane, DraggingATrackPastItsNeighbourMovesItThere) {
    MusicStrip s;
    const auto before = s.order();
    s.press(30);  // centre of the first cell: 60
    s.moveTo(60);
    s.moveTo(130);  // the centre moved to 160, past the second's 140
    ASSERT_EQ(s.state().draggingTrackId, before[0]);
    // The dragged centre at 160 is past the second track's 140 but short of the third's 200. The
    // index counts the dragged track as still in the list, so 2 means before the third.
    EXPECT_EQ(s.state().musicDropInsertIndex, 2u);
    EXPECT_EQ(s.lane().derived().shownInsertIndex, 2u);
    EXPECT_DOUBLE_EQ(musicInsertX(2, s.lane().derived().frames, 300), 160);  // the third's leading edge
    // While a drag runs, the state holds a frozen copy of the frames; it has to be gone after the
    // release, together with the dragged id and the insert index.
    EXPECT_TRUE(s.state().frozenMusicFrames);
    EXPECT_EQ(s.model.selectedPlaylistItemIds(), model::UuidSet{before[0]});
    EXPECT_FALSE(s.strip.scrollArea()->horizontalScrollBar()->isEnabled());
    testsupport::saveGrab(s.canvas(), suite, QStringLiteral("music-lane-mid-drag"));
    s.release(130);
    EXPECT_EQ(s.order(), (std::vector<QUuid>{before[1], before[0], before[2]}));
    EXPECT_EQ(s.undoNames(), std::vector<std::string>{"Reorder Music"});
    EXPECT_FALSE(s.state().draggingTrackId);
    EXPECT_FALSE(s.state().frozenMusicFrames);
    EXPECT_FALSE(s.state().musicDropInsertIndex);

    // The last track (now 160–240) dragged past the lane's end opens the slot after itself.
    s.press(230);
    s.moveTo(300);
    s.moveTo(330);
    // The new order keeps the last cell at 160–240, because the first two lengths only changed
    // places. Its centre moves from 200 to 300, behind every track, which is index 3 in a list of
    // three.
    EXPECT_EQ(s.state().musicDropInsertIndex, 3u);
    EXPECT_EQ(s.lane().derived().shownInsertIndex, 2u);  // shown in its own place
    s.release(330);
    EXPECT_EQ(s.order(), (std::vector<QUuid>{before[1], before[0], before[2]}));
    // A drop that leaves the order as it was records nothing, so the entry from the first drag is
    // still the only one.
    EXPECT_EQ(s.undoNames().size(), 1u);
}

TEST(MusicLane, DragsOffTheTracksScrubTheEmptyLaneToo) {
    MusicStrip s;
    // The second round repeats the gesture with no tracks at all; both must behave alike.
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        if (empty) s.model.setPlaylist({});
        // Taken by value, so that it keeps the counts from before the gesture for the differences
        // below.
        const auto before = PlaybackTestAccess::gestureCalls(s.playback);
        // The last cell ends at 240, so 270 is bare lane even while there are tracks.
        s.press(270);
        // Exactly 8 pt from the press is enough to start the scrub. At 10 pt a second, 262 is 26.2
        // s.
        s.moveTo(262);
        EXPECT_TRUE(s.state().isDraggingPlayhead);
        EXPECT_TRUE(PlaybackTestAccess::isPlayheadScrubbing(s.playback));
        EXPECT_DOUBLE_EQ(s.playback.playhead(), 26.2);
        s.moveTo(250);
        EXPECT_DOUBLE_EQ(s.playback.playhead(), 25);
        s.moveTo(266);  // back under 8 pt from the press: still a scrub, not a click
        s.release(266);
        EXPECT_DOUBLE_EQ(s.playback.playhead(), 26.6);
        EXPECT_FALSE(s.state().isDraggingPlayhead);
        EXPECT_FALSE(PlaybackTestAccess::isPlayheadScrubbing(s.playback));
        EXPECT_FALSE(s.state().draggingTrackId);
        const auto& calls = PlaybackTestAccess::gestureCalls(s.playback);
        // Begin and end must come in pairs, one of each per gesture, however many moves lie
        // between.
        EXPECT_EQ(calls.scrubBegins - before.scrubBegins, 1);
        EXPECT_EQ(calls.scrubEnds - before.scrubEnds, 1);
    }
    EXPECT_TRUE(s.undoNames().empty());
}

TEST(MusicLane, ShortDragsSelectAndTwoSelectedNeitherMoveNorShowRails) {
    MusicStrip s;
    // Puts the playhead away from the track's start, so that the jump to 9 s can be seen.
    s.playback.seek(20);
    s.press(150);  // the second track alone
    // The pointer gets 6 and then 7 pt away, under the 8 that make a drag, so the release counts
    // as a click.
    s.moveTo(156);
    s.release(157);
    EXPECT_EQ(s.model.selectedPlaylistItemIds(), model::UuidSet{s.ids[1]});
    EXPECT_DOUBLE_EQ(s.playback.playhead(), 9);  // the track's start
    EXPECT_FALSE(s.state().draggingTrackId);
    EXPECT_TRUE(s.lane().showsTrimGrips(1));
    EXPECT_EQ(s.lane().derived().trimTargetId, s.ids[1]);

    s.model.selectPlaylistItem(s.ids[0]);
    // Toggling adds the third track to the selection instead of replacing the first. With two
    // selected there is no single track to trim, so no cell shows grips.
    s.model.selectPlaylistItem(s.ids[2], playback::SelectionClickMode::toggle);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(s.lane().showsTrimGrips(i)) << i;
    EXPECT_FALSE(s.lane().derived().trimTargetId);
    // The press lands on the second track, which is not selected. The 50 pt of movement must start
    // neither a track drag nor a scrub.
    s.press(150);
    s.moveTo(170);
    s.moveTo(200);
    EXPECT_FALSE(s.state().draggingTrackId);
    EXPECT_FALSE(s.state().isDraggingPlayhead);
    s.release(200);
    EXPECT_EQ(s.order(), s.ids);
    // The playhead stood at 9 s from the click above, so 200 pt ÷ 10 = 20 can only come from this
    // release.
    EXPECT_DOUBLE_EQ(s.playback.playhead(), 20);  // the release position
    EXPECT_EQ(s.model.selectedPlaylistItemIds(), (model::UuidSet{s.ids[0], s.ids[2]}));
}

TEST(MusicLane, TheSelectedTracksTrailingEdgeTrimsItInOneStepWithTheSongHeard) {
    MusicStrip s;
    s.model.selectPlaylistItem(s.ids[0]);
    int reloads = 0;
    // Declared after the counter, so it is destroyed before the value the observer writes to.
    QObject context;
    bridge::NotificationHub::instance().observe(QString(bridge::corvinellePreviewAudioNeedsReload), &context,
                                                [&](const QVariant&) { ++reloads; });
    const auto& targets = s.canvas().musicTrimTracker().targets();
    ASSERT_EQ(targets.size(), 2u);  // the selected track's two edges, 14 pt wide
    // The first cell ends at 120, and 120 − 14 = 106.
    EXPECT_EQ(targets[1].frame, QRectF(106, 0, 14, 1));
    EXPECT_TRUE(s.lane().showsTrimGrips(0));

    const auto before = PlaybackTestAccess::gestureCalls(s.playback);
    // 115 lies in the edge's 106–120 as well as in the second cell's 90–190. Were the cell to win,
    // this would select or drag the second track instead.
    s.press(115);  // also inside the second cell: the edge takes it
    EXPECT_TRUE(s.state().trimSession);
    EXPECT_TRUE(s.playback.isMusicTrimAuditioning());
    // Five moves of 20 pt, from 115 down to 15, are 100 pt or 10 s, which leaves 2 of the 12 s.
    for (int x = 95; x >= 15; x -= 20) s.moveTo(x);
    EXPECT_NEAR(s.model.playlist()[0].usableDuration(), 2, 1e-9);
    EXPECT_TRUE(s.playback.isMusicTrimAuditioning());
    // During the drag the song is heard through the audition; the preview's audio is asked to
    // reload only after the release.
    EXPECT_EQ(reloads, 0);
    EXPECT_FALSE(s.state().draggingTrackId);  // the lane's own drag never started
    s.release(15);
    EXPECT_FALSE(s.state().trimSession);
    EXPECT_FALSE(s.playback.isMusicTrimAuditioning());
    const auto& calls = PlaybackTestAccess::gestureCalls(s.playback);
    EXPECT_EQ(calls.trimAuditionBegins - before.trimAuditionBegins, 1);
    EXPECT_EQ(calls.trimAuditionEnds - before.trimAuditionEnds, 1);
    EXPECT_NEAR(s.model.playlist()[0].usableDuration(), 2, 1e-9);  // 10 s shorter
    EXPECT_EQ(s.undoNames(), std::vector<std::string>{"Trim Music"});
    // The request arrives some time after the release. Once the first is in, the events still
    // pending are handled too, so that a second request would be caught by the exact count below.
    ASSERT_TRUE(testsupport::waitUntil([&] { return reloads >= 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(s.order(), s.ids);
    EXPECT_EQ(s.model.selectedPlaylistItemIds(), model::UuidSet{s.ids[0]});
}

// How far a pixel lies from the lane's background, per channel.
std::array<int, 3> overBackground(const QImage& image, QPointF p, const QColor& background) {
    // The differences keep their sign, so a tint darker than the background can be compared as
    // well.
    const QColor c = testsupport::pixelAt(image, p);
    return {c.red() - background.red(), c.green() - background.green(), c.blue() - background.blue()};
}

TEST(MusicLane, UnselectedCellsDimAndTheSelectedOneHasItsBorder) {
    MusicStrip s;
    const QRectF first = s.lane().cellRect(s.lane().derived().frames[0]);
    const QRectF second = s.lane().cellRect(s.lane().derived().frames[1]);
    const QColor background = TextStyles::controlBackground(s.canvas().palette());
    const QPointF tintOnly(first.left() + 60, first.top() + 1.5);  // above the title, left of the next cell
    const auto plain = overBackground(s.grab(), tintOnly, background);
    // The tint has to differ from the background, or the comparison below would hold with zeros on
    // both sides.
    EXPECT_NE(plain, (std::array<int, 3>{0, 0, 0}));

    s.model.selectPlaylistItem(s.ids[1]);
    const QImage selected = s.grab();
    const auto dimmed = overBackground(selected, tintOnly, background);
    // Painting at 0.42 opacity shrinks each channel's distance from the background to 0.42 of what
    // it was: a distance of 50 becomes 21. The 2 levels of slack absorb rounding.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(dimmed[c], 0.42 * plain[c], 2.0) << c;
    // The middle of the second cell is at 140, clear of the first cell's end at 120 and the
    // third's start at 160, so no neighbour is painted over this spot.
    const QColor border = testsupport::pixelAt(selected, {second.center().x(), second.top() + 0.5});
    const QColor accent = TextStyles::accent(s.canvas().palette());
    EXPECT_NEAR(border.red(), accent.red(), 3);
    EXPECT_NEAR(border.green(), accent.green(), 3);
    EXPECT_NEAR(border.blue(), accent.blue(), 3);
    testsupport::saveGrab(selected, suite, QStringLiteral("music-lane-selected"));

    s.model.setPlaylist({});
    const QImage empty = s.grab();
    int marked = 0;  // the note and "Drop music to add a soundtrack"
    const QRectF lane = s.lane().laneRect();
    // The insets of 10 and 4 keep the lane's own edges out of the count, so that only what is
    // drawn inside it can reach the limit.
    for (int x = int(lane.left()) + 10; x < int(lane.left()) + 200; ++x) {
        for (int y = int(lane.top()) + 4; y < int(lane.bottom()) - 4; ++y) {
            if (overBackground(empty, QPointF(x, y), background) != std::array<int, 3>{0, 0, 0}) ++marked;
        }
    }
    EXPECT_GT(marked, 100);
    testsupport::saveGrab(empty, suite, QStringLiteral("music-lane-empty"));
}

}  // namespace
}  // namespace corvinelle::views
