/*
 * Checks that an armed DragSessionEndMonitor posts timelineDragSessionEnded once when the mouse
 * button is released or Escape is pressed, and that the click still reaches the button. Arming is
 * static state shared by the tests, so Window disarms it on destruction. The post comes from a
 * queued step, which is why settle() runs the event loop before the counts are read.
 */
#include "app/views/DragSessionEndMonitor.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/bridge/NotificationHub.h"

namespace corvinelle::views {
namespace {

// The context object is declared last and so destroyed first, which cuts the click connection
// before the counters go away.
struct Window {
    QPushButton button{QStringLiteral("Drop here")};
    int clicks = 0;
    int posts = 0;
    QObject context;
    Window() {
        QObject::connect(&button, &QPushButton::clicked, &context, [this] { ++clicks; });
        bridge::NotificationHub::instance().observe(QString(timelineDragSessionEnded), &context,
                                                    [this](const QVariant&) { ++posts; });
        button.resize(200, 60);
        button.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&button));
        button.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&button));
    }
    ~Window() { DragSessionEndMonitor::disarm(); }
    void settle() { QCoreApplication::processEvents(); }
};

TEST(DragSessionEndMonitor, OneReleaseAfterTwoArmsPostsOnceAndTheClickArrives) {
    Window w;
    DragSessionEndMonitor::arm();
    DragSessionEndMonitor::arm();
    QTest::mouseClick(w.button.windowHandle(), Qt::LeftButton, {}, QPoint(100, 30));
    w.settle();
    EXPECT_EQ(w.posts, 1);
    EXPECT_EQ(w.clicks, 1);
    EXPECT_FALSE(DragSessionEndMonitor::isArmed());
    // Nothing armed the monitor again, so a second release must leave the count at 1.
    QTest::mouseClick(w.button.windowHandle(), Qt::LeftButton, {}, QPoint(100, 30));
    w.settle();
    EXPECT_EQ(w.posts, 1);
}

TEST(DragSessionEndMonitor, OnlyEscapeAmongKeysEndsTheDrag) {
    Window w;
    DragSessionEndMonitor::arm();
    QTest::keyClick(w.button.windowHandle(), Qt::Key_A);
    QTest::keyClick(w.button.windowHandle(), Qt::Key_Left);
    w.settle();
    EXPECT_EQ(w.posts, 0);
    QTest::keyClick(w.button.windowHandle(), Qt::Key_Escape);
    w.settle();
    EXPECT_EQ(w.posts, 1);
    // The first Escape used up the single arm, so this one finds nothing to end.
    QTest::keyClick(w.button.windowHandle(), Qt::Key_Escape);
    w.settle();
    EXPECT_EQ(w.posts, 1);
}

TEST(DragSessionEndMonitor, ADisarmBeforeTheEndStepPostsNothing) {
    Window w;
    // The drag's own gesture ends on the release, before the queued end step runs.
    QObject::connect(&w.button, &QPushButton::released, &w.context, [] { DragSessionEndMonitor::disarm(); });
    DragSessionEndMonitor::arm();
    QTest::mouseClick(w.button.windowHandle(), Qt::LeftButton, {}, QPoint(100, 30));
    w.settle();
    EXPECT_EQ(w.posts, 0);
    EXPECT_EQ(w.clicks, 1);
}

}  // namespace
}  // namespace corvinelle::views
