/*
 * Drives a LayerPreviewView through a four-card deck and checks the card layers, the deck's
 * animation installs and the depth plates. `deck` builds the clip list and `firstTimeOf` picks a
 * moment inside a wanted phase, so the tests name phases and leave their times to the motion code.
 * View tests go in one order: size, looks, ranges, render, then compare. They hold `view.state()`
 * by reference, so later expectations see the state after the latest call. They end in `settle`,
 * because even paths that don't exist start loads that must finish before the view goes.
 */
#include "app/preview/PreviewDeck.h"

#include "app/looks/DeckStackController.h"
#include "app/motion/DeckPoses.h"
#include "app/motion/DeckTiming.h"
#include "app/preview/LayerPreviewView.h"
#include "tests/app/preview/PreviewFixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

namespace corvinelle::preview {
namespace {

using testing::rangesOf;
// Shared by the ranges and the pose calculations: expected poses hold only if both use the same
// deck length.
constexpr double kDeckSecs = 9.6;

// Four cards listed out of order (ids a...d by stack index), all on screen 0...9.6 s, then a photo
// after the deck; with a neighbour, a photo on screen through the whole deck too.
std::vector<motion::ClipRange> deck(const std::vector<std::string>& pictures, bool neighbour) {
    // `pictures` needs at least four entries. They are listed in the order of `order` below, so
    // `pictures[i]` ends up on the card with stack index i: the first range has `pictures[2]`,
    // index 2 and id "c".
    auto ranges = rangesOf({{.path = pictures[2]}, {.path = pictures[0]}, {.path = pictures[3]},
                            {.path = pictures[1]}, {.path = "/nowhere/after.jpg"}});
    const int order[] = {2, 0, 3, 1};
    for (int i = 0; i < 4; ++i) {
        auto& r = ranges[std::size_t(i)];
        // Replaces the one-after-another layout from `rangesOf`, since the cards of a deck share
        // the same span.
        r.start = 0.0;
        r.end = kDeckSecs;
        r.clip.id = std::string(1, char('a' + order[i]));
        r.clip.transition = "deck_of_cards";
        r.clip.deckStackCount = 4;
        r.clip.deckStackIndex = order[i];
    }
    ranges[4].start = kDeckSecs;
    ranges[4].end = kDeckSecs + 4.0;
    if (neighbour) {
        // Copied once the times of the photo after the deck are set, and appended last, so ranges
        // 0 to 3 stay the cards and 4 the photo that follows.
        auto n = ranges[4];
        n.clip.id = "n";
        n.clip.asset_path = "/nowhere/neighbour.jpg";
        n.start = 0.0;
        n.end = kDeckSecs;
        ranges.push_back(n);
    }
    return ranges;
}

std::vector<std::string> nowhere() { return {"/nowhere/a.jpg", "/nowhere/b.jpg", "/nowhere/c.jpg", "/nowhere/d.jpg"}; }

// The first local time of a phase, scanning in tenths.
double firstTimeOf(motion::deck::Phase phase) {
    // The 0.05 puts the result half a step past the sample that matched, clear of the phase's
    // boundary and of the rounding that adding 0.1 builds up. A phase that is never met gives -1,
    // a time before the deck.
    for (double t = 0.0; t < kDeckSecs; t += 0.1)
        if (motion::deck::phase(t, kDeckSecs, 4).phase == phase) return t + 0.05;
    return -1;
}

TEST(PreviewDeck, TokensInstallTracksOncePerPlaybackOfADeck) {
    LayerPreviewView view;
    view.resize(1280, 720);
    view.setRanges(deck(nowhere(), false), false);
    const double t = firstTimeOf(motion::deck::Phase::cycle);
    view.render(t);
    const auto& s = view.state();
    // The ids appear in stack order although the ranges list them as c, a, d, b. After them come
    // the mode, the card count, the deck's length to two decimals and the view's size. A change in
    // one of these makes a different token.
    EXPECT_EQ(s.deckCAToken, "a,b,c,d|sample|4|9.60|1280x720");
    EXPECT_EQ(view.deck().installs(), 0);

    // Paused, each card layer shows its own pose, the first layer the lowest index (the lead).
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto pose = motion::deck::pose(t, kDeckSecs, i, 4, {1280, 720}, "a");
        EXPECT_EQ(s.deckLayers[std::size_t(i)]->zPosition, pose.zOrder);
        EXPECT_EQ(s.deckLayers[std::size_t(i)]->transform, looks::DeckStackController::plateTransform(pose));
    }
    // A deck of four leaves the fifth card layer without a card, so it must be hidden.
    EXPECT_EQ(s.deckLayers[4]->opacity, 0.0);

    view.setPlaying(true);
    // Starting playback changes the mode part from "sample" to "ca" without waiting for the next
    // render.
    EXPECT_EQ(s.deckCAToken, "a,b,c,d|ca|4|9.60|1280x720");
    view.render(t + 0.1);
    // The render at `t + 0.1` meets an unchanged token, so playback still counts a single install;
    // installing again on every frame would raise this number.
    EXPECT_EQ(view.deck().installs(), 1);
    EXPECT_TRUE(s.deckLayers[0]->animation(looks::DeckStackController::transformKey));
    view.setPlaying(false);
    EXPECT_FALSE(s.deckLayers[0]->hasAnimations());
    view.setPlaying(true);
    // The token is the same as in the first playback, yet the tracks go in again: pausing removed
    // them from the layers, so a matching token alone must not skip the install.
    EXPECT_EQ(view.deck().installs(), 2);
    view.resize(1000, 600);  // draws again with a new size in the token
    view.render(t + 0.2);
    EXPECT_EQ(view.deck().installs(), 3);
    ASSERT_TRUE(testing::settle(view));
}

TEST(PreviewDeck, TheNeighbourLiesAboveTheCardsOnlyWhileTheDeckEntersOrLeaves) {
    LayerPreviewView view;
    view.resize(640, 360);
    looks::LensEffectsSettings fx;
    // With random choice off and the effects named one by one, plus a light leak, the empty layers
    // checked below are the deck's doing and not the settings'.
    fx.random = false;
    fx.lensFlare = fx.vignette = fx.bokehSubtle = fx.magicalSparkles = true;
    view.setLensEffects(fx);
    view.setLightLeak(looks::LightLeakStyle::subtleWarm);
    view.setRanges(deck(nowhere(), true), false);
    const auto& s = view.state();
    const struct {
        motion::deck::Phase phase;
        // The front layer's expected height in the stack, or nothing where the neighbour must not
        // be drawn in front at all.
        std::optional<double> frontZ;
    } cases[] = {{motion::deck::Phase::enter, 100.0}, {motion::deck::Phase::cycle, std::nullopt},
                 {motion::deck::Phase::exit, 110.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.phase));
        view.render(firstTimeOf(c.phase));
        // Checked for every phase, since in the cycle phase the neighbour's range is still running
        // and its absence has to come from the deck.
        EXPECT_EQ(s.lastFrontPath.has_value(), c.frontZ.has_value());
        if (c.frontZ) {
            EXPECT_EQ(s.frontLayer->zPosition, *c.frontZ);
        }
        EXPECT_FALSE(s.lastBackPath);
        for (const auto& layer : {s.lightLeakLayer, s.flareLayer, s.bokehLayer}) EXPECT_TRUE(layer->shownContents().isNull());
        EXPECT_EQ(s.vignetteLayer->opacity, 0.0);
        EXPECT_FALSE(s.sparkleFiredClipId);
        EXPECT_EQ(s.deckBgSecondary->opacity, 0.0);
        EXPECT_TRUE(s.deckDiscardAux->shownContents().isNull());
        EXPECT_EQ(s.deckDiscardAux->opacity, 0.0);
    }

    // At 10.6 s the photo that runs from 9.6 to 13.6 s is showing, so the front layer is in use
    // again and must drop from the 110 of the exit phase to its ordinary 51.
    view.render(kDeckSecs + 1.0);  // past the deck: every card and the wash reset
    for (const auto& card : s.deckLayers) {
        EXPECT_EQ(card->opacity, 0.0);
        EXPECT_TRUE(card->shownContents().isNull());
    }
    EXPECT_EQ(s.deckBgPrimary->opacity, 0.0);
    EXPECT_TRUE(s.deckCAToken.empty());
    EXPECT_EQ(s.frontLayer->zPosition, 51.0);
    ASSERT_TRUE(testing::settle(view));
}

TEST(PreviewDeck, DepthPlatesBlurInsideTheCardAndDim) {
    // A blur of 0.3 comes to a radius of 0 in the table below, so it needs no plate; a slight dim
    // needs one even without blur.
    EXPECT_FALSE(PreviewDeck::needsDepth({.blur = 0.3}));
    EXPECT_TRUE(PreviewDeck::needsDepth({.blur = 0.5}));
    EXPECT_TRUE(PreviewDeck::needsDepth({.contentDim = 0.02}));
    // Radii move in quarter steps, so nearby blurs can share a plate: 0.6 is 2.4 quarters and
    // gives 0.5, 0.63 is 2.52 quarters and gives 0.75. The smallest blurs give none, as 0.3 shows.
    // Quarters are exact in binary, which allows the plain equality.
    const struct {
        double blur, radius;
    } radii[] = {{0.3, 0.0}, {0.5, 0.5}, {0.6, 0.5}, {0.63, 0.75}, {2.8, 2.75}};
    for (const auto& r : radii) EXPECT_EQ(PreviewDeck::depthRadius(r.blur), r.radius) << r.blur;

    // A card with a transparent margin: the blur softens its edge but never leaves its outline.
    QImage card(40, 40, QImage::Format_ARGB32_Premultiplied);
    card.fill(Qt::transparent);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) card.setPixel(x, y, qRgba(200, 100, 50, 255));
    const QImage blurred = PreviewDeck::makeDeckDepthPlate(card, 2.0, 0.0);
    ASSERT_EQ(blurred.size(), card.size());
    // The opaque square covers pixels 10 to 29. Pixel 8 lies outside it but within reach of the
    // blur, 10 is its edge and 20 is deep inside.
    EXPECT_EQ(qAlpha(blurred.pixel(8, 20)), 0);
    EXPECT_LT(qAlpha(blurred.pixel(10, 20)), 255);
    EXPECT_EQ(qAlpha(blurred.pixel(20, 20)), 255);
    // Dimming by 0.5 halves the colour, 200, 100, 50 to 100, 50, 25, and leaves the alpha at 255.
    const QImage dimmed = PreviewDeck::makeDeckDepthPlate(card, 0.0, 0.5);
    EXPECT_EQ(dimmed.pixel(20, 20), qRgba(100, 50, 25, 255));
    EXPECT_TRUE(PreviewDeck::makeDeckDepthPlate(QImage(), 2.0, 0.5).isNull());
}

TEST(PreviewDeck, ABorderChangedOnAPausedDeckRedrawsItsDepthCards) {
    const auto dir = testing::scratchDir("deck");
    std::vector<std::string> pictures;
    for (const char* name : {"a", "b", "c", "d"}) pictures.push_back(testing::solidStill(dir, name, Qt::gray, 1600, 1200));
    LayerPreviewView view;
    view.resize(640, 360);
    view.setPhotoBorderWidth(12.0);
    view.setRanges(deck(pictures, false));
    ASSERT_TRUE(testing::settle(view));
    const double t = firstTimeOf(motion::deck::Phase::cycle) + 1.0;
    // Reads the left border halfway down each card. Layers without contents are skipped, so the
    // later size checks of 4 also prove that every card was drawn. The values keep the layers'
    // order, which lets index i mean the same card in both lists.
    auto borderRed = [&] {
        view.render(t);
        std::vector<int> reds;
        for (const auto& card : view.state().deckLayers)
            if (const QImage& shown = card->shownContents(); !shown.isNull())
                reds.push_back(qRed(shown.pixel(6, shown.height() / 2)));
        return reds;
    };
    view.setPhotoBorder(looks::PhotoBorderStyle::white);
    const auto white = borderRed();
    ASSERT_GT(view.imageStore().blurredCount(), 4u);  // depth plates among the blurred pictures
    // Nothing waits between this change and the next reading, so the render itself must show the
    // new border; a depth plate kept from the white one would fail.
    view.setPhotoBorder(looks::PhotoBorderStyle::black);
    const auto black = borderRed();
    ASSERT_EQ(white.size(), 4u);
    ASSERT_EQ(black.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Deeper cards are dimmed too, so compare each card with itself.
        EXPECT_GT(white[i], black[i] + 80);
        EXPECT_LT(black[i], 60);
    }
    ASSERT_TRUE(testing::settle(view));
}

}  // namespace
}  // namespace corvinelle::preview
