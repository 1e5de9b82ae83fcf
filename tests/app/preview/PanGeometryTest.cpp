#include "app/preview/PanGeometry.h"

#include <gtest/gtest.h>

namespace corvinelle::preview {
namespace {

TEST(PanGeometry, CropFollowsTheScaleDownToItsFloor) {
    const struct { double scale, crop; } cases[] = {{2.0, 0.5}, {10.0, 0.15}, {1.0, 1.0}, {0.5, 1.0}, {4.0, 0.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_DOUBLE_EQ(PanGeometry::cropFor(c.scale), c.crop);
    }
}

TEST(PanGeometry, ClampCenterKeepsTheCropInsideThePhoto) {
    const struct { double value, crop, expected; } cases[] = {
        {0.0, 0.5, 0.25},   {1.0, 0.5, 0.75},   {0.6, 0.5, 0.6}, {0.0, 0.15, 0.075}, {1.0, 0.15, 0.925},
        {0.0, 1.0, 0.5},    {1.0, 1.0, 0.5},
        {0.2, 1.4, 0.3},    {0.4, 1.4, 0.4},    {0.9, 1.4, 0.7},  // a crop over 1 moves between 1 - half and half
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " crop " << c.crop);
        const auto p = PanGeometry::clampCenter(c.value, c.value, c.crop, c.crop);
        EXPECT_NEAR(p.x, c.expected, 1e-12);
        EXPECT_NEAR(p.y, c.expected, 1e-12);
    }
    // Each axis on its own crop.
    const auto p = PanGeometry::clampCenter(0.9, 0.9, 0.5, 0.15);
    EXPECT_DOUBLE_EQ(p.x, 0.75);
    EXPECT_DOUBLE_EQ(p.y, 0.9);
}

TEST(PanGeometry, DragBeginsBeyondThreePoints) {
    EXPECT_FALSE(PanGeometry::isDrag({10, 10}, {13, 10}));
    EXPECT_FALSE(PanGeometry::isDrag({10, 10}, {10, 7}));
    EXPECT_TRUE(PanGeometry::isDrag({10, 10}, {13.01, 10}));
    EXPECT_TRUE(PanGeometry::isDrag({10, 10}, {12.2, 12.2}));  // 3.11 on the diagonal
}

// A 400 x 300 photo scaled 2x about its middle in a 800 x 600 root.
struct Scene {
    std::shared_ptr<layers::Layer> root = layers::Layer::create("root");
    std::shared_ptr<layers::Layer> front = layers::Layer::create("front");
    Scene() {
        root->bounds = {0, 0, 800, 600};
        root->position = {400, 300};
        front->bounds = {0, 0, 400, 300};
        front->position = {400, 300};
        front->transform.scaleX = front->transform.scaleY = 2.0;
        root->addSublayer(front);
    }
};

TEST(PanGeometry, ImageUVMeasuresFromTheTopLeftAndHitsWithinHalfAPoint) {
    Scene s;
    const auto* root = s.root.get();
    // The photo covers the whole root: its top-left corner is the root's (0, 600).
    auto uv = PanGeometry::imageUV(*s.front, root, {0, 600}, nullptr, true);
    ASSERT_TRUE(uv);
    EXPECT_NEAR(uv->x, 0.0, 1e-12);
    EXPECT_NEAR(uv->y, 0.0, 1e-12);
    uv = PanGeometry::imageUV(*s.front, root, {200, 150}, nullptr, true);
    ASSERT_TRUE(uv);
    EXPECT_NEAR(uv->x, 0.25, 1e-12);
    EXPECT_NEAR(uv->y, 0.75, 1e-12);

    // Layer points are half root points here: 0.4 pt outside is 0.8 root points.
    uv = PanGeometry::imageUV(*s.front, root, {-0.8, 600.8}, nullptr, true);
    ASSERT_TRUE(uv);
    EXPECT_EQ(uv->x, 0.0);
    EXPECT_EQ(uv->y, 0.0);
    EXPECT_FALSE(PanGeometry::imageUV(*s.front, root, {-1.2, 300}, nullptr, true));
    EXPECT_FALSE(PanGeometry::imageUV(*s.front, root, {400, 601.2}, nullptr, true));
    // Without requireHit a point far outside is clamped.
    uv = PanGeometry::imageUV(*s.front, root, {-500, -500}, nullptr, false);
    ASSERT_TRUE(uv);
    EXPECT_EQ(uv->x, 0.0);
    EXPECT_EQ(uv->y, 1.0);
}

TEST(PanGeometry, FrozenTransformStandsForTheLayersOwnAndThinLayersGiveNothing) {
    Scene s;
    const layers::Transform2D frozen;  // identity: the photo 400 x 300 in the middle
    s.front->transform.tx = 123.0;
    const auto uv = PanGeometry::imageUV(*s.front, s.root.get(), {200, 450}, &frozen, true);
    ASSERT_TRUE(uv);
    EXPECT_NEAR(uv->x, 0.0, 1e-12);
    EXPECT_NEAR(uv->y, 0.0, 1e-12);
    EXPECT_EQ(s.front->transform.tx, 123.0);  // untouched

    // A perspective does not enter the conversion.
    s.front->perspective = QTransform().rotate(30, Qt::YAxis);
    const auto same = PanGeometry::imageUV(*s.front, s.root.get(), {200, 450}, &frozen, true);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->x, uv->x);

    s.front->bounds = {0, 0, 1, 300};
    EXPECT_FALSE(PanGeometry::imageUV(*s.front, s.root.get(), {400, 300}, nullptr, false));
    s.front->bounds = {0, 0, 400, 300};
    EXPECT_FALSE(PanGeometry::imageUV(*s.front, nullptr, {400, 300}, nullptr, false));
}

}  // namespace
}  // namespace corvinelle::preview
