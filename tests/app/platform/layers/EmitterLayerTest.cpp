/*
 * Checks that an emitter's particles are a function of the time asked for. Each test builds the
 * same seeded burst of white dots at a start time h0, then queries it at offsets from h0, either
 * directly for its particles or through rendered frames. Births, deaths, falling motion and
 * independence from earlier frames are all read from those answers.
 */
#include "app/platform/layers/EmitterLayer.h"
#include "app/platform/layers/Rasteriser.h"

#include <gtest/gtest.h>

#include <QImage>

namespace corvinelle::layers {
namespace {

QImage dot() {
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

EmitterCell dust(double lifetime) {
    EmitterCell c;
    c.name = "dust";
    c.contents = dot();
    // Sixteen births fit in the 0.22 s before burst() sets the rate to zero, one every 0.01375 s.
    c.birthRate = float(16 / 0.22);
    c.lifetime = lifetime;
    c.lifetimeRange = 0.18;
    c.velocity = 40;
    c.velocityRange = 10;
    c.emissionLongitude = -1.57;
    c.emissionRange = 1.0;
    c.yAcceleration = 300;
    c.alpha = 0.9;
    return c;
}

std::shared_ptr<EmitterLayer> burst(double h0) {
    auto e = EmitterLayer::create("sparkles");
    e->bounds = {0, 0, 200, 200};
    e->anchorPoint = {0, 0};
    e->geometryFlipped = true;
    e->emitterPosition = {100, 60};
    e->emitterSize = {20, 4};
    e->seed = 42;
    e->setCells({dust(1.0)}, h0);
    // The rate change carries its own time, so it is set up front and still leaves earlier births
    // in place.
    e->setCellBirthRate("dust", 0, h0 + 0.22);
    return e;
}

TEST(EmitterLayer, BirthsFollowTheRateChangesAndDieAfterTheirLifetime) {
    const double h0 = 500.0;
    const auto e = burst(h0);
    EXPECT_EQ(e->particlesAt(h0 + 0.3).size(), 16u);
    // The first birth falls at h0 itself: offsets 0 to 7 × 0.01375 = 0.096 s make eight by 0.1 s.
    EXPECT_EQ(e->particlesAt(h0 + 0.1).size(), 8u);  // one every 1/72.7 s
    EXPECT_TRUE(e->particlesAt(h0 + 0.22 + 1.0 + 0.18 + 1e-6).empty());
    EXPECT_FALSE(e->isActive(h0 + 0.22 + 1.0 + 0.18 + 1e-6));
    EXPECT_TRUE(e->isActive(h0 + 1.0));
    EXPECT_TRUE(e->particlesAt(h0 - 1).empty());

    // Positive y acceleration in a flipped layer: particles end up lower on the screen.
    const auto early = e->particlesAt(h0 + 0.25), late = e->particlesAt(h0 + 0.9);
    ASSERT_FALSE(late.empty());
    EXPECT_GT(late.front().position.y, early.front().position.y);

    // Clearing the cells takes every particle away at once.
    e->setCells({}, h0 + 0.5);
    EXPECT_TRUE(e->particlesAt(h0 + 0.6).empty());
}

TEST(EmitterLayer, AFrameIsTheSameWhateverFramesCameBefore) {
    const double h0 = 500.0;
    auto tree = [&] {
        auto root = Layer::create("root");
        root->bounds = {0, 0, 200, 200};
        root->position = {100, 100};
        root->backgroundColor = Qt::black;
        root->addSublayer(burst(h0));
        return root;
    };
    // Separate trees and rasterisers share no state, so stepping through three frames and jumping
    // straight to h0 + 1.0 can be compared fairly.
    const auto a = tree(), b = tree();
    Rasteriser ra, rb;
    for (const double h : {0.05, 0.3, 0.7}) ra.renderToImage(*a, {200, 200}, 1, h0 + h);
    const QImage stepped = ra.renderToImage(*a, {200, 200}, 1, h0 + 1.0);
    const QImage direct = rb.renderToImage(*b, {200, 200}, 1, h0 + 1.0);
    EXPECT_EQ(stepped, direct);

    // The particles show, and fall: their rows move down the screen.
    auto meanRow = [](const QImage& image) {
        double sum = 0, weight = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int v = image.pixelColor(x, y).red();
                sum += v * y;
                weight += v;
            }
        // An all-black frame gives -1, which fails the check that early is above zero.
        return weight > 0 ? sum / weight : -1.0;
    };
    // This asks rb for a time before the frame it has already drawn.
    const double early = meanRow(rb.renderToImage(*b, {200, 200}, 1, h0 + 0.3));
    const double late = meanRow(direct);
    EXPECT_GT(early, 0);
    EXPECT_GT(late, early);
}

}  // namespace
}  // namespace corvinelle::layers
