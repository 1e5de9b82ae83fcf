/*
 * Drives trims of clip edges on the timeline strip with synthetic mouse and key events, then
 * checks the model, the playback, the cursor and the undo stack. Each test builds its own
 * TrimProject, which imports media, shows a strip at a known scale and finds the edges in the
 * window. A press on an edge opens the canvas's trimSession, moves change the clip in the model at
 * once, and a release, Escape, loss of activation or hiding the strip ends it. Expected lengths
 * come from pointer distances divided by the pixels per second read before the press.
 */
#include "app/views/timeline/EdgeTrims.h"

#include <QApplication>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/intake/ImageCache.h"
#include "app/intake/VideoFrameSampler.h"
#include "app/model/AppModel.h"
#include "app/platform/async/RunDetached.h"
#include "app/views/timeline/ClipWidths.h"
#include "app/views/timeline/PhotoLane.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TimelineStrip.h"
#include "app/views/timeline/TrimTracker.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/VideoFixtures.h"
#include "tests/app/support/ViewTesting.h"
#include "tests/app/views/SilentPlayback.h"

namespace corvinelle::views {
namespace {

namespace fs = std::filesystem;
namespace TC = TimelineConstants;

// Three generated photos and a 10-s H.264 video imported through the model into a real engine,
// shown in a strip whose lane runs at about 50 pt per second.
struct TrimProject {
    // Members are destroyed in reverse order, so the strip goes before the playback and the model
    // it refers to, and the temporary directory with the media goes last.
    QTemporaryDir dir;
    model::AppModel model;
    std::unique_ptr<playback::PlaybackController> playback = silentPlayback();
    std::unique_ptr<TimelineStrip> strip;
    std::vector<std::string> photos;
    std::string video;
    int reloads = 0;
    QObject reloadContext;

    TrimProject() {
        EXPECT_TRUE(dir.isValid());
        // clipOf() and edge() compare paths as plain strings, so the root is resolved first; a
        // symlink in the temporary path could otherwise give the same file two spellings.
        const fs::path root = fs::canonical(dir.path().toStdString());
        model::PathList files;
        for (int i = 0; i < 3; ++i) {
            const fs::path photo = root / ("photo-" + std::to_string(i) + ".jpg");
            testsupport::writeNoisePhoto(photo, 31u + 17u * unsigned(i));
            photos.push_back(photo.string());
            files.push_back(photo);
        }
        const fs::path clip = root / "clip.mp4";
        testsupport::writeBarCodeClip(clip, {.frameCount = 300});  // 10 s at 30 per second
        video = clip.string();
        files.push_back(clip);
        playback->attach(model.transport());
        testsupport::runToEnd(model.ingestMediaFiles(files));
        EXPECT_TRUE(model.timeline());
        // Observing starts after the import has run, so reloads posted during it are not counted.
        bridge::NotificationHub::instance().observe(QString(bridge::corvinellePreviewAudioNeedsReload), &reloadContext,
                                                    [this](const QVariant&) { ++reloads; });
        strip = std::make_unique<TimelineStrip>(model, *playback);
        // The viewport gives the track 50 pt per second of the project, the gutters aside.
        const int width = int(std::lround(50 * model.timeline()->total_duration_secs + 2 * TC::gutter));
        strip->resize(width, strip->sizeHint().height());
        strip->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(strip.get()));
        // The strip's width includes whatever surrounds the viewport. That difference is measured
        // once the strip is on screen, and adding it makes the viewport itself exactly as wide as
        // wanted, which the wait confirms.
        const int frame = strip->width() - strip->scrollArea()->viewport()->width();
        strip->resize(width + frame, strip->height());
        EXPECT_TRUE(testsupport::waitUntil([&] { return strip->scrollArea()->viewport()->width() == width; }));
        // Entries left by the import would otherwise appear in undoNames() beside those of the
        // trims under test.
        model.clearUndoStack();
    }
    // The thumbnail loads and the pool's jobs end while the application is still there to hear
    // of it.
    ~TrimProject() {
        intake::ImageCache::shared().waitForIdle();
        async::jobPool().waitForDone();
        QCoreApplication::processEvents();
    }

    TimelineCanvas& canvas() { return *strip->canvas(); }
    TrimTracker& tracker() { return canvas().photoTrimTracker(); }
    QWindow* window() { return strip->windowHandle(); }
    // Close to 50 but not always exactly, as the width was rounded to whole points. Tests that
    // compute lengths read it before the press, so a scale that drifted during the drag would show
    // up as a wrong length.
    double pps() { return canvas().layout().pixelsPerSecond(); }
    // Looks in the model's current timeline on each call, so a later call sees the trimmed values;
    // tests copy what they need from the start. An unknown path records a failure and falls back
    // to the first clip, so the timeline must not be empty.
    const bridge::ClipDTO& clipOf(const std::string& path) {
        for (const auto& c : model.timeline()->clips)
            if (c.asset_path == path) return c;
        ADD_FAILURE() << "no clip of " << path;
        return model.timeline()->clips.front();
    }
    // The middle of an edge's column, in the window.
    QPoint edge(const std::string& path, TrimEdge which) {
        for (const auto& t : tracker().targets()) {
            if (t.path != path || t.edge != which) continue;
            // Target frames are measured from the start of the track, so the gutter is added to
            // reach canvas coordinates. The height comes from the photo row, not from the target.
            // mapTo() then takes the scroll position into account and gives strip coordinates,
            // which the window's mouse events use.
            const QPointF at(TC::gutter + t.frame.center().x(), TC::photoTop + TC::photoHeight / 2);
            return canvas().mapTo(strip.get(), at.toPoint());
        }
        ADD_FAILURE() << "no edge of " << path;
        return {};
    }
    QPoint cellMiddle(const std::string& path) {
        // Halfway between the two edge columns, so a press here takes hold of the clip and not of
        // an edge.
        return (edge(path, TrimEdge::leading) + edge(path, TrimEdge::trailing)) / 2;
    }
    std::vector<std::string> undoNames() {
        std::vector<std::string> names;
        for (const auto& e : model::AppModelTestAccess::undoStack(model).undoEntries()) names.push_back(e.actionName);
        return names;
    }
    void hover(QPoint at) { QTest::mouseMove(window(), at); }
    Qt::CursorShape cursor() { return canvas().cursor().shape(); }
};

TEST(EdgeTrims, AStillsTrailingEdgeLengthensItInOneUndoStepWithOneSoundReload) {
    TrimProject p;
    const std::string& photo = p.photos[1];
    const bridge::ClipDTO start = p.clipOf(photo);
    ASSERT_NEAR(p.pps(), 50, 0.2);
    const double pps = p.pps();
    const QPoint from = p.edge(photo, TrimEdge::trailing);
    QTest::mousePress(p.window(), Qt::LeftButton, {}, from);
    ASSERT_TRUE(p.canvas().state().trimSession);
    EXPECT_EQ(p.model.selectedClipIds(), (model::TextSet{start.id}));
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        // Positions are offsets from the press, not from the last move: 25, 50, 75 and 100 pt, or
        // about 0.5 to 2 s. Each is checked against the starting length, so an error that adds up
        // over the moves would show.
        QTest::mouseMove(p.window(), from + QPoint(25 * step, 0));
        EXPECT_NEAR(p.clipOf(photo).duration_secs, start.duration_secs + 25 * step / pps, 1e-9);
        // The trimmed cell is drawn over its neighbours, and no cell is raised to the least width.
        const auto& l = p.canvas().layout();
        EXPECT_EQ(p.canvas().photoLane().laneWidths(), clipWidths(l.ranges, l.total, l.trackW, TC::clipGap, false));
        const auto& top = p.canvas().photoLane().frame().cells.back();
        EXPECT_EQ(top.z, 10);
        EXPECT_EQ(l.ranges[top.index].clip.id, start.id);
        EXPECT_EQ(p.reloads, 0);
    }
    QTest::mouseRelease(p.window(), Qt::LeftButton, {}, from + QPoint(100, 0));
    EXPECT_NEAR(p.clipOf(photo).duration_secs, start.duration_secs + 100 / pps, 1e-9);
    EXPECT_NEAR(100 / pps, 2.0, 0.01);
    EXPECT_FALSE(p.canvas().state().trimSession);
    EXPECT_EQ(p.undoNames(), std::vector<std::string>{"Trim Clip"});
    EXPECT_EQ(p.reloads, 1);
    // The playback must already have the lengthened timeline when the release returns, as nothing
    // is waited for here.
    EXPECT_DOUBLE_EQ(p.playback->duration(), p.model.timeline()->total_duration_secs);
    // An override cursor applies to the whole application, so one left behind would outlast the
    // drag everywhere.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    testsupport::runToEnd(p.model.undoEditing());
    EXPECT_NEAR(p.clipOf(photo).duration_secs, start.duration_secs, 1e-9);
}

TEST(EdgeTrims, AVideosLeadingEdgeMovesItsInPointAndShowsTheEdgeFrame) {
    TrimProject p;
    const bridge::ClipDTO start = p.clipOf(p.video);
    const double pps = p.pps();
    const QPoint from = p.edge(p.video, TrimEdge::leading);
    QTest::mousePress(p.window(), Qt::LeftButton, {}, from);
    // The press alone starts the preview, at the current in point, before the pointer has moved.
    EXPECT_EQ(p.playback->videoTrimPreview(), (playback::VideoTrimPreview{p.video, start.trim_in_secs}));
    QTest::mouseMove(p.window(), from + QPoint(40, 0));
    QTest::mouseMove(p.window(), from + QPoint(80, 0));
    // 80 pt is about 1.6 s: the in point rises by that much and the length falls by the same, so
    // the clip's end in the source stays where it was.
    const double moved = 80 / pps;
    EXPECT_NEAR(p.clipOf(p.video).trim_in_secs, start.trim_in_secs + moved, 1e-9);
    EXPECT_NEAR(p.clipOf(p.video).duration_secs, start.duration_secs - moved, 1e-9);
    ASSERT_TRUE(p.playback->videoTrimPreview());
    EXPECT_NEAR(p.playback->videoTrimPreview()->mediaSecs, start.trim_in_secs + moved, 1e-9);
    QTest::mouseRelease(p.window(), Qt::LeftButton, {}, from + QPoint(80, 0));
    EXPECT_FALSE(p.playback->videoTrimPreview());
    EXPECT_NEAR(p.clipOf(p.video).trim_in_secs, start.trim_in_secs + moved, 1e-9);
}

TEST(EdgeTrims, AClickOnAnEdgeBeginsAndEndsWithoutChangingTheClip) {
    TrimProject p;
    const std::string& photo = p.photos[0];
    const double before = p.clipOf(photo).duration_secs;
    const double playhead = p.playback->playhead();
    const QPoint at = p.edge(photo, TrimEdge::trailing);
    QTest::mousePress(p.window(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(p.canvas().state().trimSession);
    EXPECT_TRUE(p.tracker().isTracking());
    QTest::mouseRelease(p.window(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(p.canvas().state().trimSession);
    EXPECT_FALSE(p.tracker().isTracking());
    EXPECT_DOUBLE_EQ(p.clipOf(photo).duration_secs, before);
    EXPECT_DOUBLE_EQ(p.playback->playhead(), playhead);  // no tap
    EXPECT_EQ(p.reloads, 1);                             // the end still commits
}

TEST(EdgeTrims, EscapeRestoresTheStartAndKeysReachNobodyDuringADrag) {
    TrimProject p;
    // Space plays and pauses when no drag runs.
    QTest::keyClick(p.window(), Qt::Key_Space);
    ASSERT_TRUE(p.playback->isPlaying());
    QTest::keyClick(p.window(), Qt::Key_Space);
    ASSERT_FALSE(p.playback->isPlaying());

    const std::string& photo = p.photos[2];
    const double before = p.clipOf(photo).duration_secs;
    const QPoint from = p.edge(photo, TrimEdge::trailing);
    QTest::mousePress(p.window(), Qt::LeftButton, {}, from);
    QTest::mouseMove(p.window(), from + QPoint(-60, 0));
    EXPECT_LT(p.clipOf(photo).duration_secs, before);
    QTest::keyClick(p.window(), Qt::Key_Space);
    // The same key started playback above, so this shows that the drag keeps it from its usual
    // handler.
    EXPECT_FALSE(p.playback->isPlaying());
    QTest::keyClick(p.window(), Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(p.clipOf(photo).duration_secs, before);
    EXPECT_FALSE(p.canvas().state().trimSession);
    EXPECT_FALSE(p.tracker().isTracking());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The rest of the press changes nothing: no trim, no tap, no selection change.
    const auto selection = p.model.selectedClipIds();
    const double playhead = p.playback->playhead();
    QTest::mouseMove(p.window(), from + QPoint(-120, 0));
    QTest::mouseRelease(p.window(), Qt::LeftButton, {}, from + QPoint(-120, 0));
    EXPECT_DOUBLE_EQ(p.clipOf(photo).duration_secs, before);
    EXPECT_EQ(p.model.selectedClipIds(), selection);
    EXPECT_DOUBLE_EQ(p.playback->playhead(), playhead);
    // A cancelled trim still leaves its one undo entry, although the length is back at its start.
    EXPECT_EQ(p.undoNames(), std::vector<std::string>{"Trim Clip"});
}

TEST(EdgeTrims, TheResizeCursorShowsOverEdgesOnlyWhileTheyTakePresses) {
    TrimProject p;
    const std::string& photo = p.photos[1];
    p.hover(p.edge(photo, TrimEdge::leading));
    EXPECT_EQ(p.cursor(), Qt::SizeHorCursor);
    p.hover(p.cellMiddle(photo));
    EXPECT_NE(p.cursor(), Qt::SizeHorCursor);

    // A library drag over the strip turns the edges off, under a resting pointer too.
    p.hover(p.edge(photo, TrimEdge::trailing));
    EXPECT_EQ(p.cursor(), Qt::SizeHorCursor);
    // The flag is set by hand, so stateDidChange() must follow for the tracker and the cursor to
    // take it up; no mouse event comes to refresh them.
    p.canvas().state().isLibraryDropHovering = true;
    p.canvas().stateDidChange();
    EXPECT_NE(p.cursor(), Qt::SizeHorCursor);
    EXPECT_FALSE(p.tracker().enabled());
    p.canvas().state().isLibraryDropHovering = false;
    p.canvas().stateDidChange();

    // While a clip is being moved its drag owns the pointer, over edges too.
    const QPoint middle = p.cellMiddle(p.photos[0]);
    QTest::mousePress(p.window(), Qt::LeftButton, {}, middle);
    QTest::mouseMove(p.window(), middle + QPoint(20, 0));
    ASSERT_TRUE(p.canvas().state().draggingClipId);
    EXPECT_FALSE(p.tracker().enabled());
    const QPoint overEdge = p.edge(photo, TrimEdge::leading);
    QTest::mouseMove(p.window(), overEdge);
    EXPECT_NE(p.cursor(), Qt::SizeHorCursor);
    EXPECT_FALSE(p.canvas().state().trimSession);
    QTest::mouseRelease(p.window(), Qt::LeftButton, {}, overEdge);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(EdgeTrims, ADeactivatedWindowEndsTheTrimAtTheLastDistance) {
    TrimProject p;
    p.strip->activateWindow();
    // The strip must be active first, or activating the other window would take nothing away from
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.strip.get()));
    const std::string& photo = p.photos[0];
    const double before = p.clipOf(photo).duration_secs;
    const double pps = p.pps();
    const QPoint from = p.edge(photo, TrimEdge::trailing);
    QTest::mousePress(p.window(), Qt::LeftButton, {}, from);
    QTest::mouseMove(p.window(), from + QPoint(30, 0));

    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(p.canvas().state().trimSession);
    EXPECT_FALSE(p.tracker().isTracking());
    // 30 pt is about 0.6 s. The trim is kept at the last position, not rolled back as after
    // Escape.
    EXPECT_NEAR(p.clipOf(photo).duration_secs, before + 30 / pps, 1e-9);
    EXPECT_EQ(p.reloads, 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The release that comes later changes nothing.
    const double ended = p.clipOf(photo).duration_secs;
    QTest::mouseRelease(p.window(), Qt::LeftButton, {}, from + QPoint(90, 0));
    EXPECT_DOUBLE_EQ(p.clipOf(photo).duration_secs, ended);
    EXPECT_EQ(p.reloads, 1);
}

TEST(EdgeTrims, AHiddenStripEndsTheTrimAtTheLastDistance) {
    TrimProject p;
    const std::string& photo = p.photos[1];
    const double before = p.clipOf(photo).duration_secs;
    const double pps = p.pps();
    const QPoint from = p.edge(photo, TrimEdge::leading);
    QTest::mousePress(p.window(), Qt::LeftButton, {}, from);
    QTest::mouseMove(p.window(), from + QPoint(20, 0));
    p.strip->hide();
    // The session must be over by the time hide() returns: nothing here waits or runs the event
    // loop.
    EXPECT_FALSE(p.canvas().state().trimSession);
    // On the leading edge the sign turns round: 20 pt to the right shortens the photo by about 0.4
    // s.
    EXPECT_NEAR(p.clipOf(photo).duration_secs, before - 20 / pps, 1e-9);
    EXPECT_EQ(p.reloads, 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QTest::mouseRelease(p.window(), Qt::LeftButton, {}, from + QPoint(20, 0));
}

TEST(EdgeTrims, AMissingVideoIsProbedOnceAndTrimsWithinItsBounds) {
    TrimProject p;
    const bridge::ClipDTO start = p.clipOf(p.video);
    fs::remove(p.video);
    intake::VideoFrameSampler::shared().clear();  // it remembers the length it read at import
    int probes = 0;
    // Passes the sampler's answer through and counts the requests. With the file gone and the
    // cache cleared, the sampler has neither a file nor a remembered length to go by.
    p.canvas().edgeTrims().setSourceLength([&](const std::string& path) {
        ++probes;
        return intake::VideoFrameSampler::shared().duration(path);
    });
    const double pps = p.pps();
    const QPoint from = p.edge(p.video, TrimEdge::leading);
    QTest::mousePress(p.window(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 5; ++step) QTest::mouseMove(p.window(), from + QPoint(40 * step, 0));
    // 4 s to the right: the length keeps to its minimum of 2 s.
    const double expected = std::max(2.0, start.duration_secs - 200 / pps);
    EXPECT_NEAR(p.clipOf(p.video).duration_secs, expected, 1e-9);
    // The same drag now runs the other way, to about 8 s left of the press. Growth is capped by
    // the model's maxDurationSecs() for the path; the extra 1e-9 below allows for rounding.
    QTest::mouseMove(p.window(), from - QPoint(400, 0));
    QTest::mouseRelease(p.window(), Qt::LeftButton, {}, from - QPoint(400, 0));
    EXPECT_LE(p.clipOf(p.video).duration_secs, p.model.maxDurationSecs(p.video) + 1e-9);
    // Six moves and a release led to one request, so the length is asked for once per drag, even
    // when the file is missing.
    EXPECT_EQ(probes, 1);
}

}  // namespace
}  // namespace corvinelle::views
