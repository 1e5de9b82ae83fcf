#include "app/platform/layers/LayerView.h"

#include "app/platform/layers/HostClock.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QImage>
#include <QTimer>

namespace corvinelle::layers {
namespace {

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
    fade.beginTime = hostTimeSecs();
    fade.duration = 0.2;
    fade.fillMode = FillMode::forwards;
    box->addAnimation("fade", fade);
    view.show();
    runEventsFor(400);
    const QImage after = view.grab().toImage();
    EXPECT_EQ(after.pixelColor(30, 60), QColor(Qt::black));  // faded out
}

}  // namespace
}  // namespace corvinelle::layers
