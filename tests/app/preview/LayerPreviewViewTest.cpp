/*
 * Checks the view by itself, without a binding or controller: the layer tree it builds, the times
 * at which it redraws on its own, and how its setters react. The tree is built once and kept
 * through showing, resizing and moving to another window, while the time drawn depends on the
 * event. Setters compare with the stored value first, so several tests have to force a real change
 * before they can see an effect. Some tests write into state() directly to set up a situation
 * without rendering it.
 */
#include "app/preview/LayerPreviewView.h"

#include "tests/app/preview/PreviewFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <string>

namespace corvinelle::preview {
namespace {

TEST(LayerPreviewView, BuildsTheSixteenLayerTreeInItsDrawingOrder) {
    // One point wide: the tree is built but no frame touches it.
    LayerPreviewView view;
    view.resize(1, 300);
    view.render(0.0);
    const auto& s = view.state();
    // Fifteen single layers and five cards make 20.
    ASSERT_EQ(s.root->sublayers().size(), 20U);  // sixteen fields, the cards five layers
    struct Row {
        const layers::Layer* layer;
        double z;
        double opacity;
        bool hidden;
    };
    // Of the five cards just the first and last are listed, at 60 and 64. Among these rows the
    // front plate alone is both opaque and not hidden; the two ring layers have opacity 1 but
    // start hidden.
    const Row rows[] = {
        {s.deckBgSecondary.get(), -5, 0, false}, {s.deckBgPrimary.get(), -4, 0, false},
        {s.deckDiscardAux.get(), -3, 0, false},  {s.backAux.get(), -2, 0, false},
        {s.frontAux.get(), -1, 0, false},        {s.backLayer.get(), 50, 0, false},
        {s.frontLayer.get(), 51, 1, false},      {s.deckLayers[0].get(), 60, 0, false},    {s.deckLayers[4].get(), 64, 0, false},
        {s.lightLeakLayer.get(), 400, 0, false}, {s.sparkleLayer.get(), 410, 0, false},
        {s.flareLayer.get(), 420, 0, false},     {s.bokehLayer.get(), 430, 0, false},
        {s.vignetteLayer.get(), 440, 0, false},  {s.endFadeLayer.get(), 500, 0, false},
        {s.focusRingHalo.get(), 539, 1, true},   {s.focusRing.get(), 540, 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.layer->name());
        EXPECT_EQ(row.layer->zPosition, row.z);
        EXPECT_EQ(row.layer->opacity, row.opacity);
        EXPECT_EQ(row.layer->hidden, row.hidden);
        EXPECT_EQ(row.layer->superlayer(), s.root);
    }
    EXPECT_EQ(s.focusRing->bounds.width, 22);
    EXPECT_EQ(s.focusRingHalo->cornerRadius, 13);
    EXPECT_EQ(s.flareLayer->blendMode, layers::BlendMode::screen);
    EXPECT_EQ(s.endFadeLayer->backgroundColor, QColor(Qt::black));
}

TEST(LayerPreviewView, BuildsOnceDrawsZeroWhenShownAndItsTimeOnResize) {
    LayerPreviewView view;
    view.resize(320, 180);
    view.render(2.5);  // before it is shown
    EXPECT_EQ(view.treeBuilds(), 1);
    EXPECT_EQ(view.state().lastRenderTime, 2.5);
    const auto front = view.state().frontLayer;

    // Showing draws time 0 and so replaces the 2.5 rendered before.
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.state().lastRenderTime, 0.0);

    view.render(1.25);
    const int before = view.renders();
    // A resize redraws at the last rendered time, which is why 1.25 is set first: a fall back to 0
    // would show.
    view.resize(400, 200);
    QApplication::processEvents();
    EXPECT_GT(view.renders(), before);
    EXPECT_EQ(view.state().lastRenderTime, 1.25);
    EXPECT_EQ(view.state().viewSize.width, 400);

    // Into another window: time 0 again; the same layers throughout.
    QWidget other;
    // A time other than 0 is needed here, or the return to 0 in the new window could not be seen.
    view.render(1.25);
    view.setParent(&other);
    other.show();
    // Qt hides a widget when its parent changes, so it has to be shown again.
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.state().lastRenderTime, 0.0);
    EXPECT_EQ(view.treeBuilds(), 1);
    EXPECT_EQ(view.state().frontLayer, front);
    // The other window is destroyed first, being declared later, and would delete the view as its
    // child although the view lives on the stack.
    view.setParent(nullptr);
}

TEST(LayerPreviewView, PlayingObserverActsOnChangesOnly) {
    LayerPreviewView view;
    view.resize(320, 180);
    view.setRanges(testing::rangesOf({{.path = "/nowhere/a.jpg", .focus = std::vector<double>{0.2, 0.3}}}), false);
    view.render(1.0);

    // An equal value neither draws nor touches the pan.
    const int renders = view.renders();
    // The view starts out paused, so this is the equal value.
    view.setPlaying(false);
    EXPECT_EQ(view.renders(), renders);

    view.setPlaying(true);
    EXPECT_EQ(view.renders(), renders + 1);
    EXPECT_EQ(view.state().panU, 0.2);  // set by the paused frame before

    view.setPlaying(false);
    EXPECT_EQ(view.renders(), renders + 2);
    EXPECT_EQ(view.state().panU, 0.2);
    EXPECT_EQ(view.state().panV, 0.3);
    ASSERT_TRUE(testing::settle(view));
}

TEST(LayerPreviewView, OffersTheOpenHandOnlyOverAPausedEnlargedPhoto) {
    const struct {
        double scale;
        bool playing;
        Qt::CursorShape cursor;
    } cases[] = {{1.5, false, Qt::OpenHandCursor}, {1.02, false, Qt::ArrowCursor}, {1.5, true, Qt::ArrowCursor}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        LayerPreviewView view;
        view.state().lastFrontScale = c.scale;
        // The cursor is looked at when the playing state changes, and an equal value is ignored.
        // Going through the opposite state makes the next call a real change when the case is the
        // paused one.
        view.setPlaying(!c.playing);
        view.setPlaying(c.playing);
        EXPECT_EQ(view.cursor().shape(), c.cursor);
    }
}

// A burst is rearmed by clearing the id of the clip it last fired for. Each case plants an id,
// flips one flag and checks whether the id survived; the settings must be stored either way.
TEST(LayerPreviewView, OnlySparkleAndRandomFlagsRearmTheBurst) {
    const struct {
        const char* name;
        void (*change)(looks::LensEffectsSettings&);
        bool rearms;
    } cases[] = {
        {"lensFlare", [](auto& e) { e.lensFlare = !e.lensFlare; }, false},
        {"vignette", [](auto& e) { e.vignette = !e.vignette; }, false},
        {"bokehSweep", [](auto& e) { e.bokehSweep = !e.bokehSweep; }, false},
        {"magicalSparkles", [](auto& e) { e.magicalSparkles = !e.magicalSparkles; }, true},
        {"random", [](auto& e) { e.random = !e.random; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayerPreviewView view;
        view.state().sparkleFiredClipId = "c0";
        auto effects = view.state().lookSettings.lensEffects;
        c.change(effects);
        view.setLensEffects(effects);
        EXPECT_EQ(view.state().sparkleFiredClipId.has_value(), !c.rearms);
        EXPECT_EQ(view.state().lookSettings.lensEffects, effects);
    }
}

}  // namespace
}  // namespace corvinelle::preview
