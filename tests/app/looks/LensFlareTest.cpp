/*
 * Checks a seeded lens flare from its random draws and the build-up of single elements to the
 * finished picture. flareLayout turns intensity, source position, seed and canvas into a list of
 * elements; these are drawn and either screened onto a frame or returned as a preview bitmap. A
 * slow reference draws the same layout pixel by pixel, so it checks the drawing, while the layout
 * has numeric cases of its own. Positions are in canvas points with y up, whereas QImage rows run
 * from the top, hence the flips between them.
 */
#include "app/looks/LensFlare.h"
#include "app/looks/LensPrimitives.h"

#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Gradients.h"
#include "app/platform/imaging/Transform.h"
#include "LensFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace corvinelle::looks::LensEffects {
namespace {

using imaging::Image;
using imaging::PixelRect;
using imaging::PointD;
using imaging::Rgba;
using imaging::SizeD;
using lensfixtures::maxDifference;

// The expected ghost positions below are points on this canvas and hold for no other size.
constexpr SizeD kHd{1920, 1080};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int countOf(const FlareLayout& layout, FlareElementKind kind) {
    int n = 0;
    for (const auto& e : layout.elements) n += e.kind == kind;
    return n;
}

// The pointer leads into the layout's own list, so the layout must outlive it. It is null if no
// element of that kind was built, which callers check before use.
const FlareElement* firstOf(const FlareLayout& layout, FlareElementKind kind) {
    for (const auto& e : layout.elements)
        if (e.kind == kind) return &e;
    return nullptr;
}

// Each call advances the state it is given, so the expected values depend on the order of the
// calls.
TEST(LensPrimitives, Rand01StepsItsGenerator) {
    std::uint64_t state = 0;
    EXPECT_EQ(rand01(state), 0.0);
    EXPECT_DOUBLE_EQ(rand01(state), 0.320132055298335);
    EXPECT_DOUBLE_EQ(rand01(state), 0.6935548417037537);
    // The seed that stands in when a flare is asked for with seed 0.
    std::uint64_t flareDefault = 0xf1a7e001c0deULL;
    EXPECT_DOUBLE_EQ(rand01(flareDefault), 0.6373282238636284);
}

// An element starts at intensity 0.28 * lag and is full 0.22 later. At 0.2 the limit is a lag of
// 0.2 / 0.28 = 0.71428, which lies between the two values tried first.
TEST(LensPrimitives, FlareStaggerBuildsElementsUpByTheirLag) {
    EXPECT_GT(flareStagger(0.2, 0.7142), 0.0);
    EXPECT_EQ(flareStagger(0.2, 0.7143), 0.0);
    for (double lag : {0.0, 0.3, 0.7, 1.0, 1.5}) {
        SCOPED_TRACE(lag);
        // Lag is held at 1. The latest element is then full at 0.28 + 0.22 = 0.5, and a lag of 1.5
        // gives the same instead of waiting until 0.64.
        EXPECT_EQ(flareStagger(0.5, lag), 1.0);
        // For a lag of 1.5 the formula would give 0.53, where the held lag is already full and not
        // half built.
        if (lag <= 1.0) {
            EXPECT_NEAR(flareStagger(0.28 * lag + 0.11, lag), 0.5, 1e-12);
        }
    }
    EXPECT_EQ(flareStagger(kNaN, 0.0), 0.0);
}

TEST(LensPrimitives, ElementsAreDrawnOnlyWhereTheyReach) {
    const Image disc = softDisc({100.0, 100.0}, 10.0, {1, 1, 1, 1}, kHd);
    // A radius of 10 spans 20 pixels, with room for one more on each side.
    EXPECT_LE(disc.width(), 22);
    EXPECT_LE(disc.height(), 22);
    EXPECT_EQ(lensfixtures::at(disc, 100, 100)[3], 255);  // full out to 0.15 r
    // A disc half off the canvas keeps only its canvas pixels.
    EXPECT_EQ(softDisc({0.0, 50.0}, 10.0, {1, 1, 1, 1}, kHd).grid(), (PixelRect{0, 40, 10, 20}));
    // The half width of 200 and radius of 8 give x from 300 to 700 and y from 292 to 308, so the
    // raster is 400 x 16.
    const Image streak = horizontalStreak({500.0, 300.0}, 200.0, 8.0, {1, 1, 1, 1}, kHd);
    EXPECT_EQ(streak.grid(), (PixelRect{300, 292, 400, 16}));
    // This pixel is 150 from the centre, far beyond the radius of 8, so it is lit only because the
    // disc is stretched sideways.
    EXPECT_GT(lensfixtures::at(streak, 650, 300)[3], 0);
    // A canvas one point wide yields no hexagon, even with the centre inside it.
    EXPECT_TRUE(hexagonImage({0.5, 0.5}, 10.0, {1, 1, 1, 1}, {1.0, 300.0}).isEmpty());
    EXPECT_TRUE(softDisc({kNaN, 3.0}, 10.0, {1, 1, 1, 1}, kHd).isEmpty());
}

TEST(LensFlareLayout, FollowsTheSeededStepsOnAFullFrame) {
    // The source is at (1190.4, 669.6) and the canvas centre at (960, 540). The first ghost, near
    // (1034, 580), lies about two thirds of the way from one to the other.
    const FlareLayout full = flareLayout(1.0, 0.62, 0.62, 1, kHd);
    EXPECT_EQ(full.streakCount, 5);
    EXPECT_EQ(countOf(full, FlareElementKind::streak), 5);
    EXPECT_EQ(countOf(full, FlareElementKind::innerGhost), 2);
    EXPECT_EQ(full.ghostCount, 5);
    EXPECT_EQ(countOf(full, FlareElementKind::ghost), 5);
    const FlareElement* ghost = firstOf(full, FlareElementKind::ghost);
    ASSERT_NE(ghost, nullptr);
    EXPECT_NEAR(ghost->centre.x, 1033.84, 0.01);
    EXPECT_NEAR(ghost->centre.y, 580.05, 0.01);
    EXPECT_TRUE(ghost->warm);

    // At 0.2 only the early elements have built up.
    const FlareLayout faint = flareLayout(0.2, 0.62, 0.62, 1, kHd);
    EXPECT_EQ(countOf(faint, FlareElementKind::streak), 4);
    // streakCount and ghostCount give the planned numbers, not the elements in the list: five
    // streaks are planned here and four have built up. The planned ghosts also vary with
    // intensity, 5 at full strength and 7 at 0.2 for the same seed.
    EXPECT_EQ(faint.streakCount, 5);
    EXPECT_EQ(faint.ghostCount, 7);
    EXPECT_EQ(countOf(faint, FlareElementKind::ghost), 4);
}

TEST(LensFlareLayout, TheGhostChainRunsThroughTheCentre) {
    // A centred source has no axis: the chain goes left (the source is not left of centre) and down.
    const FlareLayout centred = flareLayout(1.0, 0.5, 0.5, 1, kHd);
    const FlareElement* first = firstOf(centred, FlareElementKind::ghost);
    ASSERT_NE(first, nullptr);
    // About 419 points left of the centre at 960 and 90 below the centre at 540.
    EXPECT_NEAR(first->centre.x, 541.09, 0.01);
    EXPECT_NEAR(first->centre.y, 450.31, 0.01);
    // From the lower-left corner the chain climbs to the upper right; the last ghost lies too far out.
    const FlareLayout corner = flareLayout(1.0, 0.0, 0.0, 1, kHd);
    EXPECT_EQ(corner.ghostCount, 5);
    EXPECT_EQ(countOf(corner, FlareElementKind::ghost), 4);
    for (const auto& e : corner.elements)
        if (e.kind == FlareElementKind::ghost) {
            // The source sits at x = 0, so a chain running the wrong way would leave the canvas on
            // the left.
            EXPECT_GT(e.centre.x, 300.0);
        }
    // Positions are held on the canvas before anything else.
    EXPECT_EQ(flareLayout(1.0, -0.2, 1.7, 1, kHd).elements.front().centre, (PointD{0.0, 1080.0}));
}

// The flare from its steps over the whole canvas, in double precision and rounded once, as a
// graph of filters would render it: each element's colour at every pixel centre laid over the
// sum so far.
Image referenceFlare(double intensity, double x, double y, std::uint64_t seed, SizeD canvas) {
    const PixelRect grid = canvasGrid(canvas);
    const int w = grid.width, h = grid.height;
    std::vector<std::array<double, 4>> sum(std::size_t(w) * h, {0, 0, 0, 0});  // premultiplied B, G, R, A
    // Source-over for premultiplied colour: what is already there is dimmed by the new element's
    // alpha, so the elements must be laid in layout order.
    auto lay = [&](int col, int row, std::array<double, 4> s) {
        auto& d = sum[std::size_t(row) * w + col];
        for (int k = 0; k < 4; ++k) d[k] = s[k] + d[k] * (1.0 - s[3]);
    };
    const double m = std::min(canvas.width, canvas.height);
    for (const FlareElement& e : flareLayout(intensity, x, y, seed, canvas).elements) {
        if (e.kind == FlareElementKind::hexagon) {
            // The hexagon is the one element that needs a blur, so it is drawn as a raster first.
            // On a canvas 270 high the sigma is 270 * 0.014 = 3.78 pixels.
            const Image hex = imaging::gaussianBlur(hexagonImage(e.centre, e.radius, e.color, canvas), m * 0.014);
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < w; ++col) {
                    // Row 0 of the sum is the top, while at counts up from the bottom, so the row
                    // is flipped.
                    const cv::Vec4b p = lensfixtures::at(hex, col, h - 1 - row);
                    lay(col, row, {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0});
                }
            continue;
        }
        const bool streak = e.kind == FlareElementKind::streak;
        // A streak is a round disc stretched sideways. With half width 200 and radius 8 the
        // stretch is 25, so a pixel 100 to the side is measured as 4 from the centre. Both sizes
        // are held at 1 or more, which keeps the divisions finite.
        const double r = std::max(e.radius, 1.0), stretch = streak ? std::max(e.halfWidth, 1.0) / r : 1.0;
        const double inner = (streak ? 0.05 : 0.15) * r;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                const double px = (col + 0.5 - e.centre.x) / stretch, py = h - row - 0.5 - e.centre.y;
                // Full strength up to the inner radius, then a straight fall to zero at r. A disc
                // of radius 10 has an inner radius of 1.5, so at distance 5.75 t is 4.25 / 8.5 =
                // 0.5 and half the alpha is left.
                const double t = std::clamp((std::hypot(px, py) - inner) / (r - inner), 0.0, 1.0);
                const double a = std::min(e.color.a, 1.0) * (1.0 - t);  // the ring's 1.03 is full
                lay(col, row, {e.color.b * a, e.color.g * a, e.color.r * a, a});
            }
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            uchar* p = out.scanLine(row) + 4 * col;
            // The sum keeps its channels in the byte order of a little-endian ARGB32 pixel, so k
            // serves as index on both sides.
            for (int k = 0; k < 4; ++k) p[k] = uchar(std::clamp(std::lround(sum[std::size_t(row) * w + col][k] * 255.0), 0L, 255L));
        }
    return Image::fromQImage(out);
}

TEST(LensFlareImage, BoundedDrawingMatchesTheWholeCanvasSteps) {
    const SizeD canvas{480, 270};
    const struct { double i, x, y; std::uint64_t seed; } cases[] = {
        {1.0, 0.62, 0.62, 1}, {0.3, 0.1, 0.85, 77}, {0.7, 0.5, 0.5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.i);
        const Image bounded = hexagonalFlareOverlay(c.i, c.x, c.y, c.seed, canvas);
        // Two levels of difference per channel are allowed, because the reference keeps doubles
        // until its single rounding at the end.
        EXPECT_LE(maxDifference(bounded, referenceFlare(c.i, c.x, c.y, c.seed, canvas), canvasGrid(canvas)), 2);
    }
}

TEST(LensFlareImage, EquivalentInputsDrawTheSameBytes) {
    const SizeD canvas{320, 180};
    // Rendering onto the full canvas grid makes the images comparable even if the overlays cover
    // different areas.
    const QImage one = hexagonalFlareOverlay(1.0, 0.62, 0.62, 5, canvas).rendered(canvasGrid(canvas));
    // Intensity above 1 is held at 1, and below, a source left of the canvas is held at its edge.
    EXPECT_EQ(hexagonalFlareOverlay(1.5, 0.62, 0.62, 5, canvas).rendered(canvasGrid(canvas)), one);
    EXPECT_EQ(hexagonalFlareOverlay(0.8, 0.3, 0.4, 0, canvas).rendered(canvasGrid(canvas)),
              hexagonalFlareOverlay(0.8, 0.3, 0.4, 0xf1a7e001c0deULL, canvas).rendered(canvasGrid(canvas)));
    EXPECT_EQ(hexagonalFlareOverlay(0.8, -0.2, 0.4, 9, canvas).rendered(canvasGrid(canvas)),
              hexagonalFlareOverlay(0.8, 0.0, 0.4, 9, canvas).rendered(canvasGrid(canvas)));
}

TEST(LensFlareImage, TheStrengthThresholdGivesTheClearCanvas) {
    EXPECT_TRUE(hexagonalFlareOverlay(0.01, 0.5, 0.5, 1, kHd).isEmpty());
    // At this strength the preview returns no bitmap at all, so callers have to test the result
    // before using it.
    EXPECT_FALSE(flareOverlayCG(motion::LayerPose{.effectFlare = 0.01}, kHd));
    const Image frame = lensfixtures::filledFrame(64, 36, QColor(90, 90, 90));
    EXPECT_EQ(hexagonalFlare(frame, 0.01, 0.5, 0.5, 1, {64, 36}).toQImage(), frame.toQImage());
    // Screening brightens and never lowers alpha.
    const Image lit = hexagonalFlare(frame, 1.0, 0.5, 0.5, 1, {64, 36});
    // The source is in the middle of the frame, where red must climb from 90 to above 150.
    EXPECT_GT(lensfixtures::at(lit, 32, 18)[2], 150);
    EXPECT_EQ(lensfixtures::at(lit, 32, 18)[3], 255);
}

TEST(LensFlareImage, ThePreviewBitmapFollowsTheWind) {
    const SizeD canvas{320, 180};
    // Wind is given in canvas points and divided by the width: 32 / 320 moves the source by 0.1,
    // from 0.4 to the 0.5 that the windless pose uses.
    motion::LayerPose windy{.effectFlare = 0.9, .effectFlareX = 0.4, .effectFlareY = 0.5, .effectBokehSeed = 3,
                            .effectWindX = canvas.width / 10.0};
    motion::LayerPose moved = windy;
    moved.effectWindX = 0.0;
    moved.effectFlareX = 0.5;
    const auto a = flareOverlayCG(windy, canvas), b = flareOverlayCG(moved, canvas);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), QSize(320, 180));
    EXPECT_EQ(*a, *b);
    // A canvas one point wide has no horizontal wind to speak of.
    const SizeD thin{1.0, 180.0};
    // Dividing by the width of 1 would move the source to 0.7. Both poses must draw from 0.4
    // instead.
    windy.effectWindX = 0.3;
    moved.effectFlareX = 0.4;
    EXPECT_EQ(*flareOverlayCG(windy, thin), *flareOverlayCG(moved, thin));
    // Fractional canvases round up.
    EXPECT_EQ(flareOverlayCG(windy, {100.2, 50.5})->size(), QSize(101, 51));
}

TEST(LensFlareImage, BadNumbersDrawNothingAndNeverCrash) {
    const struct { double i, x, y; SizeD canvas; } cases[] = {
        {kNaN, 0.5, 0.5, {64, 36}}, {1.0, kNaN, 0.5, {64, 36}}, {1.0, 0.5, kNaN, {64, 36}},
        {1.0, 0.5, 0.5, {0, 36}},   {1.0, 0.5, 0.5, {64, -1}},   {1.0, 0.5, 0.5, {kNaN, 36}}};
    for (const auto& c : cases) {
        EXPECT_TRUE(hexagonalFlareOverlay(c.i, c.x, c.y, 1, c.canvas).isEmpty());
        motion::LayerPose pose{.effectFlare = c.i, .effectFlareX = c.x, .effectFlareY = c.y};
        const auto bitmap = flareOverlayCG(pose, c.canvas);
        // Bad input may end in no bitmap or in a clear one, and both are accepted.
        if (bitmap) {
            EXPECT_EQ(bitmap->pixel(0, 0), 0u);
        }
    }
    // Wind that is not finite moves the source nowhere: nothing is drawn.
    const auto gusty = flareOverlayCG(motion::LayerPose{.effectFlare = 1.0, .effectWindX = kNaN}, {64, 36});
    ASSERT_TRUE(gusty);
    EXPECT_EQ(gusty->pixel(32, 18), 0u);
}

TEST(LensFlareImage, TheFrameIsScreenedWithTheOverlayItsPreviewShows) {
    // hexagonalFlare screens row by row without an overlay raster; it must give the very bytes of
    // screening the overlay itself, on a frame with texture and translucent parts.
    const SizeD canvas{331, 187};
    QImage texture(331, 187, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < texture.height(); ++y)
        for (int x = 0; x < texture.width(); ++x) {
            // Alpha runs from 128 to 255, and each colour is taken modulo alpha because a
            // premultiplied channel may not exceed it. At x = 10, y = 0 alpha is 198 and red is
            // 50.
            const int a = 128 + (x * 7 + y * 3) % 128;
            texture.setPixel(x, y, qRgba((x * 5) % a, (y * 3) % a, (x + y) % a, a));
        }
    const Image frame = Image::fromQImage(texture);
    const struct { double i, x, y; std::uint64_t seed; } cases[] = {
        {1.0, 0.62, 0.62, 1}, {0.3, 0.0, 0.0, 7}, {0.8, 0.5, 0.5, 0}, {1.0, 0.95, 0.1, 42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        Image expected = frame;
        // screenOnto changes its first argument, so it works on a copy and the frame stays usable
        // for the next case.
        imaging::screenOnto(expected, hexagonalFlareOverlay(c.i, c.x, c.y, c.seed, canvas));
        EXPECT_EQ(hexagonalFlare(frame, c.i, c.x, c.y, c.seed, canvas).toQImage(), expected.toQImage());
    }
    EXPECT_EQ(frame.toQImage(), texture);  // the caller's frame keeps its pixels
}

TEST(LensFlareImage, ThePreviewBitmapIsTheOverlayOnTheWholeCanvasWhateverItReuses) {
    // The fractional width rounds up, so the bitmap is 322 pixels wide.
    const SizeD canvas{321.5, 180};
    const PixelRect grid = canvasGrid(canvas);
    // Filled with a visible colour, so that pixels left over from a reused bitmap would show up in
    // the comparison.
    QImage junk(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
    junk.fill(qRgba(10, 20, 30, 40));
    const QImage held = junk;  // shared: must not be drawn into
    const struct {
        const char* name;
        motion::LayerPose pose;
    } cases[] = {
        {"centred", {.effectFlare = 1.0, .effectFlareX = 0.5, .effectFlareY = 0.5, .effectBokehSeed = 3}},
        {"in a corner", {.effectFlare = 0.7, .effectFlareX = 0.05, .effectFlareY = 0.95, .effectBokehSeed = 7}},
        {"off the canvas", {.effectFlare = 0.4, .effectFlareX = -0.6, .effectFlareY = 1.7, .effectBokehSeed = 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage expected =
            hexagonalFlareOverlay(c.pose.effectFlare, c.pose.effectFlareX, c.pose.effectFlareY, c.pose.effectBokehSeed, canvas)
                .rendered(grid);
        EXPECT_EQ(*flareOverlayCG(c.pose, canvas, QImage()), expected);
        // copy gives the spare a buffer of its own. A plain assignment would share junk's buffer,
        // which rules out drawing into it.
        QImage spare = junk.copy();
        const uchar* spareBits = spare.constBits();
        const QImage drawn = *flareOverlayCG(c.pose, canvas, std::move(spare));
        EXPECT_EQ(drawn, expected);
        // The same address shows that the spare's memory was reused and no new bitmap was
        // allocated.
        EXPECT_EQ(drawn.constBits(), spareBits);
        EXPECT_EQ(*flareOverlayCG(c.pose, canvas, held), expected);
    }
    EXPECT_EQ(held.pixel(0, 0), qRgba(10, 20, 30, 40));
}

TEST(LensFlareImage, ThreadsDrawingAtOnceGetTheSameFlare) {
    const SizeD canvas{480, 270};
    const QImage expected = hexagonalFlareOverlay(1.0, 0.3, 0.7, 11, canvas).rendered(canvasGrid(canvas));
    // Sized before the threads start, so the vector never reallocates and each thread writes only
    // its own slot.
    std::vector<QImage> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Screening onto an empty image gives the overlay itself on the canvas grid, so it can
            // be compared with the rendered overlay.
            results[t] = hexagonalFlare(Image(), 1.0, 0.3, 0.7, 11, canvas).toQImage();
        });
    // The results may be read only after every thread has been joined.
    for (auto& t : threads) t.join();
    for (const QImage& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace corvinelle::looks::LensEffects
