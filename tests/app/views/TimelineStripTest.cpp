/*
 * Drives a real timeline strip in a shown window and checks how pointer, wheel, pinch and key
 * input reach the model's zoom and selection, the controller's playhead and the canvas's drag
 * state. QTest sends presses, moves and keys through the window, with canvas points mapped to
 * window coordinates, while wheel and pinch events are sent straight to the canvas. Most numbers
 * rest on one geometry: a 1000 pt viewport less an 11 pt gutter at either end leaves a 978 pt
 * track, which shows 40 s at zoom 1. Where a whole gesture would be needed to reach a state, tests
 * write the canvas state by hand.
 */
#include "app/views/timeline/TimelineStrip.h"

#include <QApplication>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/bridge/NotificationHub.h"
#include "app/intake/ImageCache.h"
#include "app/model/AppModel.h"
#include "app/views/DragSessionEndMonitor.h"
#include "app/views/TextStyles.h"
#include "app/views/timeline/PlayheadLayer.h"
#include "app/views/timeline/ScrollZoomAnchor.h"
#include "app/views/timeline/TimelineAxis.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/ZoomPanMonitor.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/views/LaneFixtures.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

namespace TC = TimelineConstants;
using playback::PlaybackTestAccess;

// Paint rectangles a widget receives.
class PaintLog : public QObject {
public:
    // The filter sits on this one widget, not on its children. QObject's destructor takes it off
    // again, so the log may go out of scope before the widget it watches.
    explicit PaintLog(QWidget& w) { w.installEventFilter(this); }
    // Grows with each paint and is never reset, so a test that cares about the exact area must let
    // earlier paints finish before it creates the log.
    QRegion region;
    // Returning false passes the event on, so the widget still paints normally while it is being
    // logged.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

// A strip 1020 pt wide (its time area offers 1000) over a 40-s timeline, on a real model and
// controller.
struct Strip {
    // Members are destroyed in reverse order, so the strip goes before the model and controller it
    // was built on. Keep it declared last.
    model::AppModel model;
    playback::PlaybackController playback{{}, playback::silentOutput()};
    TimelineStrip strip{model, playback};

    // With clips at 0 the model gets no timeline at all, which is a different start from a
    // timeline without clips. The constructor waits for exposure because the tests send input to
    // the window right afterwards.
    explicit Strip(double total = 40, int clips = 4) {
        if (clips > 0) model.setTimeline(testing::photoTimeline(clips, total));
        playback.attach(model.transport());
        strip.resize(1020, strip.sizeHint().height());
        strip.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&strip));
    }
    // The lane's thumbnail loads finish before the application can go.
    ~Strip() { intake::ImageCache::shared().waitForIdle(); }
    TimelineCanvas& canvas() { return *strip.canvas(); }
    TimelineState& state() { return canvas().state(); }
    QScrollBar& bar() { return *strip.scrollArea()->horizontalScrollBar(); }
    QWindow* window() { return strip.windowHandle(); }
    // A point of the canvas in the window.
    QPoint at(double x, double y) { return canvas().mapTo(&strip, QPointF(x, y)).toPoint(); }
    // Angles are in eighths of a degree, so 120 is one notch of an ordinary wheel. The position is
    // fixed near the middle of the unscrolled viewport.
    void wheel(QPoint angle, Qt::KeyboardModifiers mods, QPoint pixels = {}) {
        QWheelEvent e(QPointF(500, 80), QPointF(500, 80), pixels, angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&canvas(), &e);
    }
};

const QString suite = QStringLiteral("timeline");

// Zoom widens the track but not the gutters: 978 × 12 = 11736, and 22 more gives 11758. The scroll
// bar covers what exceeds the 1000 pt viewport.
TEST(TimelineStrip, GeometryFollowsTheAreaWidthAndZoom) {
    Strip s;
    EXPECT_EQ(s.strip.scrollArea()->viewport()->width(), 1000);
    EXPECT_DOUBLE_EQ(s.canvas().layout().trackW, 978);
    EXPECT_EQ(s.canvas().width(), 1000);
    s.model.setTimelineZoom(12);
    EXPECT_DOUBLE_EQ(s.canvas().layout().trackW, 11736);
    EXPECT_EQ(s.canvas().width(), 11758);
    EXPECT_EQ(s.bar().maximum(), 11758 - 1000);
}

TEST(TimelineStrip, EmptyRowUntilThereAreClipsAndZoomText) {
    Strip s(40, 0);
    EXPECT_TRUE(s.strip.emptyRow()->isVisible());
    EXPECT_FALSE(s.strip.header()->isVisible());
    QStringList texts;
    for (auto* label : s.strip.emptyRow()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts, (QStringList{"Timeline", "Add photos to build a sequence"}));
    EXPECT_GE(s.strip.emptyRow()->height(), 72);

    s.model.setTimeline(bridge::TimelineDTO{});  // a timeline without clips is still empty
    EXPECT_TRUE(s.strip.emptyRow()->isVisible());
    s.model.setTimeline(testing::photoTimeline(2, 10));
    EXPECT_FALSE(s.strip.emptyRow()->isVisible());
    EXPECT_TRUE(s.strip.header()->isVisible());

    // The slider holds hundredths of the zoom as a whole number, so 2.5 reads 250. Setting it to
    // 300 below goes the other way and writes 3.0 to the model.
    for (const auto& [zoom, text] : {std::pair{1.0, "1.0×"}, {2.5, "2.5×"}, {12.0, "12.0×"}}) {
        s.model.setTimelineZoom(zoom);
        EXPECT_EQ(s.strip.zoomLabel()->text(), QString::fromUtf8(text));
        EXPECT_EQ(s.strip.zoomSlider()->value(), int(zoom * 100));
    }
    s.strip.zoomSlider()->setValue(300);
    EXPECT_DOUBLE_EQ(s.model.timelineZoom(), 3.0);
    testsupport::saveGrab(s.strip, suite, QStringLiteral("strip-header"));
}

TEST(TimelineStrip, RulerPressSeeksAtOnceAndReleaseEndsTheScrub) {
    Strip s;
    // 489 is half of the 978 pt track, so this point stands for 20 of the 40 s.
    const QPoint ruler = s.at(TC::gutter + 489, TC::rulerTop + 9);
    QTest::mousePress(s.window(), Qt::LeftButton, {}, ruler);
    EXPECT_DOUBLE_EQ(s.playback.playhead(), 20);
    EXPECT_TRUE(s.state().isDraggingPlayhead);
    EXPECT_TRUE(PlaybackTestAccess::isPlayheadScrubbing(s.playback));
    QTest::mouseMove(s.window(), s.at(TC::gutter + 978, TC::rulerTop + 9));
    EXPECT_DOUBLE_EQ(s.playback.playhead(), 40);
    QTest::mouseRelease(s.window(), Qt::LeftButton, {}, s.at(TC::gutter + 978, TC::rulerTop + 9));
    EXPECT_FALSE(s.state().isDraggingPlayhead);
    EXPECT_FALSE(PlaybackTestAccess::isPlayheadScrubbing(s.playback));

    // During a clip drag the ruler does nothing, its release included.
    s.state().draggingClipId = "c1";
    // The point stands for 100 / 978 × 40, about 4.1 s, so a playhead still at 40 shows that the
    // click was ignored.
    QTest::mouseClick(s.window(), Qt::LeftButton, {}, s.at(TC::gutter + 100, TC::rulerTop + 9));
    EXPECT_DOUBLE_EQ(s.playback.playhead(), 40);
    EXPECT_FALSE(PlaybackTestAccess::isPlayheadScrubbing(s.playback));
}

TEST(TimelineStrip, GripDragEndsAClipDragAndPinsAtTheEnds) {
    Strip s;
    s.playback.seek(20);
    s.state().draggingClipId = "c1";
    // 11 + 978 × 20 / 40 = 500.
    const double x = PlayheadLayer::playheadX(s.canvas().layout(), 20);
    EXPECT_DOUBLE_EQ(x, 500);
    QTest::mousePress(s.window(), Qt::LeftButton, {}, s.at(x, TC::contentInset + 8));
    // The ruler ignores a press during a clip drag; the grip instead takes over, dropping the clip
    // id and starting its own scrub.
    EXPECT_FALSE(s.state().draggingClipId);
    EXPECT_TRUE(s.state().isDraggingPlayhead);
    QTest::mouseMove(s.window(), s.at(-400, 300));  // far outside, the grab carries it
    EXPECT_DOUBLE_EQ(s.playback.playhead(), 0);
    // Unlimited, x 5000 would be about 204 s; the playhead stops at the timeline's total instead.
    QTest::mouseMove(s.window(), s.at(5000, 0));
    EXPECT_DOUBLE_EQ(s.playback.playhead(), 40);
    QTest::mouseRelease(s.window(), Qt::LeftButton, {}, s.at(5000, 0));
    EXPECT_FALSE(s.state().isDraggingPlayhead);
    EXPECT_FALSE(PlaybackTestAccess::isPlayheadScrubbing(s.playback));

    // The grip takes no pointer during a trim: the press falls through to the ruler band's
    // neighbour, which is nothing.
    s.playback.seek(20);
    // A default session is enough to count as a trim here; it needs no clip id.
    s.state().trimSession = TrimSession{};
    QTest::mouseClick(s.window(), Qt::LeftButton, {}, s.at(500, TC::contentInset + 8));
    EXPECT_FALSE(PlaybackTestAccess::isPlayheadScrubbing(s.playback));
}

TEST(TimelineStrip, HoverPreviewsWhilePausedOnly) {
    Strip s;
    const QColor accent = TextStyles::accent(s.canvas().palette());
    QTest::mouseMove(s.window(), s.at(TC::gutter + 489, 80));
    ASSERT_TRUE(s.state().hoverTime);
    EXPECT_DOUBLE_EQ(*s.state().hoverTime, 20);
    EXPECT_EQ(PlaybackTestAccess::scrubPreviewTime(s.playback), 20.0);
    // Hovering moves only the preview time; the playhead stays where it was.
    EXPECT_DOUBLE_EQ(s.playback.playhead(), 0);
    const QImage grab = s.canvas().grab().toImage();
    testsupport::saveGrab(grab, suite, QStringLiteral("hover"));
    const QColor line = testsupport::pixelAt(grab, {TC::gutter + 489, 80});
    const QColor beside = testsupport::pixelAt(grab, {TC::gutter + 495, 80});
    EXPECT_NE(line, beside);
    // Compares the excess of blue over red with a spot 6 pt away instead of expecting an exact
    // colour, so the check depends on an accent that is bluer than the lane beside the line.
    EXPECT_GT(line.blue() - line.red(), beside.blue() - beside.red()) << "tinted by " << accent.name().toStdString();

    // A playhead drag hides the line (the hover time is cleared by the drag).
    QTest::mousePress(s.window(), Qt::LeftButton, {}, s.at(TC::gutter + 100, TC::rulerTop + 5));
    EXPECT_FALSE(s.state().hoverTime);
    QTest::mouseRelease(s.window(), Qt::LeftButton, {}, s.at(TC::gutter + 100, TC::rulerTop + 5));

    // Playing: moves preview nothing, leaving still ends a preview that was showing.
    QTest::mouseMove(s.window(), s.at(TC::gutter + 300, 80));
    // Makes sure a preview is running before playback starts, or the leave event below would have
    // nothing to end.
    ASSERT_TRUE(s.playback.isPreviewScrubbing());
    s.playback.play();
    ASSERT_TRUE(s.playback.isPlaying());
    s.state().hoverTime = 5;  // as left by the pause before
    // The pointer is now over about 24.5 s, so a move that was taken would replace the 5.
    QTest::mouseMove(s.window(), s.at(TC::gutter + 600, 80));
    EXPECT_EQ(s.state().hoverTime, 5.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&s.canvas(), &leave);
    EXPECT_FALSE(s.state().hoverTime);
    EXPECT_FALSE(s.playback.isPreviewScrubbing());
    s.playback.pause();
}

TEST(TimelineStrip, PlayheadMoveRepaintsOnlyItsColumns) {
    Strip s;
    ASSERT_TRUE(testsupport::waitUntil([&] { return s.canvas().isVisible(); }));
    // Lets paints left over from showing the window finish, so that they do not end up in the log.
    QCoreApplication::processEvents();
    PaintLog log(s.canvas());
    s.playback.seek(10, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log.region.isEmpty(); }));
    // A second pass collects paints that arrive after the first one, which could otherwise miss an
    // area that is too large.
    QCoreApplication::processEvents();
    // The old line stood at x 11 (0 s) and the new one stands at 11 + 978 × 10 / 40 = 255.5. One
    // column is repainted to erase, the other to draw; nothing outside the two may be touched.
    const QRegion allowed = QRegion(PlayheadLayer::column(11, s.canvas().height())) +
                            QRegion(PlayheadLayer::column(PlayheadLayer::playheadX(s.canvas().layout(), 10), s.canvas().height()));
    EXPECT_TRUE((log.region - allowed).isEmpty()) << log.region.boundingRect().width();
}

TEST(TimelineStrip, WheelAndPinchZoomTheModel) {
    Strip s;
    s.wheel({0, -120}, Qt::ControlModifier);  // one notch toward the user
    // One notch multiplies the zoom by exp(0.045), about 1.046, and the opposite notch divides by
    // it, which leads back to 1. The second notch carries no modifier and zooms all the same.
    EXPECT_NEAR(s.model.timelineZoom(), std::exp(0.045), 1e-9);
    s.wheel({0, 120}, {});
    EXPECT_NEAR(s.model.timelineZoom(), 1.0, 1e-9);

    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(500, 80),
                              QPointF(500, 80), QPointF(500, 80), 0.5, QPointF(), 0);
    QApplication::sendEvent(&s.canvas(), &pinch);
    // The gesture's value is a relative change: 1 × (1 + 0.5) = 1.5.
    EXPECT_DOUBLE_EQ(s.model.timelineZoom(), 1.5);
    // Applied, this step would give 1.5006, which the exact comparison would notice; a change this
    // small is dropped.
    QNativeGestureEvent tiny(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(500, 80),
                             QPointF(500, 80), QPointF(500, 80), 0.0004, QPointF(), 0);
    QApplication::sendEvent(&s.canvas(), &tiny);
    EXPECT_DOUBLE_EQ(s.model.timelineZoom(), 1.5);

    s.model.setTimelineZoom(12);
    // Created after the zoom is set, so it counts the wheel's writes alone. At 12 a further notch
    // in must not even announce a change, not merely leave the value as it was.
    QSignalSpy writes(&s.model, &model::AppModel::willChange);
    s.wheel({0, -120}, Qt::ControlModifier);
    EXPECT_EQ(writes.size(), 0);
}

TEST(TimelineStrip, ZoomKeepsTheCentreTime) {
    Strip s;
    s.model.setTimelineZoom(3);
    s.bar().setValue(1200);
    // The time under the middle of the viewport. At zoom 3 the track is 2934 pt, so scroll
    // position 1200 puts content x 1700 there: 1689 / 2934 × 40, about 23 s.
    const auto centreTime = [&] {
        const auto& l = s.canvas().layout();
        return timeAt(s.bar().value() + 500.0, l.trackW, TC::gutter, l.total);
    };
    const double before = centreTime();
    PaintLog log(s.canvas());
    s.wheel({0, -120}, Qt::ControlModifier);
    ASSERT_GT(s.model.timelineZoom(), 3);
    // The scroll bar holds whole numbers, so the centre can be off by a fraction. The time error
    // is turned into points and may be one at most.
    EXPECT_LE(std::abs(centreTime() - before) * s.canvas().layout().pixelsPerSecond(), 1.0);

    // At the end of the content the position is pinned to the end.
    s.bar().setValue(s.bar().maximum());
    // Zooming out here while keeping the centre alone would ask for a position about 21 pt past
    // the new maximum.
    s.wheel({0, 120}, Qt::ControlModifier);
    EXPECT_EQ(s.bar().value(), s.bar().maximum());

    // An anchor made and updated at the same zoom does not scroll.
    const int value = s.bar().value() - 100;
    s.bar().setValue(value);
    ScrollZoomAnchor anchor(3);
    // The callback does nothing, so a changed scroll position could come only from the anchor.
    anchor.applyZoom(3, *s.strip.scrollArea(), [] {});
    EXPECT_EQ(s.bar().value(), value);
}

TEST(TimelineStrip, MiddleDragPansClampedAndEndsOnAnyOtherRelease) {
    Strip s;
    s.model.setTimelineZoom(3);
    s.bar().setValue(800);
    QTest::mousePress(s.window(), Qt::MiddleButton, {}, s.at(900, 80));
    ASSERT_TRUE(s.strip.zoomPanMonitor().isPanning());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(s.window(), s.at(950, 80));
    // The content follows the pointer: 50 pt to the right takes the position from 800 to 750.
    EXPECT_EQ(s.bar().value(), 750);
    QTest::mouseMove(s.window(), s.at(950 + 5000, 300));  // outside the strip: still panning
    EXPECT_EQ(s.bar().value(), 0);
    QTest::mouseMove(s.window(), s.at(950 - 5000, 80));
    // The maximum at zoom 3 is 2956 - 1000 = 1956; both far moves ask for positions well outside 0
    // to 1956.
    EXPECT_EQ(s.bar().value(), s.bar().maximum());
    QTest::mouseRelease(s.window(), Qt::MiddleButton, {}, s.at(0, 80));
    EXPECT_FALSE(s.strip.zoomPanMonitor().isPanning());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    QTest::mousePress(s.window(), Qt::MiddleButton, {}, s.at(900, 80));
    ASSERT_TRUE(s.strip.zoomPanMonitor().isPanning());
    // A release of another button while the middle one is still listed as held must end the pan
    // too, and give the cursor back.
    QMouseEvent back(QEvent::MouseButtonRelease, QPointF(900, 80), QPointF(900, 80), Qt::BackButton, Qt::MiddleButton, {});
    QApplication::sendEvent(&s.canvas(), &back);
    EXPECT_FALSE(s.strip.zoomPanMonitor().isPanning());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The Back release went straight to the canvas, so for Qt the middle button pressed through
    // the window is still down. This release balances it.
    QTest::mouseRelease(s.window(), Qt::MiddleButton, {}, s.at(900, 80));
}

TEST(TimelineStrip, ClicksSelectAndSeek) {
    Strip s;  // four 10-s clips over 978 pt: 243 pt cells
    // With 2 pt gaps a cell is (978 - 6) / 4 = 243 pt, so the second spans 245 to 488. The clicks
    // at 300, 800 and 500 therefore hit c1, c3 and c2.
    const double photoY = TC::photoTop + 30;
    QTest::mouseClick(s.window(), Qt::LeftButton, {}, s.at(TC::gutter + 300, photoY));
    EXPECT_EQ(s.model.selectedClipIds(), (model::TextSet{"c1"}));
    EXPECT_DOUBLE_EQ(s.playback.playhead(), 10);  // the end of the clip before
    QTest::mouseClick(s.window(), Qt::LeftButton, Qt::ShiftModifier, s.at(TC::gutter + 800, photoY));
    // Shift selects the whole run from c1 to the clicked c3; Control then takes c2 alone out of
    // it.
    EXPECT_EQ(s.model.selectedClipIds(), (model::TextSet{"c1", "c2", "c3"}));
    QTest::mouseClick(s.window(), Qt::LeftButton, Qt::ControlModifier, s.at(TC::gutter + 500, photoY));
    EXPECT_EQ(s.model.selectedClipIds(), (model::TextSet{"c1", "c3"}));
    // Below the lanes' bands, and in the gutter: a seek to the time under the click.
    QTest::mouseClick(s.window(), Qt::LeftButton, {}, s.at(TC::gutter + 489, TC::musicTop + 20));
    EXPECT_DOUBLE_EQ(s.playback.playhead(), 20);
    // x 4 lies left of the track's start at 11, so the time is limited to 0.
    QTest::mouseClick(s.window(), Qt::LeftButton, {}, s.at(4, photoY));
    EXPECT_DOUBLE_EQ(s.playback.playhead(), 0);
    // A press that moves 6 pt or more is no click (between the lanes, where no drag begins).
    const double gapY = TC::musicTop - TC::laneGap / 2;
    // The press is at 20 s and the playhead at 0, so a move of exactly 6 pt that still counted as
    // a click would show as a seek.
    QTest::mousePress(s.window(), Qt::LeftButton, {}, s.at(TC::gutter + 489, gapY));
    QTest::mouseMove(s.window(), s.at(TC::gutter + 495, gapY));
    QTest::mouseRelease(s.window(), Qt::LeftButton, {}, s.at(TC::gutter + 495, gapY));
    EXPECT_DOUBLE_EQ(s.playback.playhead(), 0);
}

// Sets up a clip drag and a library drag at once, so that one check can tell which of the two an
// event clears.
struct Dragging {
    static void start(Strip& s) {
        s.state().draggingClipId = "c1";
        s.state().dropInsertIndex = 2;
        s.state().frozenPhotoWidths = std::vector<double>{100, 100};
        s.state().hoverTime = 3;
        // The fields above are written directly, so the canvas has to be told that they changed.
        s.canvas().stateDidChange();
        s.model.setDraggingLibraryPath("/photos/p9.jpg");
        s.model.draggingLibraryTimelineInsert = 1;
    }
    // The library drag lives in the model, not in the canvas state, and some events leave it
    // alone; libraryKept says which outcome is expected. Hover is left to the callers, because the
    // events differ on it.
    static void expectCleared(Strip& s, bool libraryKept) {
        EXPECT_FALSE(s.state().draggingClipId);
        EXPECT_FALSE(s.state().dropInsertIndex);
        EXPECT_FALSE(s.state().frozenPhotoWidths);
        EXPECT_EQ(s.model.draggingLibraryPath().has_value(), libraryKept);
        EXPECT_EQ(s.model.draggingLibraryTimelineInsert.has_value(), libraryKept);
    }
};

TEST(TimelineStrip, ResetsClearWhatEachEventOwns) {
    Strip s;
    Dragging::start(s);
    EXPECT_FALSE(s.bar().isEnabled());
    // Keys sent to the window go to its focus widget, so the canvas must have the focus to see
    // Escape.
    s.canvas().setFocus();
    QTest::keyClick(s.window(), Qt::Key_Escape);
    Dragging::expectCleared(s, false);
    EXPECT_TRUE(s.bar().isEnabled());
    EXPECT_EQ(s.state().hoverTime, 3.0);  // hover is not a drag

    // Escape with nothing dragged leaves hover and a trim alone.
    s.state().trimSession = TrimSession{.clipId = "c0"};
    QTest::keyClick(s.window(), Qt::Key_Escape);
    EXPECT_EQ(s.state().hoverTime, 3.0);
    EXPECT_TRUE(s.state().trimSession);
    s.state().trimSession.reset();

    Dragging::start(s);
    // The end of a drag session clears the canvas's own drag but leaves the library path and
    // insert index in the model. Escape above and hiding below clear both.
    bridge::NotificationHub::instance().post(QString(timelineDragSessionEnded));
    Dragging::expectCleared(s, true);

    Dragging::start(s);
    s.strip.hide();
    Dragging::expectCleared(s, false);
}

TEST(TimelineStrip, IdentityChangeResetsInPlaceButKeepsScrollAndTrim) {
    Strip s;
    s.model.setTimelineZoom(4);
    s.bar().setValue(900);
    Dragging::start(s);
    s.state().trimSession = TrimSession{.clipId = "c0", .pixelsPerSecond = 50};
    TimelineCanvas* canvas = &s.canvas();
    // A new key also clears hover, which Escape leaves. The unchanged canvas pointer, scroll
    // position and trim show that nothing is rebuilt.
    s.strip.setIdentityKey(QStringLiteral("5:40.0"));
    EXPECT_EQ(&s.canvas(), canvas);
    EXPECT_EQ(s.bar().value(), 900);
    Dragging::expectCleared(s, false);
    EXPECT_FALSE(s.state().hoverTime);
    ASSERT_TRUE(s.state().trimSession);
    EXPECT_EQ(s.state().trimSession->clipId, "c0");
}

}  // namespace
}  // namespace corvinelle::views
