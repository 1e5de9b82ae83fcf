#include <QApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/playback/VSyncDisplayLink.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::playback {
namespace {

using testsupport::waitUntil;

TEST(DeadlineSchedule, StepsOnAFixedGridAndSkipsWhatALateTickMissed) {
    DeadlineSchedule s{100.0, 1.0 / 60.0, 0};
    for (int n = 1; n <= 120; ++n) {
        s.advance(s.deadline() + 0.0001);  // each tick a hair after its deadline
        ASSERT_EQ(s.index, n);
        EXPECT_EQ(s.deadline(), 100.0 + n * (1.0 / 60.0));
    }
    // A tick that ends 3.5 periods after deadline 120 fires at once for 123; 121 and 122 are gone.
    s.advance(s.deadline() + 3.5 / 60.0);
    EXPECT_EQ(s.index, 123);
    // A 17 ms callback on a 60 Hz grid fires at once for the deadline it just passed.
    DeadlineSchedule slow{0.0, 1.0 / 60.0, 0};
    slow.advance(0.017);
    EXPECT_EQ(slow.index, 1);
    EXPECT_LT(slow.deadline(), 0.017);
}

TEST(DisplayLinkScreen, FollowsTheSourceThenTheWindowsThenThePrimaryScreen) {
    EXPECT_EQ(VSyncDisplayLink::periodFor(nullptr), 1.0 / 60.0);
    EXPECT_EQ(VSyncDisplayLink::screenFor(nullptr), QGuiApplication::primaryScreen());
    QWidget top;
    top.show();
    EXPECT_EQ(VSyncDisplayLink::screenFor(nullptr), top.screen());
    auto* child = new QWidget(&top);
    EXPECT_EQ(VSyncDisplayLink::screenFor(child), child->screen());
    const double period = VSyncDisplayLink::periodFor(top.screen());
    EXPECT_GE(period, 1.0 / 120.0);
    EXPECT_LE(period, 1.0 / 60.0);
}

TEST(DisplayLink, TicksOnTheMainThreadUntilACallbackStopsIt) {
    int ticks = 0;
    bool offMain = false;
    VSyncDisplayLink* self = nullptr;
    VSyncDisplayLink link([&] {
        offMain |= QThread::currentThread() != qApp->thread();
        if (++ticks == 5) self->stop();
    });
    self = &link;
    link.start(nullptr);
    EXPECT_TRUE(link.isRunning());
    ASSERT_TRUE(waitUntil([&] { return ticks >= 5; }, 5000));
    // Longer than several periods: no call after the stop.
    waitUntil([] { return false; }, 120);
    EXPECT_EQ(ticks, 5);
    EXPECT_FALSE(offMain);
    EXPECT_FALSE(link.isRunning());
    link.stop();  // twice: harmless
}

TEST(DisplayLink, StoppingAnUnstartedLinkIsHarmlessAndItNeverTicks) {
    int ticks = 0;
    VSyncDisplayLink link([&] { ++ticks; });
    link.stop();
    link.stop();
    link.start(nullptr);  // a stopped link stays stopped
    waitUntil([] { return false; }, 60);
    EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace corvinelle::playback
