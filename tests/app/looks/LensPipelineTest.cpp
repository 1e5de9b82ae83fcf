/*
 * Checks that applyFullFrame gives the same picture as its effects run one after another, and that
 * effects switched off or too weak leave the frame as it was. The tests feed it synthetic gradient
 * photos, an effect pose and a sparkle plan, then compare the pictures pixel for pixel, so a
 * changed order of steps shows up as a failure. One fixed set of inputs serves both the chained
 * comparison and the threaded one.
 */
#include "app/looks/LensPipeline.h"

#include "app/looks/BokehCircles.h"
#include "app/looks/LensFlare.h"
#include "app/looks/Vignette.h"
#include "LensFixtures.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <thread>
#include <vector>

namespace corvinelle::looks::LensEffects {
namespace {

using imaging::Image;
using imaging::SizeD;

constexpr SizeD kCanvas{320, 180};

// Paints a diagonal two-colour gradient, so that a shifted or misplaced crop shows in the pixels;
// a flat fill would hide it. The painter is ended before the conversion so that the drawing is
// finished when the image is read.
Image photo(int w, int h) {
    QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&q);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(30, 60, 120));
    g.setColorAt(1, QColor(200, 150, 90));
    p.fillRect(q.rect(), g);
    p.end();
    return Image::fromQImage(q);
}

const ClipLensEffects kEverything{true, true, {BokehMode::subtle, BokehMode::sweep, BokehMode::sparkle}, 99};

motion::LayerPose allOn() {
    return {.effectFlare = 0.8, .effectFlareX = 0.3, .effectFlareY = 0.7, .effectVignette = 0.9,
            .effectVignetteWarm = true, .effectBokeh = 0.7, .effectBokehProgress = 0.4, .effectBokehSeed = 5,
            .effectBokehSweepSeed = 11, .effectWindX = 6.0, .effectWindY = -3.0};
}

MagicalSparklePlan burst() {
    return {.enabled = true, .origin = MagicalSparkleOrigin::left, .particleCount = 40, .lifetime = 2.0, .seed = 3};
}

TEST(LensPipeline, EverythingOnEqualsTheStepsChained) {
    const Image frame = photo(320, 180);
    const motion::LayerPose pose = allOn();
    const ClipPhaseTimes times{1.2, 1.0, 2.0, 1.0, 5.0};
    // The flare centre is a fraction of the canvas, so the wind is divided by the canvas size
    // first: x becomes 0.3 + 6/320 = 0.31875 and y becomes 0.7 - 3/180, about 0.683.
    Image chained = hexagonalFlare(frame, pose.effectFlare, pose.effectFlareX + 6.0 / 320, pose.effectFlareY - 3.0 / 180,
                                   pose.effectBokehSeed, kCanvas);
    // The sparkles take the wind undivided. Each step works on the result of the one before, so
    // this order is part of what the test fixes.
    chained = applyMagicalSparkles(chained, kCanvas, times, burst(), pose.effectWindX, pose.effectWindY);
    chained = bokehCircles(chained, bokehInputs(pose, kEverything.bokeh), kCanvas);
    chained = vignette(chained, pose.effectVignette, true, kCanvas);
    const Image all = applyFullFrame(frame, kCanvas, pose, kEverything, burst(), times);
    EXPECT_EQ(all.toQImage(), chained.toQImage());
    EXPECT_NE(all.toQImage(), frame.toQImage());
}

TEST(LensPipeline, NothingOnIsTheCropAlone) {
    const Image frame = photo(320, 180);
    const Image same = applyFullFrame(frame, kCanvas, {}, ClipLensEffects::none);
    EXPECT_EQ(same.constBits(), frame.constBits());  // no copy when the frame fits
    // A larger frame is cut to the canvas.
    const Image big = photo(400, 250);
    const Image cut = applyFullFrame(big, kCanvas, {}, ClipLensEffects::none);
    EXPECT_EQ(cut.grid(), (imaging::PixelRect{0, 0, 320, 180}));
    // The same coordinates match in both images, so the cut neither scales nor centres the frame.
    EXPECT_EQ(lensfixtures::at(cut, 10, 10), lensfixtures::at(big, 10, 10));
}

TEST(LensPipeline, TheFlareNeedsItsFlagAndItsStrength) {
    const Image frame = photo(320, 180);
    motion::LayerPose weak = allOn();
    // The flag is on but the strength is close to zero, which must count as off; the next check
    // has the strength but no flag.
    weak.effectFlare = 0.01;
    ClipLensEffects flareOnly;
    flareOnly.flare = true;
    EXPECT_EQ(applyFullFrame(frame, kCanvas, weak, flareOnly).toQImage(), frame.toQImage());
    EXPECT_EQ(applyFullFrame(frame, kCanvas, allOn(), ClipLensEffects::none).toQImage(), frame.toQImage());
    EXPECT_NE(applyFullFrame(frame, kCanvas, allOn(), flareOnly).toQImage(), frame.toQImage());
}

TEST(LensPipeline, ANarrowCanvasKeepsTheFlareOutOfTheWindButNotTheBokeh) {
    // On a canvas 1 wide, a wind of 40 divided by the width would push the flare 40 canvas widths
    // away, yet windy and calm must match.
    const SizeD thin{1, 180};
    const Image frame = photo(1, 180);
    ClipLensEffects flareOnly, bokehOnly;
    flareOnly.flare = true;
    bokehOnly.bokeh = {BokehMode::subtle};
    motion::LayerPose calm = allOn(), windy = allOn();
    calm.effectWindX = 0.0;
    calm.effectWindY = 0.0;
    windy.effectWindY = 0.0;
    windy.effectWindX = 40.0;
    EXPECT_EQ(applyFullFrame(frame, thin, windy, flareOnly).toQImage(), applyFullFrame(frame, thin, calm, flareOnly).toQImage());
    const SizeD canvas{320, 180};
    const Image wide = photo(320, 180);
    EXPECT_NE(applyFullFrame(wide, canvas, windy, bokehOnly).toQImage(), applyFullFrame(wide, canvas, calm, bokehOnly).toQImage());
}

TEST(LensPipeline, ThreadsRunningThePipelineAgree) {
    const Image frame = photo(320, 180);
    const ClipPhaseTimes times{1.2, 1.0, 2.0, 1.0, 5.0};
    const QImage expected = applyFullFrame(frame, kCanvas, allOn(), kEverything, burst(), times).toQImage();
    // Sized before the threads start, so each thread writes its own element and the vector does
    // not reallocate under them.
    std::vector<QImage> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { results[t] = applyFullFrame(frame, kCanvas, allOn(), kEverything, burst(), times).toQImage(); });
    // The threads hold references to locals of this test, so they are joined before the results
    // are read.
    for (auto& t : threads) t.join();
    for (const QImage& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace corvinelle::looks::LensEffects
