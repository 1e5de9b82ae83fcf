/*
 * Checks the coloured glow along the canvas edges, from the choice of edge to the finished frame.
 * A clip id gives a seed, the seed and the style give one or two edges, and these with the feather
 * width decide the overlay. The overlay is compared with a plain whole-canvas version built here,
 * and then the export path is compared with the preview bitmap. Image rows run upwards in these
 * tests: row 0 is the bottom edge.
 */
#include "app/looks/LightLeak.h"

#include "app/looks/LensPrimitives.h"
#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Gradients.h"
#include "app/platform/imaging/Transform.h"
#include "LensFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvinelle::looks::LensEffects {
namespace {

using imaging::Image;
using imaging::SizeD;
using lensfixtures::at;

// The expected values follow the style's falloff times the short side over 1080: 30 x 2160/1080 =
// 60. For 400 x 200 that would be 30 x 200/1080, about 5.6, so the floor of 8 applies.
TEST(LightLeak, FeatherScalesWithTheShortSideButNeverBelowEight) {
    EXPECT_NEAR(lightLeakFeather(LightLeakStyle::subtleWarm, {1920, 1080}), 18.0, 1e-12);
    EXPECT_NEAR(lightLeakFeather(LightLeakStyle::softColored, {1920, 1080}), 30.0, 1e-12);
    EXPECT_NEAR(lightLeakFeather(LightLeakStyle::softColored, {2160, 2160}), 60.0, 1e-12);
    EXPECT_EQ(lightLeakFeather(LightLeakStyle::softColored, {400, 200}), 8.0);
}

TEST(LightLeak, TheClipIdPicksTheEdge) {
    const struct { const char* id; LeakEdge edge; } cases[] = {
        {"b", LeakEdge::left}, {"a", LeakEdge::top}, {"c1", LeakEdge::right}, {"c", LeakEdge::bottom}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto seed = lightLeakSeed(c.id);
        EXPECT_EQ(lightLeakEdges(seed, LightLeakStyle::subtleWarm), (std::vector<LeakEntry>{{c.edge, true}}));
        const auto both = lightLeakEdges(seed, LightLeakStyle::softColored);
        ASSERT_EQ(both.size(), 2u);
        // Adding 2 modulo 4 gives the opposite edge: top is 1, so its accent sits at 3, the
        // bottom. The warm edge comes first in the list, and the reference below relies on that
        // order.
        EXPECT_EQ(both[1], (LeakEntry{static_cast<LeakEdge>((static_cast<int>(c.edge) + 2) % 4), false}));
    }
    EXPECT_TRUE(lightLeakEdges(1, LightLeakStyle::none).empty());
}

TEST(LightLeak, SoftColoredAddsATealAccentOppositeTheWarmEdge) {
    const SizeD canvas{480, 270};
    // "a" leaks from the top: warm there, teal at the bottom at 0.72 x 0.9 of its opacity.
    const Image overlay = lightLeakOverlayImage(1.0, LightLeakStyle::softColored, lightLeakSeed("a"), canvas);
    // The feather is 8 on this canvas, so the glow stays near its edges and the middle row must be
    // fully transparent.
    const cv::Vec4b top = at(overlay, 240, 269), bottom = at(overlay, 240, 0), middle = at(overlay, 240, 135);
    EXPECT_GT(top[2], top[0]);       // red over blue: warm
    EXPECT_GT(bottom[1], bottom[2]); // green over red: teal
    EXPECT_NEAR(double(bottom[3]) / top[3], 0.72 * 0.9, 0.02);
    EXPECT_EQ(middle[3], 0);
}

// The leak from its steps on whole-canvas rasters.
Image referenceLeak(double i, LightLeakStyle style, std::uint64_t seed, SizeD canvas) {
    const auto grid = canvasGrid(canvas);
    const double W = canvas.width, H = canvas.height, f = lightLeakFeather(style, canvas);
    Image overlay = Image::transparent(grid, canvasRect(canvas));
    const auto entries = lightLeakEdges(seed, style);
    for (std::size_t n = 0; n < entries.size(); ++n) {
        // The second entry is weaker: with an intensity of 0.8 the warm edge gets 0.8 and the
        // accent 0.576, which the teal colour lowers again to 0.9 x 0.576 = 0.5184.
        const double a = i * (n == 0 ? 1.0 : 0.72);
        const imaging::Rgba c = entries[n].warm ? imaging::Rgba{1.0, 0.55, 0.22, a} : imaging::Rgba{0.35, 0.78, 0.82, 0.9 * a};
        // Start and end point of the gradient, indexed by the numeric value of LeakEdge, so the
        // rows must stay in the order left, top, right, bottom.
        const imaging::PointD ends[4][2] = {{{0, H / 2}, {f, H / 2}}, {{W / 2, H}, {W / 2, H - f}},
                                            {{W, H / 2}, {W - f, H / 2}}, {{W / 2, 0}, {W / 2, f}}};
        const auto& e = ends[static_cast<int>(entries[n].edge)];
        // The far end keeps the same colour with zero alpha, so the light changes in opacity and
        // not in hue.
        Image light = imaging::linearGradient(e[0], e[1], c, {c.r, c.g, c.b, 0.0}, grid);
        // Blurring can spread light past the border, so the result is cut back to the canvas
        // before it is laid over the others.
        light = imaging::cropped(imaging::gaussianBlur(light, 0.35 * f, imaging::BlurPath::exact), canvasRect(canvas));
        overlay = imaging::over(light, overlay);
    }
    return overlay;
}

TEST(LightLeak, BandsMatchTheWholeCanvasSteps) {
    const SizeD canvas{480, 270};
    for (const char* id : {"a", "b", "c1", "c"})
        for (LightLeakStyle style : {LightLeakStyle::subtleWarm, LightLeakStyle::softColored}) {
            SCOPED_TRACE(id);
            const auto seed = lightLeakSeed(id);
            // A difference of one level is allowed because the two ways of drawing may round
            // differently.
            EXPECT_LE(lensfixtures::maxDifference(lightLeakOverlayImage(0.8, style, seed, canvas),
                                                  referenceLeak(0.8, style, seed, canvas), canvasGrid(canvas)),
                      1);
        }
}

TEST(LightLeak, ExportAndPreviewAgreeAndOffLeavesTheFrame) {
    const SizeD canvas{320, 180};
    const Image frame = lensfixtures::filledFrame(320, 180, QColor(40, 60, 80));
    const motion::LayerPose on{.effectLightLeak = 0.7};
    const Image leaked = applyLightLeak(frame, canvas, on, LightLeakStyle::softColored, "clip-7");
    const auto bitmap = lightLeakOverlayCG(on, LightLeakStyle::softColored, "clip-7", canvas);
    // The bitmap is dereferenced below, so the test has to stop here if there is none.
    ASSERT_TRUE(bitmap);
    Image expected = frame;
    imaging::overOnto(expected, Image::fromQImage(*bitmap));
    EXPECT_LE(lensfixtures::maxDifference(leaked, expected, canvasGrid(canvas)), 1);
    EXPECT_NE(leaked.toQImage(), frame.toQImage());

    // Three ways of being off: no style, a strength close to zero, and a strength that is NaN. In
    // each case the frame stays the same and no preview bitmap is made.
    const struct { double strength; LightLeakStyle style; } off[] = {
        {0.7, LightLeakStyle::none}, {0.01, LightLeakStyle::softColored},
        {std::numeric_limits<double>::quiet_NaN(), LightLeakStyle::subtleWarm}};
    for (const auto& o : off) {
        const motion::LayerPose pose{.effectLightLeak = o.strength};
        EXPECT_EQ(applyLightLeak(frame, canvas, pose, o.style, "clip-7").toQImage(), frame.toQImage());
        EXPECT_FALSE(lightLeakOverlayCG(pose, o.style, "clip-7", canvas));
    }
    // Style and strength are both on here; the zero width alone must prevent a bitmap.
    EXPECT_FALSE(lightLeakOverlayCG(on, LightLeakStyle::softColored, "clip-7", {0, 180}));
}

}  // namespace
}  // namespace corvinelle::looks::LensEffects
