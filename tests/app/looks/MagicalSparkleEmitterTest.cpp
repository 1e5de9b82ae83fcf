/*
 * Checks the particle burst that fire starts on an emitter layer: its geometry, its timing and its
 * clean-up. A burst first stops giving birth and later empties and hides the layer, so the tests
 * wait in real time and look at the layer between those steps. Starting a new burst or calling
 * clear must make the pending steps of the earlier burst harmless. The waits depend on the plan's
 * lifetime of 0.2 s and change with it.
 */
#include "app/looks/MagicalSparkleEmitter.h"

#include "app/platform/layers/HostClock.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <numbers>

namespace corvinelle::looks::MagicalSparkleEmitter {
namespace {

using layers::hostTimeSecs;

// Waits while an event loop runs, so that timers on this thread can still fire; a plain sleep
// would hold them back.
void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

MagicalSparklePlan shortPlan(MagicalSparkleOrigin origin = MagicalSparkleOrigin::top) {
    return {.enabled = true, .origin = origin, .particleCount = 8, .lifetime = 0.2, .seed = 77};
}

constexpr imaging::RectD kView{0, 0, 400, 300};

// Whether the layer would still give birth at some later time.
bool emitting(const layers::EmitterLayer& layer) { return layer.isActive(hostTimeSecs() + 1000.0); }

TEST(MagicalSparkleEmitter, FireSetsUpOneDustCellByOrigin) {
    const double pi = std::numbers::pi;
    // Left and right mirror each other: x = 40 becomes 400 - 40 = 360, the sideways acceleration
    // changes sign, and the direction is reflected about the vertical axis.
    const struct { MagicalSparkleOrigin origin; imaging::PointD position; imaging::SizeD size; double longitude, range, ax; } cases[] = {
        {MagicalSparkleOrigin::top, {200, -12}, {392, 42}, -pi / 2, pi / 2.2, 0.0},
        {MagicalSparkleOrigin::left, {40, 84}, {64, 165}, -pi / 3.5, pi / 3.5, 8.0},
        {MagicalSparkleOrigin::right, {360, 84}, {64, 165}, -pi + pi / 3.5, pi / 3.5, -8.0}};
    for (const auto& c : cases) {
        auto layer = makeLayer();
        EXPECT_EQ(layer->opacity, 0.0);
        EXPECT_EQ(layer->zPosition, 410.0);
        fire(layer, kView, shortPlan(c.origin));
        ASSERT_EQ(layer->cells().size(), 1u);
        const auto& dust = layer->cells()[0];
        EXPECT_EQ(dust.name, "dust");
        // The expected rate is divided in single precision and then widened, about 72.7. Dividing
        // doubles would differ in the last digits and fail this exact comparison.
        EXPECT_EQ(dust.birthRate, double(16.0f / 0.22f));
        EXPECT_NEAR(layer->emitterPosition.x, c.position.x, 1e-9);
        EXPECT_NEAR(layer->emitterPosition.y, c.position.y, 1e-9);
        EXPECT_NEAR(layer->emitterSize.width, c.size.width, 1e-9);
        EXPECT_NEAR(layer->emitterSize.height, c.size.height, 1e-9);
        EXPECT_NEAR(dust.emissionLongitude, c.longitude, 1e-12);
        EXPECT_NEAR(dust.emissionRange, c.range, 1e-12);
        EXPECT_NEAR(dust.xAcceleration, c.ax, 1e-12);
        // The acceleration scales with the height of the view: 0.78 x 300 = 234.
        EXPECT_NEAR(dust.yAcceleration, 0.78 * 300, 1e-9);
        EXPECT_EQ(layer->seed, 77u);
        EXPECT_EQ(layer->opacity, 1.0);
        clear(*layer);
    }
}

TEST(MagicalSparkleEmitter, IgnoresDisabledPlansAndThinRects) {
    auto layer = makeLayer();
    fire(layer, kView, MagicalSparklePlan::disabled);
    // A rect only 1 wide leaves the layer without cells and hidden, though the plan itself is
    // enabled.
    fire(layer, {0, 0, 1, 300}, shortPlan());
    EXPECT_TRUE(layer->cells().empty());
    EXPECT_EQ(layer->opacity, 0.0);
}

TEST(MagicalSparkleEmitter, BurstStopsEmittingThenEmptiesItself) {
    auto layer = makeLayer();
    fire(layer, kView, shortPlan());
    EXPECT_TRUE(emitting(*layer));
    waitMs(300);
    EXPECT_FALSE(emitting(*layer));
    // The cells stay after the births stop, so particles already in flight can finish.
    EXPECT_FALSE(layer->cells().empty());
    waitMs(550);  // past 0.2 + 0.57 s
    EXPECT_TRUE(layer->cells().empty());
    EXPECT_EQ(layer->opacity, 0.0);
}

// Times from the first fire: its stop is due at 200 ms and its clean-up at 770, and the second
// burst, fired at 100, has them at 300 and 870. The checks fall at 260, 380, 810 and 960 ms, so a
// leftover step of the first burst would be noticed at 260 or 810.
TEST(MagicalSparkleEmitter, OnlyTheLatestBurstsStepsAct) {
    auto layer = makeLayer();
    fire(layer, kView, shortPlan());
    waitMs(100);
    fire(layer, kView, shortPlan());
    waitMs(160);  // past the first burst's stop, before the second's
    EXPECT_TRUE(emitting(*layer));
    waitMs(120);
    EXPECT_FALSE(emitting(*layer));
    waitMs(430);  // past the first burst's clean-up, before the second's
    EXPECT_FALSE(layer->cells().empty());
    EXPECT_EQ(layer->opacity, 1.0);
    waitMs(150);
    EXPECT_TRUE(layer->cells().empty());

    // A clear right after a fire hides the layer at once and for good.
    fire(layer, kView, shortPlan());
    clear(*layer);
    EXPECT_EQ(layer->opacity, 0.0);
    EXPECT_TRUE(layer->cells().empty());
    // Longer than the 770 ms a burst takes, so a step that survived the clear would have run by
    // now.
    waitMs(850);
    EXPECT_EQ(layer->opacity, 0.0);
    EXPECT_TRUE(layer->cells().empty());

    // A layer released before its steps run is left alone.
    auto gone = makeLayer();
    fire(gone, kView, shortPlan());
    gone.reset();
    // There is nothing left to inspect; the test passes if the pending steps run out without
    // touching the released layer.
    waitMs(850);
}

TEST(MagicalSparkleEmitter, ParticleBitmapIsASoftWarmDotMadeOnce) {
    const auto image = softParticleCG();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(192, 192));
    const QColor centre = image->pixelColor(96, 96);
    EXPECT_NEAR(centre.redF(), 1.0, 0.01);
    EXPECT_NEAR(centre.greenF(), 0.98, 0.01);
    EXPECT_NEAR(centre.blueF(), 0.92, 0.01);
    EXPECT_NEAR(centre.alphaF(), 1.0, 0.02);
    EXPECT_NEAR(image->pixelColor(96 + 17, 96).alphaF(), 0.75, 0.03);
    EXPECT_EQ(qAlpha(image->pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image->pixel(191, 191)), 0);
    // Equal cache keys mean that both calls share the same image data, so the dot was not drawn
    // again.
    EXPECT_EQ(softParticleCG()->cacheKey(), image->cacheKey());
}

}  // namespace
}  // namespace corvinelle::looks::MagicalSparkleEmitter
