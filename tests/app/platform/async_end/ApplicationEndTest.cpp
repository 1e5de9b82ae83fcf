#include "app/platform/async/MainThread.h"
#include "app/platform/async/MainThreadWaits.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/async/Task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPromise>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Chains that are still waiting when their application object is destroyed. This suite makes and
// destroys applications itself, so it has no main of its own that makes one.
namespace corvinelle::async {
namespace {

using namespace std::chrono_literals;

// What a chain got to: `unwound` is set by a local of its frame, so it holds once the frame is
// freed; `passed` is set by the line after the await.
struct Trace {
    bool passed = false;
    bool unwound = false;
};
struct SetOnExit {
    bool& flag;
    ~SetOnExit() { flag = true; }
};

std::unique_ptr<QCoreApplication> makeApplication() {
    static int argc = 1;
    static char name[] = "async-end";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

Task<void> awaitSlowJob(Trace* trace, std::atomic<bool>* jobEnded) {
    const SetOnExit exit{trace->unwound};
    auto job = [jobEnded] {
        std::this_thread::sleep_for(300ms);
        jobEnded->store(true);
        return 1;
    };
    co_await runDetached(job);
    trace->passed = true;
}

Task<void> awaitFuture(Trace* trace, QFuture<int> future) {
    const SetOnExit exit{trace->unwound};
    co_await std::move(future);
    trace->passed = true;
}

Task<void> awaitLongSleep(Trace* trace) {
    const SetOnExit exit{trace->unwound};
    co_await sleepFor(1h);
    trace->passed = true;
}

Task<void> awaitQuickJob(Trace* trace) {
    const SetOnExit exit{trace->unwound};
    auto job = [] { return 2; };
    trace->passed = co_await runDetached(job) == 2;
}

// A job still running on the pool as the application goes is waited for, and its chain ends
// there with Cancelled, its frame freed, instead of posting to an application that is gone.
// The next application runs chains as before.
TEST(ApplicationEnd, WaitsForRunningJobsAndUnwindsTheirChains) {
    auto app = makeApplication();
    Trace trace;
    std::atomic<bool> jobEnded{false};
    spawn(awaitSlowJob(&trace, &jobEnded));
    app.reset();
    EXPECT_TRUE(jobEnded.load());
    EXPECT_TRUE(trace.unwound);
    EXPECT_FALSE(trace.passed);
    EXPECT_FALSE(isMainThread());

    app = makeApplication();
    EXPECT_TRUE(isMainThread());
    Trace next;
    spawn(awaitQuickJob(&next));
    const QDeadlineTimer deadline(20s);
    while (!next.unwound && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(next.passed);
}

// Waits that only the event loop or another thread would end: the application's end wakes them,
// and a future that finishes after the application is gone posts nowhere.
TEST(ApplicationEnd, WakesPendingFutureAwaitsAndSleeps) {
    auto app = makeApplication();
    Trace sleeping;
    Trace awaiting;
    QPromise<int> promise;
    promise.start();
    spawn(awaitLongSleep(&sleeping));
    spawn(awaitFuture(&awaiting, promise.future()));
    app.reset();
    for (const Trace* trace : {&sleeping, &awaiting}) {
        EXPECT_TRUE(trace->unwound);
        EXPECT_FALSE(trace->passed);
    }

    std::thread late([&promise] {
        promise.addResult(3);
        promise.finish();
    });
    late.join();
}

}  // namespace
}  // namespace corvinelle::async
