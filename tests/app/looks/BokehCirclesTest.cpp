/*
 * Checks the bokeh overlay from the circle lists that a seed and a progress value give, up to the
 * finished frame. The list functions draw from one state passed by reference, so their order,
 * subtle then sweep then sparkle, decides what each list holds. referenceBokeh repeats that order
 * and blends the lists in floating point, as the standard for the overlay image. The later tests
 * take the overlay image as the standard in turn, for the screened frame and for the preview
 * bitmap.
 */
#include "app/looks/BokehCircles.h"

#include "LensFixtures.h"
#include "app/platform/imaging/Compositing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace corvinelle::looks::LensEffects {
namespace {

using imaging::Image;
using imaging::PixelRect;
using imaging::SizeD;

constexpr SizeD kHd{1920, 1080};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const BokehModeSet kAll{BokehMode::subtle, BokehMode::sweep, BokehMode::sparkle};

TEST(BokehSpecs, SubtleFollowsTheSeededSteps) {
    std::uint64_t state = 1;
    // The call advances state in place. The end value checked below serves again in the sweep
    // test, as a direction seed.
    const auto specs = subtleSpecs(0.0, state, kHd);
    ASSERT_EQ(specs.size(), 20u);
    EXPECT_NEAR(specs[0].x, 600.84, 0.01);
    EXPECT_NEAR(specs[0].y, 781.50, 0.01);
    EXPECT_NEAR(specs[0].radius, 150.24, 0.01);
    EXPECT_NEAR(specs[0].alpha, 0.4799, 0.0001);
    EXPECT_TRUE(specs[0].warm);
    EXPECT_EQ(state, 0x482fa51b36d373bdULL);  // five draws per circle
}

// The direction the band's centre moves between two progress values.
double travelAngle(std::uint64_t dirSeed) {
    // Averages the positions of the band's circles. The state restarts at 9 for each call, so both
    // progress values get the same random scatter; it cancels in the difference, and what is left
    // is the band's own movement.
    auto centre = [&](double p) {
        std::uint64_t state = 9;
        const auto specs = sweepSpecs(p, state, dirSeed, kHd);
        double x = 0, y = 0;
        for (const auto& s : specs) x += s.x / specs.size(), y += s.y / specs.size();
        return std::array<double, 2>{x, y};
    };
    const auto a = centre(0.3), b = centre(0.7);
    return std::atan2(b[1] - a[1], b[0] - a[0]);
}

TEST(BokehSpecs, TheSweepCrossesOnceInItsSeededDirection) {
    // Angles are in radians. The diagonal is about 0.512, and the second seed turns the path by
    // 0.411 * 0.28, about 0.115, well beyond the 0.03 allowed.
    const double diagonal = std::atan2(1080.0, 1920.0);
    EXPECT_NEAR(travelAngle(4 * 500 + 1), diagonal, 0.03);
    // With the sweep seed 0 the direction comes from the state the subtle circles left.
    EXPECT_NEAR(travelAngle(0x482fa51b36d373bdULL), diagonal + 0.411 * 0.28, 0.03);
    // The band has no circles at either end of the progress. At 0.1 and 0.9 it has circles but the
    // envelope is still below 1; from 0.11 to 0.89 it is full.
    const struct { double p; bool empty, full; } cases[] = {
        {0.0, true, false}, {1.0, true, false}, {0.1, false, false}, {0.11, false, true},
        {0.5, false, true}, {0.89, false, true}, {0.9, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        std::uint64_t state = 5;
        EXPECT_EQ(sweepSpecs(c.p, state, 7, kHd).empty(), c.empty);
        if (c.empty) {
            EXPECT_EQ(state, 5u);  // no draws
        }
        EXPECT_EQ(sweepEnvelope(c.p) >= 1.0, c.full);
    }
}

TEST(BokehSpecs, TheSparkleRingCirclesTheHeldFocus) {
    // A focus of 0 to 1 is held within 5 to 95 percent of the canvas: 0.05 * 1920 = 96. Focus y
    // counts down from the top while circle positions count up from the bottom, so focus 0 gives y
    // = 0.95 * 1080 = 1026.
    EXPECT_NEAR(sparkleRingCentre(0.0, 0.0, kHd).x, 96.0, 1e-9);
    EXPECT_NEAR(sparkleRingCentre(0.0, 0.0, kHd).y, 1026.0, 1e-9);
    EXPECT_NEAR(sparkleRingCentre(1.0, 1.0, kHd).x, 1824.0, 1e-9);
    EXPECT_NEAR(sparkleRingCentre(1.0, 1.0, kHd).y, 54.0, 1e-9);
    // An odd spin seed turns the ring the other way: clockwise.
    const auto c = sparkleRingCentre(0.5, 0.5, kHd);
    // Dividing the vertical offset by 0.9 undoes the flattening of the ring, so atan2 gives the
    // true ring angle. Both spins start from state 3, so the starting angle cancels and twice the
    // turn at progress 0.3 remains.
    auto angle = [&](std::uint64_t spin) {
        std::uint64_t state = 3;
        const auto s = sparkleSpecs(0.3, 0.5, 0.5, state, spin, kHd)[0];
        return std::atan2((s.y - c.y) / 0.9, s.x - c.x);
    };
    EXPECT_NEAR(angle(1) - angle(2), -2.0 * 0.3 * std::numbers::pi * 0.85, 1e-9);
}

// The overlay from its steps over the whole canvas in double precision, rounded once.
Image referenceBokeh(const BokehInputs& in, SizeD canvas) {
    const PixelRect grid = canvasGrid(canvas);
    const int w = grid.width, h = grid.height;
    std::vector<std::array<double, 4>> sum(std::size_t(w) * h, {0, 0, 0, 0});
    // A seed of 0 stands for this fixed start value, which a later test checks against the
    // overlay.
    std::uint64_t state = in.seed == 0 ? 0xa5a512345678ULL : in.seed;
    std::vector<std::pair<std::vector<CircleSpec>, double>> kinds;
    if (in.modes.contains(BokehMode::subtle)) kinds.push_back({subtleSpecs(in.progress, state, canvas), 0.72});
    if (in.modes.contains(BokehMode::sweep)) {
        // The direction is copied from the state before the sweep draws from it. Taking it
        // afterwards would give another path.
        const auto dir = in.sweepSeed ? in.sweepSeed : state;
        kinds.push_back({sweepSpecs(in.progress, state, dir, canvas), 0.82});
    }
    if (in.modes.contains(BokehMode::sparkle)) {
        const auto spin = in.sweepSeed ? in.sweepSeed : state;
        kinds.push_back({sparkleSpecs(in.progress, in.focusX, in.focusY, state, spin, canvas), 0.85});
    }
    for (const auto& [specs, scale] : kinds)
        for (const CircleSpec& c : specs) {
            // The strength is capped at 1, and a circle at 0.01 or less is left out altogether,
            // after its draws have been made.
            const double a = std::min(c.alpha * scale * in.intensity, 1.0);
            if (a <= 0.01) continue;
            // The radius is at least 1, so the falloff never divides by zero. The three factors
            // are in blue, green, red order, as the bytes are stored below; a warm circle
            // therefore has full red and 0.78 blue.
            const double r = std::max(c.radius, 1.0), rgb[3] = {c.warm ? 0.78 : 1.0, c.warm ? 0.93 : 0.97, c.warm ? 1.0 : 0.95};
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < w; ++col) {
                    // Distances run from the pixel's centre, and the row is flipped because circle
                    // y counts upwards: in a canvas 270 high, row 0 lies at y = 269.5.
                    const double d = std::hypot(col + 0.5 - c.x, h - row - 0.5 - c.y);
                    // Full strength reaches 0.08 r and falls evenly to nothing at 1.4 r. For r =
                    // 100 that is 8 and 140, with half strength at 74.
                    const double s = a * (1.0 - std::clamp((d - 0.08 * r) / (1.32 * r), 0.0, 1.0));
                    auto& px = sum[std::size_t(row) * w + col];
                    // Premultiplied source-over: later circles cover earlier ones, so the order of
                    // the kinds shows in the result too.
                    for (int k = 0; k < 3; ++k) px[k] = rgb[k] * s + px[k] * (1.0 - s);
                    px[3] = s + px[3] * (1.0 - s);
                }
        }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            for (int k = 0; k < 4; ++k)
                out.scanLine(row)[4 * col + k] = uchar(std::clamp(std::lround(sum[std::size_t(row) * w + col][k] * 255.0), 0L, 255L));
    return Image::fromQImage(out);
}

TEST(BokehImage, BoundedDrawingMatchesTheWholeCanvasSteps) {
    const SizeD canvas{480, 270};
    for (double p : {0.25, 0.5, 0.75}) {
        SCOPED_TRACE(p);
        const BokehInputs in{kAll, 0.9, p, 0.3, 0.6, 42, 0};
        // Two levels of 255 are allowed for the rounding of the real drawing.
        EXPECT_LE(lensfixtures::maxDifference(bokehOverlayImage(in, canvas), referenceBokeh(in, canvas), canvasGrid(canvas)), 2);
    }
}

TEST(BokehImage, EquivalentInputsAndTheWindThreshold) {
    const SizeD canvas{320, 180};
    auto bytes = [&](BokehInputs in) { return bokehOverlayImage(in, canvas).rendered(canvasGrid(canvas)); };
    const BokehInputs base{kAll, 0.8, 0.4, 0.5, 0.5, 0, 0};
    BokehInputs seeded = base;
    seeded.seed = 0xa5a512345678ULL;
    EXPECT_EQ(bytes(base), bytes(seeded));
    BokehInputs calm = base, breeze = base;
    // Wind at 0.01 leaves the bytes as in still air, while 0.02 already changes them.
    calm.windX = 0.01;
    breeze.windX = 0.02;
    EXPECT_EQ(bytes(calm), bytes(base));
    EXPECT_NE(bytes(breeze), bytes(base));
    BokehInputs none = base;
    none.modes = {};
    EXPECT_TRUE(bokehOverlayImage(none, canvas).isEmpty());
}

// Screened row by row in still air, or through the moved overlay in a wind: the frame is the
// one the overlay image screens onto it.
TEST(BokehImage, TheFrameIsTheOverlayImageScreenedOntoIt) {
    const SizeD canvas{320, 180};
    for (double wind : {0.0, 7.5}) {
        SCOPED_TRACE(wind);
        const BokehInputs in{kAll, 0.9, 0.45, 0.3, 0.6, 42, 0, wind, -wind};
        Image expected = lensfixtures::filledFrame(320, 180, QColor(90, 60, 140));
        imaging::screenOnto(expected, bokehOverlayImage(in, canvas));
        const Image frame = bokehCircles(lensfixtures::filledFrame(320, 180, QColor(90, 60, 140)), in, canvas);
        EXPECT_EQ(frame.rendered(canvasGrid(canvas)), expected.rendered(canvasGrid(canvas)));
    }
}

TEST(BokehImage, ThePreviewBitmapIsTheOverlayOnTheWholeCanvasWhateverItReuses) {
    const SizeD canvas{200, 113};
    const PixelRect grid = canvasGrid(canvas);
    // A bitmap of the right size with old pixels in it. If the drawing did not replace them, they
    // would show in the comparison.
    QImage junk(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
    junk.fill(qRgba(10, 20, 30, 40));
    const motion::LayerPose still{.effectBokeh = 0.9, .effectBokehProgress = 0.4, .effectBokehSeed = 5};
    motion::LayerPose windy = still;
    windy.effectWindX = 30.0;
    motion::LayerPose faint = still;
    faint.effectBokehProgress = -5.0;
    for (const auto& pose : {still, windy, faint}) {
        const QImage expected = bokehOverlayImage(bokehInputs(pose, kAll), canvas).rendered(grid);
        EXPECT_EQ(*bokehOverlayCG(pose, kAll, canvas), expected);
        // copy() hands over a buffer that nothing else shares, so it can be reused in place.
        EXPECT_EQ(*bokehOverlayCG(pose, kAll, canvas, junk.copy()), expected);
    }
}

TEST(BokehImage, OffOrBadInputsGiveNoBitmapAndNoCrash) {
    const SizeD canvas{64, 36};
    EXPECT_FALSE(bokehOverlayCG(motion::LayerPose{.effectBokeh = 0.01}, kAll, canvas));
    EXPECT_FALSE(bokehOverlayCG(motion::LayerPose{.effectBokeh = 0.9}, {}, canvas));
    const auto shown = bokehOverlayCG(motion::LayerPose{.effectBokeh = 0.9, .effectBokehProgress = 0.5}, kAll, canvas);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), QSize(64, 36));
    const motion::LayerPose bad[] = {{.effectBokeh = kNaN}, {.effectBokeh = 1, .effectBokehProgress = kNaN},
                                     {.effectBokeh = 1, .effectBokehFocusX = kNaN}, {.effectBokeh = 1, .effectWindY = kNaN},
                                     {.effectBokeh = 1, .effectWindX = 1e300}};
    for (const auto& pose : bad) {
        const Image frame = lensfixtures::filledFrame(64, 36, Qt::darkGray);
        // For these poses the frame must come back with its pixel rectangle unchanged.
        EXPECT_EQ(bokehCircles(frame, bokehInputs(pose, {BokehMode::sweep}), canvas).grid(), frame.grid());
    }
    EXPECT_TRUE(bokehOverlayImage({kAll, 1.0, 0.5}, {0, 36}).isEmpty());
}

}  // namespace
}  // namespace corvinelle::looks::LensEffects
