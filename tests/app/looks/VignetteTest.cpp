/*
 * Covers the vignette twice: as an effect on an exported image, and as a layer whose opacity,
 * gradient and position follow the strength and the bounds. The image tests read single pixels,
 * and the layer tests read properties first and then a rendered picture. A layer starts out
 * hidden, so applyVignetteLayer has to run before it shows.
 */
#include "app/looks/Vignette.h"

#include "app/platform/layers/Rasteriser.h"
#include "LensFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvinelle::looks::LensEffects {
namespace {

using imaging::Image;
using imaging::SizeD;
using lensfixtures::at;

TEST(Vignette, ExportDarkensOrWarmsTheCornersAndLeavesTheCentre) {
    // 16:9, so the corners lie beyond the outer radius.
    const Image grey = lensfixtures::filledFrame(192, 108, QColor(200, 200, 200));
    const struct { bool warm; cv::Vec4b corner; } cases[] = {{false, {64, 64, 64, 255}}, {true, {63, 74, 96, 255}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warm);
        // The outer radius is 0.98 * 108 = 105.8 and a corner lies about 110 from the centre, so
        // it has the full effect. The points at x = 160 and x = 180 are 64 and 84 away, between
        // the radii.
        const Image v = vignette(grey, 1.0, c.warm, {192, 108});
        EXPECT_EQ(at(v, 96, 54), (cv::Vec4b{200, 200, 200, 255}));
        EXPECT_EQ(at(v, 0, 0), c.corner);
        EXPECT_EQ(at(v, 191, 107), c.corner);
        // Darker the further out, between the radii.
        EXPECT_LT(at(v, 180, 54)[0], at(v, 160, 54)[0]);
    }
    // NaN fails every ordered comparison, so a plain test for a strength of zero or less would let
    // it through.
    for (double weak : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(vignette(grey, weak, true, {192, 108}).toQImage(), grey.toQImage());
}

TEST(Vignette, RadiiStayApartOnTinyCanvases) {
    const VignetteRadii full = vignetteRadii(1.0, {1920, 1080});
    EXPECT_NEAR(full.inner, 0.34 * 1080, 1e-9);
    EXPECT_NEAR(full.outer, 0.98 * 1080, 1e-9);
    // With 0.34 of the side the inner radius would be 0.68; it is expected to be held at 1, still
    // below the outer 0.98 * 2 = 1.96.
    const VignetteRadii tiny = vignetteRadii(2.0, {2, 2});
    EXPECT_EQ(tiny.inner, 1.0);
    EXPECT_NEAR(tiny.outer, 1.96, 1e-12);
}

TEST(VignetteLayer, FollowsTheStrengthAndHidesWhenWeakOrThin) {
    auto layer = makeVignetteLayer();
    EXPECT_EQ(layer->opacity, 0.0);
    EXPECT_EQ(layer->zPosition, 440.0);
    applyVignetteLayer(*layer, 1.0, true, {0, 0, 960, 540});
    EXPECT_EQ(layer->opacity, 1.0);
    EXPECT_NEAR(layer->locations.at(0), 0.26, 1e-12);
    EXPECT_NEAR(layer->colors.at(1).alphaF(), 0.82, 1e-3);
    EXPECT_EQ(layer->position, (imaging::PointD{480, 270}));
    applyVignetteLayer(*layer, 1.0, false, {0, 0, 960, 540});
    EXPECT_NEAR(layer->colors.at(1).alphaF(), 0.78, 1e-3);
    EXPECT_EQ(layer->colors.at(1).red(), 0);

    const struct { double i; imaging::RectD bounds; } hidden[] = {
        {0.01, {0, 0, 960, 540}}, {1.0, {0, 0, 1, 300}}, {1.0, {0, 0, 300, 1}}};
    for (const auto& h : hidden) {
        // Shown again before each case, so that the zero opacity comes from the call under test
        // and not from the case before.
        applyVignetteLayer(*layer, 1.0, false, {0, 0, 960, 540});
        applyVignetteLayer(*layer, h.i, false, h.bounds);
        EXPECT_EQ(layer->opacity, 0.0);
    }
}

TEST(VignetteLayer, RastersWithAClearCentreAndDarkCorners) {
    auto root = layers::Layer::create();
    root->bounds = {0, 0, 320, 180};
    root->position = {160, 90};
    auto layer = makeVignetteLayer();
    root->addSublayer(layer);
    applyVignetteLayer(*layer, 1.0, false, {0, 0, 320, 180});
    layers::Rasteriser rasteriser;
    const QImage image = rasteriser.renderToImage(*root, {320, 180}, 1.0, 0.0);
    EXPECT_EQ(qAlpha(image.pixel(160, 90)), 0);
    // The dark stop has an alpha of 0.78 * 255, about 199; the bound of 150 leaves room for
    // corners that have not quite reached it.
    EXPECT_GT(qAlpha(image.pixel(1, 1)), 150);
    EXPECT_GT(qAlpha(image.pixel(318, 178)), 150);
}

}  // namespace
}  // namespace corvinelle::looks::LensEffects
