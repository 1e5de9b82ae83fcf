/*
 * Tests the timing of display callbacks in two parts. The deadline arithmetic is driven with
 * made-up times, so it needs no clock. The link itself runs on the real event loop, where
 * waitUntil lets ticks arrive while the test watches their count, their thread and the effect of
 * stop. A link goes from start to stop once; starting it after a stop has no effect.
 */
#include <QApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "app/playback/VSyncDisplayLink.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::playback {
namespace {

using testsupport::waitUntil;

TEST(DeadlineSchedule, StepsOnAFixedGridAndSkipsWhatALateTickMissed) {
    constexpr double p = 1.0 / 60.0;
    DeadlineSchedule s{100.0, p, 0};
    for (int n = 1; n <= 120; ++n) {
        // each tick fires a hair after its deadline and draws for 4 ms
        s.advance(s.deadline() + 0.0001, s.deadline() + 0.004);
        // Exact equality holds because a deadline is the origin plus index times period; adding up
        // periods would gather rounding errors over 120 ticks.
        ASSERT_EQ(s.index, n);
        EXPECT_EQ(s.deadline(), 100.0 + n * p);
    }

    // From deadline 10 of a grid at 0: when the timer fired and when the callback returned, in
    // periods, and the deadline that comes next.
    struct Case {
        const char* what;
        double fired, ended;
        std::int64_t next;
    };
    // Each row fits one rule: take the first deadline after the firing or the last one passed when
    // the callback ended, whichever is later, but at least 11. Fired at 11.2 and ended at 13.5
    // gives 12 against 13, so 13. The 17 ms callback ends at 11.02 periods, so 11 is already due.
    const Case cases[] = {
        {"on time", 10.01, 10.3, 11},
        {"timer a little early", 9.97, 10.3, 11},
        {"callback overran three deadlines: the latest fires at once", 10.01, 13.5, 13},
        {"17 ms callback fires at once for the deadline it passed", 10.0, 10.0 + 0.017 / p, 11},
        {"timer late past the next deadline: that one is served, not fired twice", 11.2, 11.26, 12},
        {"timer three periods late", 13.4, 13.5, 14},
        {"timer late and the callback overran", 11.2, 13.5, 13},
        {"a clock without a value still moves on", std::nan(""), std::nan(""), 11},
    };
    for (const Case& c : cases) {
        DeadlineSchedule grid{0.0, p, 10};
        grid.advance(c.fired * p, c.ended * p);
        EXPECT_EQ(grid.index, c.next) << c.what;
    }
}

TEST(DisplayLinkScreen, FollowsTheSourceThenTheWindowsThenThePrimaryScreen) {
    EXPECT_EQ(VSyncDisplayLink::periodFor(nullptr), 1.0 / 60.0);
    // Has to run before a window is shown, since from then on the window's screen is the answer.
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
    // Set before start, because the callback stops the link through this pointer.
    self = &link;
    link.start(nullptr);
    EXPECT_TRUE(link.isRunning());
    ASSERT_TRUE(waitUntil([&] { return ticks >= 5; }, 5000));
    // Longer than several periods: no call after the stop.
    waitUntil([] { return false; }, 120);
    // The fifth callback stopped the link from inside itself, and the wait gave a stray sixth time
    // to show.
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
    // The condition is never true, so the wait runs its full length and gives an unwanted tick
    // time to be counted.
    waitUntil([] { return false; }, 60);
    EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace corvinelle::playback
