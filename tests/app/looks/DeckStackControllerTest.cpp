/*
 * Checks that keyframe tracks installed on a stack of layers play the poses that the deck's motion
 * code computes. sampleTimes chooses the instants of a window, installCycleAnimations turns the
 * poses at those instants into tracks, and a layer's presentation reads them back at a host time.
 * The window begins at the host time minus the local time, which links the two clocks. Other tests
 * cover poses set directly without tracks, the limits on stack size and window length, and a
 * rendered contact sheet.
 */
#include "app/looks/DeckStackController.h"

#include "app/motion/DeckPoses.h"
#include "app/motion/DeckTiming.h"
#include "app/motion/TimingCurve.h"
#include "app/platform/layers/Rasteriser.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace corvinelle::looks {
namespace {

namespace Deck = DeckStackController;
namespace deck = motion::deck;
using layers::Layer;

constexpr imaging::SizeD kCanvas{960, 540};

// The layers start with contents and with clipping on, the opposite of what clearing and
// installing leave, so the tests can see the change. The image's pixels are not set; only its not
// being null counts.
std::vector<std::shared_ptr<Layer>> cardLayers(int count) {
    std::vector<std::shared_ptr<Layer>> layers;
    for (int i = 0; i < count; ++i) {
        auto l = Layer::create("card" + std::to_string(i));
        l->bounds = {0, 0, 400, 300};
        l->contents = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
        l->masksToBounds = true;
        layers.push_back(l);
    }
    return layers;
}

TEST(DeckStackController, TracksEaseThroughTheMotionCurves) {
    layers::KeyframeAnimation a;
    a.keyTimes = {0, 0.5, 1};
    a.values = {0.0, 1.0, 0.5};
    a.beginTime = 10;
    a.duration = 2;
    a.easings = {motion::easingFunction(motion::TimingCurve::easeIn)};
    // Time 10.5 is a quarter of the 2 s duration, halfway from key time 0 to 0.5. The ease-in
    // curve gives about 0.3154 at one half, and the values run from 0 to 1, so the result is the
    // same number.
    EXPECT_NEAR(std::get<double>(*a.valueAt(10.5)), 0.3154, 5e-4);
    for (const auto curve : {motion::TimingCurve::linear, motion::TimingCurve::easeOut, motion::TimingCurve::easeInCubic})
        for (const double t : {0.0, 0.3, 0.8, 1.0}) EXPECT_EQ(motion::easingFunction(curve)(t), motion::map(curve, t));
}

TEST(DeckStackController, DirectPosesAndClearing) {
    const auto layer = Layer::create();
    layer->shadowRadius = 7;
    layer->shadowOffset = {1, 2};
    layers::KeyframeAnimation other;
    other.keyTimes = {0};
    other.values = {1.0};
    // One track under a foreign key and one under the deck's own key: applying a pose must remove
    // the second and leave the first.
    layer->addAnimation("other", other);
    layer->addAnimation(Deck::opacityKey, other);

    // Opacity is held to 0 to 1 with NaN as 0, and scale is at least 0.01. A shadow of 0.01 is
    // still drawn with opacity 0. The 0.8 case must stay last, because the check after the loop
    // expects its radius to be left on the layer.
    const struct {
        motion::LayerPose pose;
        double scale, opacity, shadowOpacity;
    } cases[] = {
        {{.opacity = 1.4, .scale = 0.0}, 0.01, 1.0, 0.0},
        {{.opacity = -0.3, .scale = -2.0}, 0.01, 0.0, 0.0},
        {{.opacity = 0.5, .scale = 1.3, .shadow = 0.01}, 1.3, 0.5, 0.0},
        {{.opacity = NAN, .scale = 1.0, .shadow = 0.8}, 1.0, 0.0, deck::shadowStyle(0.8).opacity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        Deck::applySampledPose(c.pose, *layer);
        EXPECT_DOUBLE_EQ(layer->transform.scaleX, c.scale);
        EXPECT_DOUBLE_EQ(layer->opacity, c.opacity);
        EXPECT_DOUBLE_EQ(layer->shadowOpacity, c.shadowOpacity);
    }
    // A faint shadow leaves radius and offset as they were; only the deck's tracks went.
    Deck::applySampledPose({.shadow = 0.005}, *layer);
    EXPECT_DOUBLE_EQ(layer->shadowRadius, deck::shadowStyle(0.8).radius);
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"other"});

    Deck::clearLayer(*layer);
    EXPECT_EQ(layer->opacity, 0.0);
    EXPECT_TRUE(layer->contents.isNull());
    EXPECT_EQ(layer->transform, layers::Transform2D{});
    EXPECT_EQ(layer->shadowOpacity, 0.0);
    EXPECT_EQ(layer->shadowRadius, 0.0);
    EXPECT_EQ(layer->zPosition, 0.0);
}

TEST(DeckStackController, SampleTimesHoldTheGridAndEveryFlight) {
    const auto times = Deck::sampleTimes(10.0, 4);
    // At least 361 instants over 10 s means an average gap of at most 10 / 360, about 0.028 s.
    EXPECT_GE(times.size(), 361u);
    EXPECT_EQ(times.front(), 0.0);
    EXPECT_EQ(times.back(), 10.0);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // Rounded to whole milliseconds, the instants must still all differ, so no two keyframes fall
    // on the same millisecond.
    std::set<long> millis;
    for (const double t : times) {
        EXPECT_GE(t, 0.0);
        EXPECT_LE(t, 10.0);
        millis.insert(std::lround(t * 1000));
    }
    EXPECT_EQ(millis.size(), times.size());

    // Five cards in 8 s: each flight's start and end are instants.
    const auto five = Deck::sampleTimes(8.0, 5);
    const auto budget = deck::phaseBudget(8.0, 5);
    const double approach = deck::enterSegments(budget.enter, 5).approach;
    auto has = [&](double t) {
        // The lookup is for the exact double, so sampleTimes must round in the same way: a flight
        // starting at 1.23456 is found as 1.235.
        const double r = std::round(t * 1000) / 1000;
        return std::find(five.begin(), five.end(), r) != five.end();
    };
    for (int k = 0; k < 5; ++k) {
        const auto card = deck::detail::landingEnterTiming(k, 5, approach);
        EXPECT_TRUE(has(card.start)) << k;
        EXPECT_TRUE(has(card.start + card.flight)) << k;
    }
    // A NaN duration gives the single instant 0. The stack size is held to 3 to 5, so 7 cards
    // sample like 5 and 2 like 3.
    EXPECT_EQ(Deck::sampleTimes(NAN, 4), std::vector<double>{0.0});
    EXPECT_EQ(Deck::sampleTimes(8.0, 7), Deck::sampleTimes(8.0, 5));
    EXPECT_EQ(Deck::sampleTimes(8.0, 2), Deck::sampleTimes(8.0, 3));
}

TEST(DeckStackController, TracksPlayThePosesOnTheHostClock) {
    const auto layers = cardLayers(5);
    // The window began at host time 0, so begin + t is t to the last bit.
    const double duration = 8.0, host = 2.5, local = 2.5;
    Deck::installCycleAnimations(layers, 3, duration, local, kCanvas, host, "c1");
    const double begin = host - local;
    const auto times = Deck::sampleTimes(duration, 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(layers[k]->animationKeys().size(), 6u);
        // Installing turns off the clipping that cardLayers turned on.
        EXPECT_FALSE(layers[k]->masksToBounds);
        // The comparison is made at the keyframe instants themselves, where a track must give the
        // pose and not a value between two poses.
        for (const double t : times) {
            const motion::LayerPose pose = deck::pose(t, duration, k, 3, kCanvas, "c1");
            const layers::LayerState s = layers[k]->presentation(begin + t);
            const auto want = Deck::plateTransform(pose);
            ASSERT_NEAR(s.transform.tx, want.tx, 1e-9) << t;
            ASSERT_NEAR(s.transform.ty, want.ty, 1e-9) << t;
            ASSERT_NEAR(s.transform.rotation, want.rotation, 1e-9) << t;
            ASSERT_NEAR(s.transform.scaleX, want.scaleX, 1e-9) << t;
            ASSERT_NEAR(s.opacity, std::clamp(pose.opacity, 0.0, 1.0), 1e-9) << t;
            ASSERT_NEAR(s.zPosition, pose.zOrder, 1e-9) << t;
            // Unlike applySampledPose, which gives opacity 0 for a faint shadow, the tracks follow
            // shadowStyle at low strengths too.
            const deck::ShadowStyle shadow = deck::shadowStyle(pose.shadow);  // no threshold
            ASSERT_NEAR(s.shadowOpacity, shadow.opacity, 1e-9) << t;
            ASSERT_NEAR(s.shadowRadius, shadow.radius, 1e-9) << t;
            ASSERT_NEAR(s.shadowOffset.y, shadow.offsetY, 1e-9) << t;
        }
        // The layer's own values hold the current instant, and the last keyframe stays.
        EXPECT_NEAR(layers[k]->opacity, std::clamp(deck::pose(local, duration, k, 3, kCanvas, "c1").opacity, 0.0, 1.0),
                    1e-12);
        // A time 100 s after the start is far past the 8 s window, so this reads the held last
        // keyframe.
        EXPECT_EQ(layers[k]->presentation(begin + 100).transform,
                  Deck::plateTransform(deck::pose(times.back(), duration, k, 3, kCanvas, "c1")));
    }
    // Layers past the stack are cleared.
    for (int k = 3; k < 5; ++k) {
        EXPECT_EQ(layers[k]->opacity, 0.0);
        EXPECT_TRUE(layers[k]->contents.isNull());
        EXPECT_EQ(layers[k]->transform, layers::Transform2D{});
    }

    // Installed at another local time with the same host time: the same keyframes, 2.5 s apart.
    const auto again = cardLayers(3);
    // Here the window begins at 2.5 - 0 = 2.5, against 2.5 - 2.5 = 0 for the first set. Key times
    // are relative to the start, so they do not change with the local time.
    Deck::installCycleAnimations(again, 3, duration, 0.0, kCanvas, host, "c1");
    const auto* first = layers[1]->animation(Deck::transformKey);
    const auto* second = again[1]->animation(Deck::transformKey);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->keyTimes, second->keyTimes);
    EXPECT_DOUBLE_EQ(second->beginTime - first->beginTime, 2.5);
}

// Four cards through one window, drawn at six instants into a contact sheet
// (test-tmp/deck-contact-sheet.png, for looking at). The front card at each instant, when it
// is fully shown and inside the view, shows its own colour at the centre its pose gives.
TEST(DeckStackController, ContactSheetShowsTheFrontCardWhereItsPoseIs) {
    constexpr int kCards = 4, kInstants = 6;
    constexpr double kDpr = 0.5;
    const QColor colours[kCards] = {QColor(200, 60, 50), QColor(60, 170, 80), QColor(50, 90, 200), QColor(220, 190, 40)};
    auto root = Layer::create("root");
    root->bounds = {0, 0, kCanvas.width, kCanvas.height};
    root->position = {kCanvas.width / 2, kCanvas.height / 2};
    root->backgroundColor = QColor(150, 150, 150);  // light enough to show the shadows
    std::vector<std::shared_ptr<Layer>> cards;
    for (int k = 0; k < kCards; ++k) {
        auto card = Layer::create("card" + std::to_string(k));
        card->bounds = {0, 0, 612, 459};
        // The cards rest at the canvas centre, so a pose's translation is an offset from there.
        card->position = {kCanvas.width / 2, kCanvas.height / 2};
        QImage face(64, 48, QImage::Format_ARGB32_Premultiplied);
        face.fill(colours[k]);
        card->contents = face;
        card->borderColor = Qt::white;
        card->borderWidth = 12;
        cards.push_back(card);
        root->addSublayer(card);
    }
    const double duration = deck::windowDuration(kCards);
    // Local and host time are both 0, so t below serves as window time and as host time.
    Deck::installCycleAnimations(cards, kCards, duration, 0.0, kCanvas, 0.0, "c1");

    const int tileW = int(kCanvas.width * kDpr), tileH = int(kCanvas.height * kDpr);
    QImage sheet(3 * tileW, 2 * tileH, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::black);
    QPainter painter(&sheet);
    layers::Rasteriser rasteriser;
    int checked = 0;
    for (int i = 0; i < kInstants; ++i) {
        // The middle of each of six equal parts of the window, which keeps clear of its very start
        // and end.
        const double t = duration * (i + 0.5) / kInstants;
        SCOPED_TRACE(t);
        const QImage tile = rasteriser.renderToImage(*root, kCanvas, kDpr, t);
        ASSERT_EQ(tile.size(), QSize(tileW, tileH));

        int front = -1;
        for (int k = 0; k < kCards; ++k) {
            const layers::LayerState s = cards[k]->presentation(t);
            // Picks the visible card with the highest zPosition; on a tie the card added later
            // wins. Cards at opacity 0.01 or less are passed over, whatever their zPosition.
            if (s.opacity > 0.01 && (front < 0 || s.zPosition >= cards[front]->presentation(t).zPosition)) front = k;
        }
        ASSERT_GE(front, 0);
        const layers::LayerState s = cards[front]->presentation(t);
        // Translation y points up and image rows run down, so ty is subtracted. With tx = 100 and
        // ty = 50 the pixel is (480 + 100) * 0.5 = 290 across and (270 - 50) * 0.5 = 110 down.
        const QPoint centre(int((kCanvas.width / 2 + s.transform.tx) * kDpr),
                            int((kCanvas.height / 2 - s.transform.ty) * kDpr));
        // A card that is still fading mixes with what lies behind it, and one whose centre is off
        // the tile has no pixel to read, so both are skipped.
        if (s.opacity > 0.99 && tile.rect().contains(centre)) {
            const QColor got = tile.pixelColor(centre);
            EXPECT_NEAR(got.red(), colours[front].red(), 3) << front;
            EXPECT_NEAR(got.green(), colours[front].green(), 3) << front;
            EXPECT_NEAR(got.blue(), colours[front].blue(), 3) << front;
            ++checked;
        }
        QImage shown = tile;
        // With a ratio of 1 the tile is painted pixel for pixel. A ratio of 0.5 would paint it at
        // twice the size, over its neighbours.
        shown.setDevicePixelRatio(1.0);
        // Three tiles to a row: instant 4 goes to column 1, row 1, at (480, 270).
        const QPoint at((i % 3) * tileW, (i / 3) * tileH);
        painter.drawImage(at, shown);
        painter.setPen(Qt::black);
        painter.drawText(at + QPoint(8, 18), QStringLiteral("t = %1 s").arg(t, 0, 'f', 2));
    }
    painter.end();
    // Without this minimum the test would pass even if the colour check had been skipped at each
    // instant.
    EXPECT_GE(checked, 3);
    const std::filesystem::path out = std::filesystem::path(CORVINELLE_TEST_TMP) / "deck-contact-sheet.png";
    // QImage::save does not create folders, so the path is made first.
    std::filesystem::create_directories(out.parent_path());
    EXPECT_TRUE(sheet.save(QString::fromStdString(out.string())));
}

TEST(DeckStackController, ShortWindowsAndNoLayersChangeNothing) {
    const auto layers = cardLayers(3);
    layers[0]->opacity = 0.7;
    // A window of 0.05 s or of NaN is refused before a layer is touched, so the opacity of 0.7
    // remains and no tracks appear.
    Deck::installCycleAnimations(layers, 3, 0.05, 0, kCanvas, 0, "c1");
    Deck::installCycleAnimations(layers, 3, NAN, 0, kCanvas, 0, "c1");
    EXPECT_FALSE(layers[0]->hasAnimations());
    EXPECT_EQ(layers[0]->opacity, 0.7);
    // An empty layer list with a stack of 3 must simply return.
    Deck::installCycleAnimations({}, 3, 8, 0, kCanvas, 0, "c1");

    // A stack of 7 animates five layers.
    const auto seven = cardLayers(6);
    // The same limit of five as in sampleTimes. The sixth layer lies past the stack and is
    // cleared, not animated.
    Deck::installCycleAnimations(seven, 7, 8, 0, kCanvas, 0, "c1");
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(seven[k]->hasAnimations()) << k;
    EXPECT_FALSE(seven[5]->hasAnimations());
    EXPECT_EQ(seven[5]->opacity, 0.0);
}

}  // namespace
}  // namespace corvinelle::looks
