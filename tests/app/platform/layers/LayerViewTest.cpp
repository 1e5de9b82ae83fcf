/*
 * Drives LayerView and Rasteriser with small trees and judges them by their pixels. A picture
 * comes from grab(), from onScreen(), which reads what the window already shows, or from
 * renderToImage, which draws a tree at a chosen host time. Layers have y up and images y down, so
 * in these 80-point-high views a box centred at y 20 is read at row 60. Frames for a shown view
 * are drawn on another thread and arrive later, so the tests that read the screen wait for
 * exposure and then poll.
 */
#include "app/platform/layers/LayerView.h"

#include "app/platform/layers/EmitterLayer.h"
#include "app/platform/layers/GradientLayer.h"
#include "app/platform/layers/HostClock.h"
#include "tests/app/support/ViewTesting.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

namespace corvinelle::layers {
namespace {

// Spins a nested event loop, so timers and paint events are delivered while the test waits; a
// plain sleep would hold them up.
void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(LayerView, ShowsTheTreeAndPaintsAgainOnlyWhileTracksRun) {
    LayerView view;
    view.resize(120, 80);
    auto root = Layer::create("root");
    root->bounds = {0, 0, 120, 80};
    root->position = {60, 40};
    auto box = Layer::create();
    box->bounds = {0, 0, 20, 20};
    box->position = {30, 20};
    box->backgroundColor = Qt::red;
    root->addSublayer(box);
    view.setRoot(root);
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(30, 60), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(90, 20), QColor(Qt::black));

    // A running track keeps the view painting; it stops once the track has ended.
    KeyframeAnimation fade;
    fade.keyTimes = {0, 1};
    fade.values = {1.0, 0.0};
    // The track has to start on the host clock's present time. It lasts 0.2 s and the wait below
    // 0.4 s, so the grab comes after its end, where the forwards fill holds 0 instead of letting
    // the box return to its model opacity.
    fade.beginTime = hostTimeSecs();
    fade.duration = 0.2;
    fade.fillMode = FillMode::forwards;
    box->addAnimation("fade", fade);
    view.show();
    runEventsFor(400);
    const QImage after = view.grab().toImage();
    EXPECT_EQ(after.pixelColor(30, 60), QColor(Qt::black));  // faded out
}

// The box is the root's first sublayer, and the tests reach it as sublayers()[0]; anything they
// add must come after it.
std::shared_ptr<Layer> boxTree(QColor colour) {
    auto root = Layer::create("root");
    root->bounds = {0, 0, 120, 80};
    root->position = {60, 40};
    auto box = Layer::create("box");
    box->bounds = {0, 0, 20, 20};
    box->position = {30, 20};
    box->backgroundColor = colour;
    root->addSublayer(box);
    return root;
}

// What the window shows, without a paint of its own.
QImage onScreen(QWidget& view) { return view.screen()->grabWindow(view.winId()).toImage(); }

TEST(LayerView, ACloneDrawsAsTheTreeDidAndKeepsItsValuesWhenTheTreeChanges) {
    // One time serves both renders, since the fade and the particles change with it and the images
    // are compared exactly.
    const double h = hostTimeSecs();
    auto root = boxTree(Qt::red);
    auto vignette = GradientLayer::create("vignette");
    vignette->bounds = {0, 0, 120, 80};
    vignette->position = {60, 40};
    vignette->colors = {QColor(0, 0, 0, 0), QColor(0, 0, 0, 200)};
    root->addSublayer(vignette);
    auto sparkles = EmitterLayer::create("sparkles");
    sparkles->bounds = {0, 0, 120, 80};
    sparkles->position = {60, 40};
    sparkles->emitterPosition = {60, 40};
    sparkles->emitterSize = {10, 10};
    sparkles->seed = 7;
    QImage dot(4, 4, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::white);
    EmitterCell cell;
    cell.name = "dot";
    cell.contents = dot;
    cell.birthRate = 200;
    cell.lifetime = 5;
    cell.velocity = 30;
    cell.emissionRange = 6.28;
    // Emission starts half a second before h, so particles are already in flight when the trees
    // are drawn.
    sparkles->setCells({cell}, h - 0.5);
    root->addSublayer(sparkles);
    root->sublayers()[0]->shadowOpacity = 0.8;
    KeyframeAnimation fade;
    fade.keyTimes = {0, 1};
    fade.values = {1.0, 0.2};
    // At h the fade is a quarter through: 1.0 - 0.25 * 0.8 gives opacity 0.8. A clone without the
    // track would draw the box differently.
    fade.beginTime = h - 1.0;
    fade.duration = 4.0;
    root->sublayers()[0]->addAnimation("fade", fade);

    const auto clone = root->cloneTree();
    ASSERT_EQ(clone->sublayers().size(), 3u);
    EXPECT_EQ(clone->sublayers()[0]->superlayer(), clone);
    EXPECT_EQ(clone->superlayer(), nullptr);
    EXPECT_NE(clone->sublayers()[0], root->sublayers()[0]);
    // The copies must keep their derived types, or the gradient's colours and the emitter's cells
    // would be lost.
    EXPECT_NE(dynamic_cast<const GradientLayer*>(clone->sublayers()[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<const EmitterLayer*>(clone->sublayers()[2].get()), nullptr);

    Rasteriser rasteriser;
    const QImage original = rasteriser.renderToImage(*root, {120, 80}, 1.0, h);
    // A fresh rasteriser starts with an empty cache, so nothing kept from drawing the original can
    // stand in for the clone's own drawing.
    EXPECT_EQ(Rasteriser().renderToImage(*clone, {120, 80}, 1.0, h), original);

    // Changes to the tree after the copy are not the copy's.
    root->sublayers()[0]->backgroundColor = Qt::blue;
    root->sublayers()[2]->hidden = true;
    root->addSublayer(Layer::create("late"));
    EXPECT_EQ(clone->sublayers().size(), 3u);
    EXPECT_EQ(Rasteriser().renderToImage(*clone, {120, 80}, 1.0, h), original);
}

TEST(LayerView, DeferredContentsAreMadeOnceByTheThreadThatDrawsThem) {
    QImage picture(40, 20, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    // Atomic because the closure runs on the drawing thread while this one polls and reads.
    std::atomic<int> made = 0;
    std::atomic<bool> madeOnMain = false;
    const auto mainThread = std::this_thread::get_id();
    auto root = boxTree(Qt::red);
    auto overlay = Layer::create("overlay");
    overlay->bounds = {0, 0, 40, 20};
    overlay->position = {80, 60};
    // The closure captures locals by reference. They are declared before the view, so they are
    // destroyed after it and outlive its drawing.
    overlay->deferredContents = std::make_shared<DeferredContents>([&] {
        ++made;
        madeOnMain = std::this_thread::get_id() == mainThread;
        return picture;
    });
    root->addSublayer(overlay);

    LayerView view;
    view.resize(120, 80);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setRoot(root);
    // The overlay's centre (80, 60) lies at row 80 - 60 = 20.
    ASSERT_TRUE(testsupport::waitUntil([&] { return onScreen(view).pixelColor(80, 20) == QColor(Qt::blue); }));
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(madeOnMain);

    // Drawn again, on this thread, it is the same picture, as contents of its own would be.
    const double h = hostTimeSecs();
    const QImage deferred = Rasteriser().renderToImage(*root, {120, 80}, 1.0, h);
    // This rasteriser is new, so the picture was kept by the DeferredContents and not by a raster
    // cache.
    EXPECT_EQ(made, 1);
    overlay->deferredContents = nullptr;
    overlay->contents = picture;
    EXPECT_EQ(Rasteriser().renderToImage(*root, {120, 80}, 1.0, h), deferred);
}

TEST(LayerView, ACommitIsDrawnOffTheMainThreadFromTheTreeAsItWas) {
    // Held by pointer so that the test can destroy the view at a chosen moment, just after a
    // commit.
    auto view = std::make_unique<LayerView>();
    view->resize(120, 80);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    auto root = boxTree(Qt::red);
    view->setRoot(root);
    // Changed without a commit: the frame on its way is the tree at its commit.
    root->sublayers()[0]->backgroundColor = Qt::green;
    ASSERT_TRUE(testsupport::waitUntil([&] { return onScreen(*view).pixelColor(30, 60) == QColor(Qt::red); }));
    EXPECT_EQ(onScreen(*view).pixelColor(90, 20), QColor(Qt::black));
    // The tree is green by now, but with no commit since, a grab still gives the committed red.
    EXPECT_EQ(view->grab().toImage().pixelColor(30, 60), QColor(Qt::red));

    // Until the next frame comes, the window keeps the last one; a grab draws the tree as it is.
    view->commit();
    EXPECT_EQ(view->grab().toImage().pixelColor(30, 60), QColor(Qt::green));
    // The test has run no event loop since the commit, so the new frame has had no chance to be
    // shown.
    EXPECT_EQ(onScreen(*view).pixelColor(30, 60), QColor(Qt::red));
    ASSERT_TRUE(testsupport::waitUntil([&] { return onScreen(*view).pixelColor(30, 60) == QColor(Qt::green); }));

    // Gone while a frame is drawn: the view waits for it and is not called back.
    root->sublayers()[0]->backgroundColor = Qt::blue;
    view->commit();
    view.reset();
    // Events run on after the view is gone, so a call still queued for it would be delivered here,
    // within the test.
    runEventsFor(50);
}

}  // namespace
}  // namespace corvinelle::layers
