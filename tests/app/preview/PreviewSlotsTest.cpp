/*
 * Checks how PreviewSlots places a photo in the view: its fitted size, the opacity mix of sharp
 * and blurred layers, shadow, clipping, tilt and focus. The pose tests call applyPose on the
 * view's front layer and its auxiliary layer with a ready picture, then read the layers' fields.
 * The focus test goes one step higher, through applySlot, where the pose comes from the clip and
 * its time. The last test grabs the widget to confirm the directions on screen.
 */
#include "app/preview/PreviewSlots.h"

#include "app/preview/LayerPreviewView.h"
#include "tests/app/preview/PreviewFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cmath>
#include <numbers>

namespace corvinelle::preview {
namespace {

using testing::rangesOf;

// The tighter side decides: 450 x 0.85 = 382.5 high gives a width of 382.5 x 4 / 3 = 510. An image
// or a box only one point across has no usable ratio, so the box is returned whole, without the
// coverage.
TEST(PreviewSlots, FitsThePictureIntoTheCoverageOfTheBox) {
    const struct {
        imaging::SizeD image, box;
        double coverage;
        imaging::SizeD fit;
    } cases[] = {
        {{4000, 3000}, {800, 450}, 0.85, {510, 382.5}},
        {{3000, 4000}, {800, 450}, 1.0, {337.5, 450}},
        {{1, 1}, {800, 450}, 0.85, {800, 450}},  // no picture: the box itself
        {{4000, 3000}, {1, 450}, 0.85, {1, 450}},
    };
    for (const auto& c : cases) {
        const auto fit = PreviewSlots::aspectFitSize(c.image, c.box, c.coverage);
        EXPECT_DOUBLE_EQ(fit.width, c.fit.width);
        EXPECT_DOUBLE_EQ(fit.height, c.fit.height);
    }
    const auto t = PreviewSlots::plateTransform(3, -4, 0.5, 2);
    // The single scale fills both of the last two fields, so the plate is scaled evenly.
    EXPECT_EQ(t, (layers::Transform2D{3, -4, 0.5, 2, 2}));
}

class PreviewSlotsPose : public ::testing::Test {
protected:
    // One render comes first so that the view is set up before a pose is applied to its layers.
    void SetUp() override {
        view_.resize(320, 180);
        view_.render(0.0);
        picture_ = QImage(40, 30, QImage::Format_ARGB32_Premultiplied);
        picture_.fill(Qt::red);
    }
    void TearDown() override { ASSERT_TRUE(testing::settle(view_)); }  // the misses' loads end here
    // Works on the same two layers each time, so fields that a pose fails to reset would carry
    // over into the next case.
    void apply(const motion::LayerPose& pose, bool deck = false) {
        auto& s = view_.state();
        view_.slotPath().applyPose(pose, "/nowhere/a.jpg", "c0", picture_, *s.frontLayer, *s.frontAux, true,
                                   {200, 150}, 0.5, 0.5, deck);
    }
    LayerPreviewView view_;
    QImage picture_;
};

// A blur of 12 is the full mix: 6 gives 0.5 to each layer and 12 leaves only the blurred copy. A
// visible border or torn edge keeps the sharp plate alone, while a tear of opacity 0.01 is too
// faint to count. An opacity of 0.4 leaves the main layer at 1, because the fade is already in the
// plate's pixels and would otherwise apply twice.
TEST_F(PreviewSlotsPose, BlurMixesTheBlurredCopyUnlessTheEdgeIsFramed) {
    const struct {
        const char* name;
        looks::PhotoBorderStyle border;
        looks::PhotoTornEdgeStyle torn;
        double tornOpacity;
        double blur, opacity;
        double main, aux;
    } cases[] = {
        {"half blur", looks::PhotoBorderStyle::none, looks::PhotoTornEdgeStyle::none, 1, 6, 1, 0.5, 0.5},
        {"full blur", looks::PhotoBorderStyle::none, looks::PhotoTornEdgeStyle::none, 1, 12, 1, 0, 1},
        {"a border switches it off", looks::PhotoBorderStyle::white, looks::PhotoTornEdgeStyle::none, 1, 6, 1, 1, 0},
        {"a torn edge too", looks::PhotoBorderStyle::none, looks::PhotoTornEdgeStyle::delicate, 0.5, 6, 1, 1, 0},
        {"unless it is too faint", looks::PhotoBorderStyle::none, looks::PhotoTornEdgeStyle::delicate, 0.01, 6, 1, 0.5,
         0.5},
        {"a faded-out plate is off", looks::PhotoBorderStyle::none, looks::PhotoTornEdgeStyle::none, 1, 0, 0.0005, 0, 0},
        {"a fading plate carries its fade, its layer stays on", looks::PhotoBorderStyle::none,
         looks::PhotoTornEdgeStyle::none, 1, 0, 0.4, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view_.setPhotoBorder(c.border);
        view_.setPhotoTornEdge(c.torn);
        view_.setPhotoTornEdgeOpacity(c.tornOpacity);
        apply({.opacity = c.opacity, .blur = c.blur});
        const auto& s = view_.state();
        EXPECT_NEAR(s.frontLayer->opacity, c.main, 1e-9);
        EXPECT_NEAR(s.frontAux->opacity, c.aux, 1e-9);
        // An auxiliary layer that is off must also let go of its picture, not just be transparent.
        EXPECT_EQ(s.frontAux->shownContents().isNull(), c.aux == 0);
    }
}

// A deck shadow takes precedence over the style: the first case asks for soft but gets the deck's
// values. Without the deck, or at a strength of 0.01, the style decides and the strength is
// ignored. Offsets are in y-up space, so a negative y drops the shadow below the plate.
TEST_F(PreviewSlotsPose, ShadowsComeFromTheDeckStrengthOrTheStyle) {
    const struct {
        const char* name;
        bool deck;
        double strength;
        looks::PhotoShadowStyle style;
        imaging::PointD offset;
        double radius, opacity;
    } cases[] = {
        {"deck 0.5", true, 0.5, looks::PhotoShadowStyle::soft, {0, -13}, 19, 0.455},
        {"deck 1 is capped", true, 1.0, looks::PhotoShadowStyle::none, {0, -18}, 28, 0.55},
        {"soft style", false, 0.5, looks::PhotoShadowStyle::soft, {2, -10}, 18, 0.2},
        {"a weak deck shadow gives way to the style", true, 0.01, looks::PhotoShadowStyle::strong, {4, -16}, 32, 0.34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view_.setPhotoShadow(c.style);
        apply({.shadow = c.strength}, c.deck);
        const auto& front = *view_.state().frontLayer;
        EXPECT_NEAR(front.shadowOffset.x, c.offset.x, 1e-9);
        EXPECT_NEAR(front.shadowOffset.y, c.offset.y, 1e-9);
        EXPECT_NEAR(front.shadowRadius, c.radius, 1e-9);
        EXPECT_NEAR(front.shadowOpacity, c.opacity, 1e-9);
        EXPECT_FALSE(front.masksToBounds);  // a shadow falls outside the plate
    }
    // Without any shadow nothing needs to fall outside, so the layer clips to its bounds again.
    view_.setPhotoShadow(looks::PhotoShadowStyle::none);
    apply({});
    EXPECT_EQ(view_.state().frontLayer->shadowOpacity, 0.0);
    EXPECT_TRUE(view_.state().frontLayer->masksToBounds);
}

TEST_F(PreviewSlotsPose, ATiltIsNoLayerTurnAndUnclipsBothLayers) {
    // Shadows are switched off because they unclip the layer too and would hide whether the tilt
    // does.
    view_.setPhotoShadow(looks::PhotoShadowStyle::none);
    apply({.rotX = 0.3});
    const auto& s = view_.state();
    // The tilt is a perspective of the plate and must not reach the flat layer transform, which
    // stays the identity.
    EXPECT_EQ(s.frontLayer->transform, layers::Transform2D{});
    EXPECT_FALSE(s.frontLayer->masksToBounds);
    EXPECT_FALSE(s.frontAux->masksToBounds);
}

// While playing, the clip's own focus steers the framing and the pan is ignored; while paused, the
// pan takes its place, so a pan of (0.2, 0.7) matches a focus of (0.2, 0.7). A missing focus, or a
// missing second value, counts as 0.5.
TEST(PreviewSlots, FocusFallsBackToTheCentreAndFollowsThePanWhilePaused) {
    LayerPreviewView view;
    view.resize(320, 180);
    view.setPlaying(true);
    auto transformFor = [&](std::optional<std::vector<double>> focus, bool paused, double panU, double panV) {
        auto ranges = rangesOf({{.path = "/nowhere/a.jpg", .durationSecs = 6.0, .focus = focus,
                                 .transition = "ken_burns_subject"}});
        // The file does not exist, so its size is given here for the framing to be worked out
        // without a loaded picture.
        view.imageStore().rememberSize("/nowhere/a.jpg", {4000, 3000});
        auto& s = view.state();
        // Written into the state directly, so only this flag changes between the compared calls.
        s.isPlaying = !paused;
        s.ranges = ranges;
        s.lastFrontPath = "/nowhere/a.jpg";  // no re-centring: the pan below stands
        s.panU = panU;
        s.panV = panV;
        view.slotPath().applySlot(ranges[0].clip, 5.0, ranges[0], *s.frontLayer, *s.frontAux, true);
        return s.frontLayer->transform;
    };
    const auto centre = transformFor(std::vector<double>{0.5, 0.5}, false, 0, 0);
    // If the focus made no difference at this time, the comparisons below would all hold for
    // nothing.
    EXPECT_NE(transformFor(std::vector<double>{0.2, 0.7}, false, 0, 0), centre);  // the focus matters here
    EXPECT_EQ(transformFor(std::nullopt, false, 0, 0), centre);
    EXPECT_EQ(transformFor(std::vector<double>{0.2}, false, 0, 0),
              transformFor(std::vector<double>{0.2, 0.5}, false, 0, 0));
    EXPECT_EQ(transformFor(std::vector<double>{0.5, 0.5}, true, 0.2, 0.7),
              transformFor(std::vector<double>{0.2, 0.7}, false, 0, 0));
    ASSERT_TRUE(testing::settle(view));
}

// Pixels, y down: a positive ty lifts the plate and a positive turn is anticlockwise.
TEST(PreviewSlots, PlateMovesUpAndTurnsAnticlockwiseOnScreen) {
    LayerPreviewView view;
    view.resize(200, 200);
    view.show();  // a hidden widget gets its pending resize, which redraws, on every grab
    QApplication::processEvents();
    QImage picture(100, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x) picture.setPixelColor(x, y, Qt::red);  // right half red
    view.setPhotoShadow(looks::PhotoShadowStyle::none);
    view.setPhotoBorder(looks::PhotoBorderStyle::none);
    auto& s = view.state();
    auto shot = [&](const motion::LayerPose& pose) {
        // The plate covers 50 to 150 on both axes of the 200-point view. Bounds and position are
        // given by hand because applyPose is called without the slot step before it.
        s.frontLayer->bounds = {0, 0, 100, 100};
        s.frontLayer->position = {100, 100};
        view.slotPath().applyPose(pose, "/nowhere/p.jpg", "c0", picture, *s.frontLayer, *s.frontAux, true, {100, 100},
                                  0.5, 0.5, false);
        // As a render does: without a commit, a frame of the tree before the pose that has
        // come back from the renderer meanwhile is what a grab shows.
        view.commit();
        return view.grab().toImage();
    };
    const QImage up = shot({.ty = 40});
    // A ty of 40 moves the plate to rows 10 to 110, so row 15 is inside it and row 120 shows the
    // black background. Column 60 lies in the blue left half.
    EXPECT_EQ(up.pixelColor(60, 15), QColor(Qt::blue));   // 40 px higher than at rest
    EXPECT_EQ(up.pixelColor(60, 120), QColor(Qt::black));
    // A quarter turn tells the direction apart: anticlockwise brings the red right half to the
    // top, clockwise would bring it to the bottom.
    const QImage turned = shot({.rotZ = std::numbers::pi / 2});
    EXPECT_EQ(turned.pixelColor(100, 70), QColor(Qt::red));  // the right half now on top
    EXPECT_EQ(turned.pixelColor(100, 130), QColor(Qt::blue));
}

}  // namespace
}  // namespace corvinelle::preview
