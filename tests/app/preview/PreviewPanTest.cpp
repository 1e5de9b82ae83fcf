/*
 * Sends mouse events to a paused preview of an enlarged photo and checks how press, move and
 * release become either a pan of the framing or a tap on the photo. The fixture loads the photo,
 * renders forward until it is large enough to drag, and collects reported taps in a list. The
 * tests then compare the pan fractions, the cursor, the render count, the taps and the focus ring.
 * Widget points have y down while layer points have y up, so conversions between them flip by the
 * view's height.
 */
#include "app/preview/LayerPreviewView.h"
#include "app/preview/PanGeometry.h"

#include "tests/app/preview/PreviewFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <vector>

namespace corvinelle::preview {
namespace {

using testing::ClipSpec;

// Sends one mouse event at a widget point (y down); returns whether the view took it.
bool send(QWidget& w, QEvent::Type type, QPointF p, Qt::MouseButton button = Qt::LeftButton) {
    // Follows Qt's convention: a move names no changed button but lists the one held, and a
    // release no longer lists the button that went up.
    const Qt::MouseButton which = type == QEvent::MouseMove ? Qt::NoButton : button;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, p, w.mapToGlobal(p), which, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
    return e.isAccepted();
}

// An 800 x 450 view paused on an enlarged 4000 x 3000 photo.
class PreviewPan : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(800, 450);
        const auto photo = testing::solidStill(testing::scratchDir("pan"), "pan", QColor(90, 120, 160));
        view.setRanges(testing::rangesOf({ClipSpec{.path = photo, .durationSecs = 8.0}}));
        // The photo has to be loaded first, because the loop below waits for a scale that comes
        // from drawing it.
        ASSERT_TRUE(testing::settle(view));
        // The photo grows over its hold; take the first time it is enlarged enough to drag.
        for (double t = 0.0; t < 8.0 && !(view.state().lastFrontScale > 1.05); t += 0.25) view.render(t);
        // The loop also ends when it runs out of clip at 8 seconds, so this stops the test there
        // instead of letting drags be tried on a photo too small to pan.
        ASSERT_GT(view.state().lastFrontScale, PreviewFocus::kMinPanScale);
        view.setOnTapNormalized([this](QPointF uv) { taps.push_back(uv); });
    }

    // A point of the front photo's own space (y up) in widget coordinates.
    QPointF widgetPoint(imaging::PointD local) {
        // Goes through the layer's current transform, so the point is right only until the next
        // render moves the photo.
        const auto p = view.state().frontLayer->mapToAncestor(local, view.state().root.get());
        return {p.x, view.height() - p.y};
    }
    void click(QPointF p) {
        send(view, QEvent::MouseButtonPress, p);
        send(view, QEvent::MouseButtonRelease, p);
    }

    LayerPreviewView view;
    std::vector<QPointF> taps;
};

// Dragging right brings what lies further left in the photo into the frame, so the horizontal
// fraction falls as the pointer's x grows.
TEST_F(PreviewPan, DragMovesTheFramingAgainstThePointerAtThePressTransform) {
    const auto& s = view.state();
    const double u0 = s.panU, v0 = s.panV;
    // A copy, because the move renders again and changes the layer's own transform.
    const layers::Transform2D atPress = s.frontLayer->transform;
    const double w = s.frontLayer->bounds.width, h = s.frontLayer->bounds.height;
    const int rendersBefore = view.renders();

    send(view, QEvent::MouseButtonPress, {400, 225});
    EXPECT_EQ(view.cursor().shape(), Qt::ClosedHandCursor);
    send(view, QEvent::MouseMove, {450, 225});

    // The pointer's travel in the photo's own points, through the transform of the press.
    const auto a = atPress.unapply({0, 0}), b = atPress.unapply({50, 0});
    const double crop = PanGeometry::cropFor(s.lastFrontScale);
    const double half = crop / 2.0;
    // The pan is the centre of the visible crop, so it stays half a crop from either edge. With a
    // crop of 0.8 it could move only between 0.4 and 0.6.
    EXPECT_NEAR(s.panU, std::clamp(u0 - (b.x - a.x) / w, half, 1.0 - half), 1e-6);
    // The sign is the opposite of the line above because v runs down the photo while the layer's y
    // runs up.
    EXPECT_NEAR(s.panV, std::clamp(v0 + (b.y - a.y) / h, half, 1.0 - half), 1e-6);
    // Makes sure the clamp has not swallowed the whole movement, which would let the comparison
    // above pass without a pan.
    EXPECT_LT(s.panU, u0);
    EXPECT_GT(view.renders(), rendersBefore);

    send(view, QEvent::MouseButtonRelease, {450, 225});
    EXPECT_TRUE(taps.empty());
    EXPECT_EQ(view.cursor().shape(), Qt::OpenHandCursor);
}

// Travel of exactly 3 points still taps, while 3.01 makes the press a drag for good: the release
// at the starting point adds no second tap.
TEST_F(PreviewPan, ThreePointsIsAClickAndAnyFurtherIsADrag) {
    send(view, QEvent::MouseButtonPress, {400, 225});
    send(view, QEvent::MouseMove, {403, 225});
    send(view, QEvent::MouseButtonRelease, {403, 225});
    EXPECT_EQ(taps.size(), 1U);

    send(view, QEvent::MouseButtonPress, {400, 225});
    send(view, QEvent::MouseMove, {403.01, 225});
    send(view, QEvent::MouseMove, {400, 225});  // back again: still a drag
    send(view, QEvent::MouseButtonRelease, {400, 225});
    EXPECT_EQ(taps.size(), 1U);
}

// The local points have y up and the reported fractions y down, so the top-left corner is {0, h}
// and a height of h / 4 gives 1 - 0.25 = 0.75. Up to half a point outside, the result is clamped
// to the edge; at 0.6 there is neither a tap nor a ring.
TEST_F(PreviewPan, ClickGivesThePhotosFractionsWithinHalfAPointOfItsEdges) {
    const double w = view.state().frontLayer->bounds.width, h = view.state().frontLayer->bounds.height;
    const struct {
        const char* name;
        imaging::PointD local;
        std::optional<QPointF> uv;
    } cases[] = {
        {"top-left", {0, h}, QPointF(0, 0)},
        {"bottom-right", {w, 0}, QPointF(1, 1)},
        {"middle", {w / 2, h / 2}, QPointF(0.5, 0.5)},
        {"0.4 outside top-left", {-0.4, h + 0.4}, QPointF(0, 0)},
        {"0.4 outside right", {w + 0.4, h / 4}, QPointF(1, 0.75)},
        {"0.6 outside left", {-0.6, h / 2}, std::nullopt},
        {"0.6 outside bottom", {w / 2, -0.6}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        taps.clear();
        // Hidden again for each case, so that a ring left from the case before cannot count.
        view.state().focusRing->hidden = true;
        const QPointF p = widgetPoint(c.local);
        click(p);
        ASSERT_EQ(taps.size(), c.uv ? 1U : 0U);
        EXPECT_EQ(view.state().focusRing->hidden, !c.uv);
        if (!c.uv) continue;
        EXPECT_NEAR(taps[0].x(), c.uv->x(), 1e-4);
        EXPECT_NEAR(taps[0].y(), c.uv->y(), 1e-4);
        // The ring shows where the click was.
        EXPECT_NEAR(view.state().focusRing->position.x, p.x(), 1e-9);
        EXPECT_NEAR(view.state().focusRing->position.y, view.height() - p.y(), 1e-9);
    }
}

TEST_F(PreviewPan, ClickWithoutAReceiverStillShowsTheRing) {
    view.setOnTapNormalized({});
    view.state().focusRing->hidden = true;
    click({300, 200});
    EXPECT_FALSE(view.state().focusRing->hidden);
    EXPECT_FALSE(view.state().focusRingHalo->hidden);
}

TEST_F(PreviewPan, PhotoAtItsFittedSizeDoesNotPanButTaps) {
    // Exactly the minimum scale, which must not pan yet: the bound is exclusive. It is written
    // into the state by hand and would be replaced by a render, so the unchanged render count
    // below matters here too.
    view.state().lastFrontScale = PreviewFocus::kMinPanScale;
    const double u0 = view.state().panU;
    const int renders = view.renders();
    send(view, QEvent::MouseButtonPress, {400, 225});
    EXPECT_EQ(view.cursor().shape(), Qt::ClosedHandCursor);
    // Eighty points is far beyond a click, so the release gives no tap although nothing panned;
    // the single tap counted at the end comes from the later click.
    send(view, QEvent::MouseMove, {480, 225});
    send(view, QEvent::MouseButtonRelease, {480, 225});
    EXPECT_EQ(view.state().panU, u0);
    EXPECT_EQ(view.renders(), renders);
    EXPECT_NE(view.cursor().shape(), Qt::OpenHandCursor);

    click({400, 225});
    EXPECT_EQ(taps.size(), 1U);
}

TEST_F(PreviewPan, PlayingIgnoresPressAndDragAndAReleaseOnlyEndsThePress) {
    const double u0 = view.state().panU;
    view.setPlaying(true);
    // Counted after playback is switched on, so that only renders caused by the mouse would show.
    const int renders = view.renders();
    view.setCursor(Qt::ArrowCursor);
    send(view, QEvent::MouseButtonPress, {400, 225});
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
    send(view, QEvent::MouseMove, {480, 225});
    send(view, QEvent::MouseButtonRelease, {480, 225});
    EXPECT_EQ(view.state().panU, u0);
    EXPECT_EQ(view.renders(), renders);
    EXPECT_TRUE(taps.empty());

    // Pressed while paused, released while playing: no tap, the arrow stays.
    view.setPlaying(false);
    // This press is taken and closes the hand, so the arrow expected at the end has to be put back
    // after it.
    send(view, QEvent::MouseButtonPress, {400, 225});
    view.setPlaying(true);
    send(view, QEvent::MouseButtonRelease, {400, 225});
    EXPECT_TRUE(taps.empty());
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
}

// An event the view leaves unaccepted is passed on by Qt to the parent widget. The left press at
// the end shows that the same point is taken with the right button's refusal out of play.
TEST_F(PreviewPan, OtherButtonsGoToTheParent) {
    EXPECT_FALSE(send(view, QEvent::MouseButtonPress, {400, 225}, Qt::RightButton));
    EXPECT_FALSE(send(view, QEvent::MouseButtonRelease, {400, 225}, Qt::RightButton));
    EXPECT_TRUE(taps.empty());
    EXPECT_TRUE(send(view, QEvent::MouseButtonPress, {400, 225}));
}

}  // namespace
}  // namespace corvinelle::preview
