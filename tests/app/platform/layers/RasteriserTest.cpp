#include "app/platform/layers/Rasteriser.h"

#include "app/platform/imaging/Compositing.h"
#include "app/platform/layers/EmitterLayer.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <utility>
#include <numbers>

namespace corvinelle::layers {
namespace {

using imaging::PointD;
using imaging::RectD;

std::shared_ptr<Layer> rootOf(double w, double h, QColor background = Qt::black) {
    auto root = Layer::create("root");
    root->bounds = {0, 0, w, h};
    root->position = {w / 2, h / 2};
    root->backgroundColor = background;
    return root;
}

std::shared_ptr<Layer> box(RectD bounds, PointD position, QColor colour) {
    auto l = Layer::create();
    l->bounds = bounds;
    l->position = position;
    l->backgroundColor = colour;
    return l;
}

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// The tree drawn by QPainter alone: on a pixmap the rasteriser has no bitmap of its own to warp
// or add onto.
QImage paintedOnAPixmap(const Layer& root, imaging::SizeD view, double dpr, double hostTime) {
    Rasteriser painted;
    QPixmap pixmap(int(std::ceil(view.width * dpr)), int(std::ceil(view.height * dpr)));
    {
        QPainter p(&pixmap);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.scale(dpr, dpr);
        painted.render(root, p, view, hostTime);
    }
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The largest difference of the colour channels.
int channelDifference(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// A black shadow at half opacity.
void castShadow(Layer& layer, double radius, PointD offset) {
    layer.shadowColor = Qt::black;
    layer.shadowOpacity = 0.5;
    layer.shadowRadius = radius;
    layer.shadowOffset = offset;
}

TEST(Rasteriser, PlacesLayersYUpThroughAnchorAndTransform) {
    for (const double dpr : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        Rasteriser r;
        auto root = rootOf(200, 100);
        auto red = box({0, 0, 40, 20}, {50, 30}, Qt::red);
        root->addSublayer(red);
        QImage image = r.renderToImage(*root, {200, 100}, dpr, 0);
        ASSERT_EQ(image.width(), int(200 * dpr));
        // Device pixel (50, 70) x dpr: 30 up from the bottom of a 100-point view.
        EXPECT_EQ(at(image, int(50 * dpr), int(70 * dpr)), QColor(Qt::red));
        EXPECT_EQ(at(image, int(50 * dpr), int(30 * dpr)), QColor(Qt::black));

        // Anchor (0, 0): the bottom-left corner sits at the position.
        red->anchorPoint = {0, 0};
        image = r.renderToImage(*root, {200, 100}, dpr, 0);
        EXPECT_EQ(at(image, int(52 * dpr), int(68 * dpr)), QColor(Qt::red));
        EXPECT_EQ(at(image, int(48 * dpr), int(68 * dpr)), QColor(Qt::black));

        // 30 degrees counter-clockwise about the anchor: the far right end rises.
        red->anchorPoint = {0, 0.5};
        red->bounds = {0, 0, 60, 4};
        red->position = {50, 30};
        red->transform.rotation = std::numbers::pi / 6;
        image = r.renderToImage(*root, {200, 100}, dpr, 0);
        const double x = 50 + 50 * std::cos(std::numbers::pi / 6), y = 30 + 50 * std::sin(std::numbers::pi / 6);
        EXPECT_EQ(at(image, int(x * dpr), int((100 - y) * dpr)), QColor(Qt::red));
        EXPECT_EQ(at(image, int(x * dpr), int((100 - 30) * dpr)), QColor(Qt::black));
    }
}

TEST(Rasteriser, ContentsShowTheirTopRowOnTopAndFlippedParentsCountDown) {
    Rasteriser r;
    auto root = rootOf(100, 100);
    QImage picture(2, 2, QImage::Format_ARGB32_Premultiplied);
    picture.setPixelColor(0, 0, Qt::blue);
    picture.setPixelColor(1, 0, Qt::blue);
    picture.setPixelColor(0, 1, Qt::green);
    picture.setPixelColor(1, 1, Qt::green);
    auto layer = box({0, 0, 40, 40}, {50, 50}, Qt::transparent);
    layer->contents = picture;
    root->addSublayer(layer);
    QImage image = r.renderToImage(*root, {100, 100}, 1, 0);
    EXPECT_EQ(at(image, 50, 35), QColor(Qt::blue));
    EXPECT_EQ(at(image, 50, 65), QColor(Qt::green));

    // A flipped parent puts y 0 at its top.
    auto flipped = Layer::create();
    flipped->bounds = {0, 0, 100, 100};
    flipped->position = {50, 50};
    flipped->geometryFlipped = true;
    root->addSublayer(flipped);
    flipped->addSublayer(box({0, 0, 10, 10}, {50, 5}, Qt::red));
    image = r.renderToImage(*root, {100, 100}, 1, 0);
    EXPECT_EQ(at(image, 50, 5), QColor(Qt::red));
    // Contents are not flipped with it.
    layer->removeFromSuperlayer();
    flipped->addSublayer(layer);
    image = r.renderToImage(*root, {100, 100}, 1, 0);
    EXPECT_EQ(at(image, 50, 35), QColor(Qt::blue));
}

TEST(Rasteriser, PointConversionRoundTrips) {
    auto root = rootOf(300, 200);
    auto parent = box({-5, 3, 120, 80}, {100, 90}, Qt::white);
    parent->transform = {4, -2, 0.4, 1.5, 0.7};
    parent->geometryFlipped = true;
    auto child = box({0, 0, 30, 20}, {20, 10}, Qt::red);
    child->transform = {1, 2, -1.1, 0.8, 1.2};
    root->addSublayer(parent);
    parent->addSublayer(child);
    for (const PointD p : {PointD{0, 0}, PointD{13.5, -7.25}, PointD{30, 20}}) {
        const PointD up = child->mapToAncestor(p, root.get());
        const PointD back = child->mapFromAncestor(up, root.get());
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
        const Transform2D other{3, 3, 0.2, 2, 2};
        const PointD back2 = child->mapFromAncestor(child->mapToAncestor(p, nullptr, &other), nullptr, &other);
        EXPECT_NEAR(back2.x, p.x, 1e-9);
        EXPECT_NEAR(back2.y, p.y, 1e-9);
    }
    // The bottom-left of an untransformed child under the anchor rule.
    auto plain = Layer::create();
    plain->bounds = {0, 0, 10, 10};
    plain->position = {5, 5};
    root->addSublayer(plain);
    EXPECT_NEAR(plain->mapToAncestor({0, 0}, root.get()).x, 0.0, 1e-12);
}

TEST(Rasteriser, OpacityMultipliesZOrdersAndScreenBlends) {
    Rasteriser r;
    auto root = rootOf(100, 100);
    auto parent = Layer::create();
    parent->bounds = {0, 0, 100, 100};
    parent->position = {50, 50};
    parent->opacity = 0.5;
    auto white = box({0, 0, 20, 20}, {20, 20}, Qt::white);
    white->opacity = 0.5;
    parent->addSublayer(white);
    root->addSublayer(parent);
    EXPECT_NEAR(at(r.renderToImage(*root, {100, 100}, 1, 0), 20, 80).red(), 64, 1);

    // Ties keep the order added; a z track reorders.
    auto a = box({0, 0, 20, 20}, {70, 70}, Qt::red);
    auto b = box({0, 0, 20, 20}, {70, 70}, Qt::green);
    root->addSublayer(a);
    root->addSublayer(b);
    EXPECT_EQ(at(r.renderToImage(*root, {100, 100}, 1, 0), 70, 30), QColor(Qt::green));
    KeyframeAnimation raise;
    raise.property = AnimatedProperty::zPosition;
    raise.keyTimes = {0, 1};
    raise.values = {5.0, 5.0};
    raise.duration = 10;
    a->addAnimation("z", raise);
    EXPECT_EQ(at(r.renderToImage(*root, {100, 100}, 1, 5), 70, 30), QColor(Qt::red));

    // Screen 128 on 128 gives 192, by QPainter (turned) and by the direct path (on the grid).
    QImage grey(20, 20, QImage::Format_ARGB32_Premultiplied);
    grey.fill(QColor(128, 128, 128));
    auto canvas = rootOf(100, 100, QColor(128, 128, 128));
    auto overlay = Layer::create();
    overlay->bounds = {0, 0, 20, 20};
    overlay->position = {50, 50};
    overlay->contents = grey;
    overlay->blendMode = BlendMode::screen;
    canvas->addSublayer(overlay);
    EXPECT_NEAR(at(r.renderToImage(*canvas, {100, 100}, 1, 0), 50, 50).red(), 192, 1);
    overlay->transform.rotation = 0.3;
    EXPECT_NEAR(at(r.renderToImage(*canvas, {100, 100}, 1, 0), 50, 50).red(), 192, 1);

    // A full-view overlay covers the whole bitmap at any pixel ratio, whether the caller
    // scales the painter or the bitmap carries the ratio (as the view's does).
    QImage full(100, 100, QImage::Format_ARGB32_Premultiplied);
    full.fill(QColor(128, 128, 128));
    overlay->bounds = {0, 0, 100, 100};
    overlay->transform.rotation = 0;
    overlay->contents = full;
    for (const double dpr : {0.5, 2.0}) {
        SCOPED_TRACE(dpr);
        const QImage scaled = r.renderToImage(*canvas, {100, 100}, dpr, 0);
        EXPECT_NEAR(at(scaled, scaled.width() - 1, scaled.height() - 1).red(), 192, 1);
    }
    // At twice the pixels the overlay's own pixels still sit on the grid, one to one.
    overlay->contents = full.scaled(200, 200);
    QImage device(200, 200, QImage::Format_ARGB32_Premultiplied);
    device.setDevicePixelRatio(2.0);
    {
        QPainter painter(&device);
        r.render(*canvas, painter, {100, 100}, 0);
    }
    for (const QPoint p : {QPoint(0, 0), QPoint(199, 199)}) EXPECT_NEAR(at(device, p.x(), p.y()).red(), 192, 1) << p.x();

    QImage target(4, 1, QImage::Format_ARGB32_Premultiplied);
    target.fill(QColor(128, 128, 128));
    QImage source(6, 1, QImage::Format_ARGB32_Premultiplied);
    source.fill(QColor(128, 128, 128));
    imaging::screenOnto(target, source, -1, 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target.pixelColor(x, 0), QColor(192, 192, 192)) << x;
}

TEST(Rasteriser, RingOfBorderAndRadiusHasEmptyCorners) {
    Rasteriser r;
    auto root = rootOf(40, 40, Qt::transparent);
    auto ring = Layer::create();
    ring->bounds = {0, 0, 22, 22};
    ring->position = {20, 20};
    ring->cornerRadius = 11;
    ring->borderWidth = 1.5;
    ring->borderColor = Qt::white;
    root->addSublayer(ring);
    const QImage image = r.renderToImage(*root, {40, 40}, 1, 0);
    EXPECT_EQ(at(image, 9, 9).alpha(), 0);   // a corner of the 22 x 22 box
    EXPECT_EQ(at(image, 20, 20).alpha(), 0);  // the middle
    EXPECT_GT(at(image, 9, 20).alpha(), 128);  // the ring's left side

    // Square corners: the border covers the corner of what lies under it.
    ring->cornerRadius = 0;
    ring->borderWidth = 4;
    ring->backgroundColor = Qt::red;
    const QImage square = r.renderToImage(*root, {40, 40}, 1, 0);
    for (const QPoint p : {QPoint(9, 9), QPoint(30, 30)}) EXPECT_EQ(at(square, p.x(), p.y()), QColor(Qt::white)) << p.x();
}

// Sum of darkening below grey 128 over the image.
double darkening(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += std::max(0, 128 - image.pixelColor(x, y).red());
    return sum;
}

TEST(Rasteriser, ShadowsFallStraightDownAndKeepTheirWeightWhenBlurred) {
    Rasteriser r;
    auto root = rootOf(200, 200, QColor(128, 128, 128));
    auto square = box({0, 0, 40, 40}, {100, 140}, Qt::white);
    castShadow(*square, 0, {0, -80});
    root->addSublayer(square);
    const QImage sharp = r.renderToImage(*root, {200, 200}, 1, 0);
    EXPECT_NEAR(at(sharp, 100, 140).red(), 64, 1);  // 80 below the square's centre
    EXPECT_EQ(at(sharp, 100, 60), QColor(Qt::white));

    square->shadowRadius = 8;
    const QImage soft = r.renderToImage(*root, {200, 200}, 1, 0);
    EXPECT_NEAR(darkening(soft), darkening(sharp), darkening(sharp) * 0.02);

    square->shadowRadius = 0;
    square->transform.rotation = 20 * std::numbers::pi / 180;
    const QImage turned = r.renderToImage(*root, {200, 200}, 1, 0);
    // Straight below the turned square, not off to one side along its turn.
    EXPECT_NEAR(at(turned, 100, 140).red(), 64, 1);
    for (const auto& [x, y] : {std::pair{100, 123}, std::pair{100, 157}, std::pair{85, 140}, std::pair{115, 140}})
        EXPECT_NEAR(at(turned, x, y).red(), 64, 2) << x << "," << y;
}

// A wide shadow is made at a fraction of the device's resolution: what it casts must still be
// the blurred silhouette, here a square's, whose coverage is the product of two Gaussian edge
// profiles.
TEST(Rasteriser, WideShadowsCastTheExactBlurOfTheirSilhouette) {
    const struct {
        double dpr, radius;
    } cases[] = {{1.0, 18.0}, {2.0, 18.0}, {1.0, 36.0}};
    for (const auto& [dpr, radius] : cases) {
        SCOPED_TRACE(::testing::Message() << "dpr " << dpr << " radius " << radius);
        Rasteriser r;
        auto root = rootOf(200, 200, Qt::white);
        auto square = box({0, 0, 60, 60}, {100, 100}, Qt::red);
        square->shadowColor = Qt::black;
        square->shadowOpacity = 1.0;
        square->shadowRadius = radius;
        square->shadowOffset = {0, -20};
        root->addSublayer(square);
        const QImage image = r.renderToImage(*root, {200, 200}, dpr, 0);
        // The shadow's square on the device, y down: 20 points below the plate.
        const double sigma = radius / 2.0 * dpr, left = 70 * dpr, right = 130 * dpr, top = 90 * dpr,
                     bottom = 150 * dpr;
        auto profile = [sigma](double p, double from, double to) {
            return 0.5 * (std::erf((p - from) / (sigma * std::numbers::sqrt2)) -
                          std::erf((p - to) / (sigma * std::numbers::sqrt2)));
        };
        int worst = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const double u = x + 0.5, v = y + 0.5;
                if (u > 69 * dpr && u < 131 * dpr && v > 69 * dpr && v < 131 * dpr) continue;  // the plate
                const double cover = profile(u, left, right) * profile(v, top, bottom);
                worst = std::max(worst, std::abs(at(image, x, y).green() - int(std::lround(255.0 * (1.0 - cover)))));
            }
        EXPECT_LE(worst, 3);
    }
}

TEST(Rasteriser, ALayerWithNothingToShowCastsNoShadow) {
    Rasteriser r;
    auto root = rootOf(200, 200, QColor(128, 128, 128));
    auto empty = box({0, 0, 200, 200}, {100, 100}, Qt::transparent);
    castShadow(*empty, 19, {0, -3});
    root->addSublayer(empty);
    const QImage image = r.renderToImage(*root, {200, 200}, 1, 0);
    EXPECT_EQ(at(image, 100, 100), QColor(128, 128, 128));
    EXPECT_EQ(r.cache().size(), 0u);  // no sprite made
}

// Fade steps of one picture naming their shape share a shadow sprite and cast what each would
// cast alone; a step more than twice as strong as the sprite's makes it again.
TEST(Rasteriser, FadeStepsOfOneShapeShareTheirShadowSprite) {
    QImage round(60, 60, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    {
        QPainter p(&round);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(200, 180, 40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(4, 4, 52, 52));
    }
    const auto faded = [&](double a, bool named) {
        QImage out = round.copy();
        for (int y = 0; y < out.height(); ++y) {
            auto* px = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x)
                px[x] = qRgba(int(std::lround(qRed(px[x]) * a)), int(std::lround(qGreen(px[x]) * a)),
                              int(std::lround(qBlue(px[x]) * a)), int(std::lround(qAlpha(px[x]) * a)));
        }
        if (named) {
            out.setText(Rasteriser::kShadowShapeText, "round");
            out.setText(Rasteriser::kShadowFadeText, QString::number(a));
        }
        return out;
    };
    auto root = rootOf(160, 160, QColor(128, 128, 128));
    auto plate = Layer::create();
    plate->bounds = {0, 0, 60, 60};
    plate->position = {80, 90};
    castShadow(*plate, 10, {0, -14});
    root->addSublayer(plate);

    Rasteriser shared;
    const struct {
        double fade;
        std::size_t sprites;  // in the shared rasteriser's cache after drawing this step
    } steps[] = {{0.3, 1}, {0.5, 1}, {0.2, 1}, {0.7, 1}, {0.45, 1}};
    for (const auto& step : steps) {
        plate->contents = faded(step.fade, true);
        const QImage ours = shared.renderToImage(*root, {160, 160}, 1, 0);
        EXPECT_EQ(shared.cache().size(), step.sprites) << step.fade;
        Rasteriser alone;
        plate->contents = faded(step.fade, false);
        const QImage expected = alone.renderToImage(*root, {160, 160}, 1, 0);
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                worst = std::max(worst, std::abs(at(ours, x, y).red() - at(expected, x, y).red()));
        EXPECT_LE(worst, 2) << step.fade;
    }
    // 0.7 came after 0.2 (3.5x): that step made the sprite again, replacing it.
    plate->contents = faded(0.9, true);
    shared.renderToImage(*root, {160, 160}, 1, 0);
    EXPECT_EQ(shared.cache().size(), 1u);
}

// A tilted picture with a soft shadow, half transparent, as the preview draws a plate in a
// crossfade: into a bitmap (the rasteriser's own warp) and into a pixmap (QPainter's way).
TEST(Rasteriser, TiltedContentsAndShadowsMatchQPaintersDrawing) {
    QImage checker(120, 90, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < checker.height(); ++y)
        for (int x = 0; x < checker.width(); ++x)
            checker.setPixelColor(x, y, ((x / 6 + y / 6) % 2) ? QColor(230, 40, 30) : QColor(20, 60, 220));
    auto root = rootOf(200, 160, QColor(128, 128, 128));
    auto plate = Layer::create();
    plate->bounds = {0, 0, 120, 90};
    plate->position = {100, 84};
    plate->contents = checker;
    plate->opacity = 0.7;
    QTransform tilt;  // the far edge narrower, as a turn about the horizontal axis shows it
    QTransform::quadToQuad(QPolygonF({QPointF(0, 0), QPointF(120, 0), QPointF(120, 90), QPointF(0, 90)}),
                           QPolygonF({QPointF(-6, 0), QPointF(126, 0), QPointF(112, 90), QPointF(8, 90)}), tilt);
    plate->perspective = tilt;
    root->addSublayer(plate);

    // The wider shadows (a blur of 8 and 12 device pixels) are warped at a half and a quarter
    // of the resolution and enlarged.
    const struct {
        double dpr, shadowRadius;
    } cases[] = {{1.0, 8.0}, {2.0, 8.0}, {1.0, 24.0}};
    for (const auto& [dpr, shadowRadius] : cases) {
        SCOPED_TRACE(::testing::Message() << "dpr " << dpr << " shadow " << shadowRadius);
        castShadow(*plate, shadowRadius, {0, -10});
        Rasteriser warped;
        const QImage ours = warped.renderToImage(*root, {200, 160}, dpr, 0);
        const QImage theirs = paintedOnAPixmap(*root, {200, 160}, dpr, 0);
        double sum = 0;
        int worstInside = 0, worstShadow = 0, darkestShadow = 255;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QColor a = at(ours, x, y), b = at(theirs, x, y);
                const int d = channelDifference(a, b);
                sum += d;
                // Inside the plate, checker edges included, the two agree to a few levels; half a
                // pixel off, they differ by over 40.
                const double u = double(x) / dpr, v = double(y) / dpr;
                if (u > 70 && u < 130 && v > 55 && v < 95) worstInside = std::max(worstInside, d);
                // Below the plate, where only its shadow falls on the grey.
                if (v > 124 && v < 150 && u > 30 && u < 170) {
                    worstShadow = std::max(worstShadow, d);
                    darkestShadow = std::min(darkestShadow, a.red());
                }
            }
        EXPECT_LT(sum / (ours.width() * ours.height()), 1.0);
        EXPECT_LE(worstInside, 12);
        EXPECT_LE(worstShadow, 2);
        EXPECT_LT(darkestShadow, 128 - 20);  // the shadow is there
    }
}

// Particles are warped and added on the target's own pixels; QPainter, drawing to a pixmap,
// turns a tinted copy of the sprite instead. A burst of turned, scaled, tinted glows, some
// overlapping and some cut by the frame's edge, must look the same both ways. Faint enough
// that no sum passes 255: there QPainter holds the sum before it fades the source, where light
// added at an opacity is the faded source added and then held.
TEST(Rasteriser, TurnedTintedParticlesMatchQPaintersDrawing) {
    QImage glow(48, 48, QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    {
        QPainter p(&glow);
        QRadialGradient g(QPointF(24, 24), 24);
        g.setColorAt(0, QColor(255, 250, 235, 255));
        g.setColorAt(0.5, QColor(255, 220, 150, 140));
        g.setColorAt(1, QColor(255, 204, 115, 0));
        p.fillRect(glow.rect(), g);
        p.fillRect(QRect(8, 22, 32, 4), QColor(200, 200, 200));  // a hard bar shows a turn
    }
    EmitterCell dust;
    dust.name = "dust";
    dust.contents = glow;
    dust.birthRate = 80;
    dust.lifetime = 5;
    dust.velocity = 60;
    dust.velocityRange = 40;
    dust.emissionRange = 6.3;
    dust.scale = 1.1;
    dust.scaleRange = 0.6;
    dust.spin = 0.8;
    dust.spinRange = 2.0;
    dust.alpha = 0.3;
    dust.alphaRange = 0.1;
    dust.red = 0.9;
    dust.green = 0.7;
    dust.blue = 0.5;
    dust.redRange = dust.greenRange = dust.blueRange = 0.3;
    auto root = rootOf(200, 150, QColor(20, 25, 35));
    auto sparkles = EmitterLayer::create("sparkles");
    sparkles->bounds = {0, 0, 200, 150};
    sparkles->position = {100, 75};
    sparkles->opacity = 0.8;
    sparkles->emitterPosition = {100, 75};
    sparkles->emitterSize = {160, 110};
    sparkles->seed = 9;
    sparkles->setCells({dust}, 0);
    sparkles->setCellBirthRate("dust", 0, 0.2);
    root->addSublayer(sparkles);
    ASSERT_GT(sparkles->particlesAt(0.6).size(), 12u);

    for (const double dpr : {1.0, 2.0}) {
        SCOPED_TRACE(::testing::Message() << "dpr " << dpr);
        Rasteriser direct;
        const QImage ours = direct.renderToImage(*root, {200, 150}, dpr, 0.6);
        const QImage theirs = paintedOnAPixmap(*root, {200, 150}, dpr, 0.6);
        double sum = 0;
        int worst = 0, lit = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QColor a = at(ours, x, y), b = at(theirs, x, y);
                const int d = channelDifference(a, b);
                sum += d;
                worst = std::max(worst, d);
                if (a.red() > 20 + 30) ++lit;
            }
        EXPECT_GT(lit, ours.width() * ours.height() / 10);  // the glows are there
        EXPECT_LT(sum / (ours.width() * ours.height()), 1.0);
        EXPECT_LE(worst, 12);  // a few levels, at the hard bar's edges

        // On a screen of that ratio the view paints in points and QPainter scales below: the
        // particles must land on the same pixels.
        QImage screen(ours.size(), QImage::Format_ARGB32_Premultiplied);
        screen.setDevicePixelRatio(dpr);
        screen.fill(Qt::transparent);
        {
            QPainter p(&screen);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            Rasteriser onScreen;
            onScreen.render(*root, p, {200, 150}, 0.6);
        }
        int worstOnScreen = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                worstOnScreen = std::max(worstOnScreen, channelDifference(at(ours, x, y), at(screen, x, y)));
        EXPECT_LE(worstOnScreen, 1);
    }
}

TEST(Rasteriser, SkipsHiddenClearAndNonFiniteLayers) {
    Rasteriser r;
    auto root = rootOf(50, 50);
    auto hidden = box({0, 0, 50, 50}, {25, 25}, Qt::red);
    hidden->hidden = true;
    auto clear = box({0, 0, 50, 50}, {25, 25}, Qt::red);
    clear->opacity = 0;
    auto broken = box({0, 0, 50, 50}, {NAN, 25}, Qt::red);
    for (const auto& l : {hidden, clear, broken}) root->addSublayer(l);
    EXPECT_EQ(at(r.renderToImage(*root, {50, 50}, 1, 0), 25, 25), QColor(Qt::black));
}

TEST(RasterCache, DropsTheLeastRecentlyUsedPastItsBound) {
    RasterCache cache(3 * 100 * 100 * 4);
    auto image = [] {
        QImage i(100, 100, QImage::Format_ARGB32_Premultiplied);
        i.fill(Qt::red);
        return i;
    };
    cache.insert("a", image());
    cache.insert("b", image());
    cache.insert("c", image());
    EXPECT_NE(cache.find("a"), nullptr);  // now the most recent
    cache.insert("d", image());
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_NE(cache.find("a"), nullptr);
    EXPECT_EQ(cache.size(), 3u);
    QImage huge(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    cache.insert("huge", huge);
    EXPECT_EQ(cache.find("huge"), nullptr);
}

TEST(RasterCache, DropsWhatRecentFramesDidNotUse) {
    RasterCache cache;
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    cache.insert("shown", image);
    cache.insert("gone", image);
    for (std::uint64_t frame = 1; frame <= RasterCache::kKeepFrames; ++frame) {
        cache.startFrame();
        ASSERT_NE(cache.find("shown"), nullptr) << frame;  // used by every frame
    }
    EXPECT_EQ(cache.size(), 2u) << "kept through its last kKeepFrames frames";
    cache.startFrame();
    EXPECT_EQ(cache.find("gone"), nullptr);
    EXPECT_NE(cache.find("shown"), nullptr);
    EXPECT_EQ(cache.bytes(), image.sizeInBytes());

    // Through the rasteriser: a shadow sprite no frame draws any more goes.
    Rasteriser r;
    auto root = rootOf(60, 60);
    auto plate = box({0, 0, 40, 40}, {30, 30}, Qt::red);
    plate->shadowOpacity = 0.5;
    plate->shadowRadius = 6;
    root->addSublayer(plate);
    r.renderToImage(*root, {60, 60}, 1, 0);
    ASSERT_EQ(r.cache().size(), 1u);
    plate->shadowOpacity = 0;
    for (std::uint64_t frame = 0; frame <= RasterCache::kKeepFrames; ++frame) r.renderToImage(*root, {60, 60}, 1, 0);
    EXPECT_EQ(r.cache().size(), 0u);
}

}  // namespace
}  // namespace corvinelle::layers
