/*
 * Runs coroutine chains on a real Qt event loop and checks where they run, in what order they
 * resume, and how results, failures and cancellation travel through them. runToEnd() drives one
 * chain to its end and hands back its result or throws its failure. spawn() starts a chain and
 * returns at its first suspension, after which the test has to turn the event loop itself. Jobs go
 * to pool threads, but the code after a co_await continues on the main thread, which is why logs
 * and counters written there need no locks.
 */
#include "app/platform/async/MainThread.h"
#include "app/platform/async/MainThreadWaits.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/async/Task.h"
#include "tests/app/support/RunTask.h"

#include <QCoreApplication>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QUnhandledException>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvinelle::async {
namespace {

using namespace std::chrono_literals;
using testsupport::runToEnd;
using testsupport::turnEventLoopUntil;
using Log = std::vector<std::string>;

// The job's result is the thread it ran on, which lets the caller compare it with the thread it
// resumes on.
Task<QThread*> threadOfJob() {
    auto job = [] { return QThread::currentThread(); };
    co_return co_await runDetached(job);
}

Task<void> recordThreads(QThread** job, QThread** resumedOn) {
    *job = co_await threadOfJob();
    *resumedOn = QThread::currentThread();
}

TEST(Task, DetachedJobRunsOffTheMainThreadAndResumesOnIt) {
    QThread* job = nullptr;
    QThread* resumedOn = nullptr;
    runToEnd(recordThreads(&job, &resumedOn));
    // Without this check a job that never ran would pass the next line, as null differs from the
    // main thread too.
    EXPECT_NE(job, nullptr);
    EXPECT_NE(job, QCoreApplication::instance()->thread());
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

// Qt's raster engine blends large images on the global pool and waits for it: a paint must never
// queue behind a long job there.
TEST(Task, DetachedJobsRunOnTheirOwnPoolNotQtsGlobalOne) {
    auto job = [] {
        QThread* self = QThread::currentThread();
        return std::pair{jobPool().contains(self), QThreadPool::globalInstance()->contains(self)};
    };
    // A coroutine lambda keeps its captures in the closure, not in the coroutine's frame, so chain
    // has to be a named object that outlives the run.
    auto chain = [&job]() -> Task<std::pair<bool, bool>> { co_return co_await runDetached(job); };
    const auto [onJobPool, onGlobalPool] = runToEnd(chain());
    EXPECT_TRUE(onJobPool);
    EXPECT_FALSE(onGlobalPool);
    EXPECT_EQ(jobPool().maxThreadCount(), QThreadPool::globalInstance()->maxThreadCount());
}

// Work ahead of need must not preempt the threads a frame waits for; jobs elsewhere keep the
// priority they had.
TEST(Task, BackgroundJobsLowerOnlyTheirOwnThreadsPriority) {
    auto niceOfThisThread = [] {
        errno = 0;
        // On Linux the nice value belongs to a single thread, so the kernel's thread id is passed
        // instead of the process id.
        return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    };
    const int before = niceOfThisThread();
    auto job = [&] { return std::pair{backgroundPool().contains(QThread::currentThread()), niceOfThisThread()}; };
    auto chain = [&job]() -> Task<std::pair<bool, int>> { co_return co_await runDetached(backgroundPool(), job); };
    const auto [onBackgroundPool, nice] = runToEnd(chain());
    EXPECT_TRUE(onBackgroundPool);
    // A higher nice value means a lower priority. If the tests were themselves started at a nicer
    // value than kBackgroundNice, the job is expected to keep that one, hence the maximum.
    EXPECT_EQ(nice, std::max(before, kBackgroundNice));
    // The main thread's value must not have moved with the pool thread's.
    EXPECT_EQ(niceOfThisThread(), before);
    auto plain = [&] { return niceOfThisThread(); };
    auto plainChain = [&plain]() -> Task<int> { co_return co_await runDetached(plain); };
    EXPECT_EQ(runToEnd(plainChain()), before);
}

// unique_ptr cannot be copied, so a copy anywhere between the job, the await and the task's result
// would not compile.
Task<std::unique_ptr<int>> moveOnlyResult() {
    auto job = [] { return std::make_unique<int>(42); };
    auto value = co_await runDetached(job, Priority::Utility);
    co_return value;
}

TEST(Task, MoveOnlyResultsPassThroughJobsAndTasks) { EXPECT_EQ(*runToEnd(moveOnlyResult()), 42); }

Task<int> failingJob() {
    auto job = []() -> int { throw std::invalid_argument("bad input"); };
    co_return co_await runDetached(job);
}
// Yielding first makes the throw happen on a later turn, after the first call has returned, so the
// failure has to travel through the task and not up the original call stack.
Task<int> failingNestedTask() {
    co_await yieldToMain();
    throw std::out_of_range("index 7");
}
// Takes the function instead of a finished task, so the inner task is created inside the outer
// chain. A failure skips the addition and leaves through the outer task.
Task<int> outerOf(Task<int> (*inner)()) { co_return 1 + co_await inner(); }
// A future fulfilled on a thread of its own, as the document writer's are (a QtConcurrent job
// would need the pool's hand-over declared, which Qt's templates do not).
template <class T, class Fulfil>
QFuture<T> futureFrom(Fulfil fulfil) {
    QPromise<T> promise;
    // The future has to be taken before the promise is moved into the thread.
    QFuture<T> future = promise.future();
    std::thread([p = std::move(promise), fulfil]() mutable {
        p.start();
        // After the await has begun: the hand-over of a future that had already finished is
        // Qt's alone, out of ThreadSanitizer's sight.
        std::this_thread::sleep_for(20ms);
        // fulfil stores either a result or an exception; finish() completes the future in both
        // cases.
        fulfil(p);
        p.finish();
        // The promise goes back to be freed on the main thread, after the chain read the failure
        // it shares: that exception's reference count lives in the uninstrumented libstdc++.
        postToMain([done = std::make_shared<QPromise<T>>(std::move(p))] {});
    }).detach();
    return future;
}

Task<int> failingFuture() {
    // How QtConcurrent::run reports a plain exception.
    co_return co_await futureFrom<int>([](QPromise<int>& p) {
        p.setException(QUnhandledException(std::make_exception_ptr(std::length_error("too long"))));
    });
}
// Here the exception is stored as it is, without the QUnhandledException wrapper of
// failingFuture(), so both forms are covered.
Task<void> failingPromise() {
    co_await futureFrom<void>(
        [](QPromise<void>& p) { p.setException(std::make_exception_ptr(std::domain_error("disk full"))); });
}
// Turns a Task<void> into the Task<int> that expectFailure() takes; the 0 is not reached when body
// fails.
Task<int> runAndDiscard(Task<void> (*body)()) {
    co_await body();
    co_return 0;
}

// Runs the task and accepts a failure caught as E with exactly this text. The caller names the
// concrete type: invalid_argument, out_of_range, length_error and domain_error share the base
// logic_error, so naming that base would not tell them apart.
template <class E>
void expectFailure(Task<int> task, const char* text) {
    try {
        runToEnd(std::move(task));
        ADD_FAILURE() << "no failure";
    } catch (const E& failure) {
        EXPECT_STREQ(failure.what(), text);
    } catch (...) {
        ADD_FAILURE() << "a failure of another type";
    }
}

TEST(Task, FailuresArriveWithTheirTypeAndText) {
    expectFailure<std::invalid_argument>(failingJob(), "bad input");
    expectFailure<std::invalid_argument>(outerOf(failingJob), "bad input");
    expectFailure<std::out_of_range>(outerOf(failingNestedTask), "index 7");
    expectFailure<std::length_error>(failingFuture(), "too long");  // unwrapped from QtConcurrent's wrapper
    expectFailure<std::domain_error>(runAndDiscard(failingPromise), "disk full");
}

// The second future is not created until the first has given its 20, so the chain is suspended and
// resumed twice before it returns 20 + 22.
Task<int> futureResult() {
    const int a = co_await futureFrom<int>([](QPromise<int>& p) { p.addResult(20); });
    const int b = co_await futureFrom<int>([](QPromise<int>& p) { p.addResult(22); });
    co_return a + b;
}

TEST(Task, AwaitedFuturesGiveTheirResults) { EXPECT_EQ(runToEnd(futureResult()), 42); }

// The name is taken by value because the coroutine goes on after the caller's full expression, and
// its temporaries, have ended. Three numbered entries and the end make four per chain.
Task<void> steps(std::string name, Log* log) {
    for (int i = 0; i < 3; ++i) {
        log->push_back(name + std::to_string(i));
        co_await yieldToMain();
    }
    log->push_back(name + " end");
}

TEST(Task, SpawnRunsToTheFirstAwaitAndChainsInterleaveInOrder) {
    Log log;
    spawn(steps("a", &log));
    EXPECT_EQ(log, Log{"a0"});
    spawn(steps("b", &log));
    EXPECT_EQ(log, (Log{"a0", "b0"}));
    ASSERT_TRUE(turnEventLoopUntil([&] { return log.size() == 8; }));
    EXPECT_EQ(log, (Log{"a0", "b0", "a1", "b1", "a2", "b2", "a end", "b end"}));
}

// The event is queued before the yield, so a yield that resumed at once, or jumped the queue,
// would log "resumed" first.
Task<void> yieldAfterQueued(Log* log) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [log] { log->push_back("queued"); }, Qt::QueuedConnection);
    co_await yieldToMain();
    log->push_back("resumed");
}

TEST(Task, YieldLetsEarlierQueuedEventsRunFirst) {
    Log log;
    runToEnd(yieldAfterQueued(&log));
    EXPECT_EQ(log, (Log{"queued", "resumed"}));
}

Task<std::chrono::steady_clock::duration> timedSleep(std::chrono::milliseconds ms) {
    const auto start = std::chrono::steady_clock::now();
    co_await sleepFor(ms);
    co_return std::chrono::steady_clock::now() - start;
}

Task<void> sleepers(std::vector<std::chrono::steady_clock::duration>* slept) {
    for (int i = 0; i < 5; ++i) slept->push_back(co_await timedSleep(100ms));
}

// Qt's coarse timers may fire up to 5 % off, 95 ms for 100 ms, so a sleep relying on one alone
// could end early. Five rounds make that harder to miss by chance.
TEST(Task, SleepNeverWakesEarly) {
    std::vector<std::chrono::steady_clock::duration> slept;
    runToEnd(sleepers(&slept));
    for (const auto d : slept) EXPECT_GE(d, 100ms);
}

Task<void> sleepThenLog(CancelToken token, Log* log) {
    log->push_back("before");
    try {
        co_await sleepFor(10s, token);
    } catch (const Cancelled&) {
        log->push_back("cancelled");
        // Passing the exception on ends the chain as cancelled; swallowing it would let control
        // reach the "after" line.
        throw;
    }
    log->push_back("after");
}

// The inert token leaves the sleep with none of its own to react to, so it can be ended by the
// token the chain was spawned with and by nothing else.
Task<void> chainSleepThenLog(Log* log) { co_await sleepThenLog(CancelToken::none(), log); }

TEST(Task, CancelEndsASleepOnTheNextTurnAndTheNextLineNeverRuns) {
    for (const bool chainToken : {false, true}) {
        SCOPED_TRACE(chainToken ? "the chain's token" : "the sleep's own token");
        Log log;
        CancelToken token;
        const auto started = std::chrono::steady_clock::now();
        if (chainToken) {
            spawn(chainSleepThenLog(&log), token);
        } else {
            spawn(sleepThenLog(token, &log));
        }
        EXPECT_EQ(log, Log{"before"});
        token.cancel();
        // cancel() must not resume the chain from within its own call; the caller could otherwise
        // find its state changed halfway through a line of work.
        EXPECT_EQ(log, Log{"before"}) << "resumed inside cancel()";
        QCoreApplication::processEvents();
        EXPECT_EQ(log, (Log{"before", "cancelled"}));
        // Far below the 10 s sleep, so the wake came from the cancellation and not from the timer.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        // A further turn would expose a second resumption of the same chain.
        QCoreApplication::processEvents();
        EXPECT_EQ(log, (Log{"before", "cancelled"}));
    }
}

// The token is also the one the chain runs under, so the chain cancels itself here and the await
// below throws Cancelled before the job is started.
Task<void> jobAfterCancel(CancelToken token, std::atomic<int>* jobs, Log* log) {
    token.cancel();
    auto job = [jobs] { ++*jobs; };
    co_await runDetached(job);
    log->push_back("after");
}

TEST(Task, ACancelledChainStartsNoFurtherJob) {
    std::atomic<int> jobs = 0;
    Log log;
    CancelToken token;
    EXPECT_THROW(runToEnd(jobAfterCancel(token, &jobs, &log), token), Cancelled);
    EXPECT_EQ(jobs.load(), 0);
    EXPECT_TRUE(log.empty());
}

// The pool thread touches nothing but the shared vector, which the job's copy of the pointer keeps
// alive. total and done are plain integers because they are updated after the await, back on the
// main thread.
Task<void> sum(int i, std::int64_t* total, int* done) {
    auto data = std::make_shared<std::vector<int>>(64, i);  // made here, read on the pool
    const Priority priority = i % 2 ? Priority::Utility : Priority::UserInitiated;
    auto job = [data] {
        std::int64_t s = 0;
        for (const int v : *data) s += v;
        return s;
    };
    const std::int64_t part = co_await runDetached(job, priority);
    *total += part;
    ++*done;
}

// Meant for the tsan preset as well: every hand-over to and from the pool must be declared.
TEST(Task, AThousandConcurrentJobsAllResume) {
    std::int64_t total = 0;
    int done = 0;
    for (int i = 0; i < 1000; ++i) spawn(sum(i, &total, &done));
    ASSERT_TRUE(turnEventLoopUntil([&] { return done == 1000; }));
    // Job i adds up 64 copies of i, so the total is 64 × (0 + … + 999) = 64 × 499,500 =
    // 31,968,000. A lost or doubled part would change it.
    EXPECT_EQ(total, 64LL * 999 * 1000 / 2);
}

Task<void> escaping() {
    co_await yieldToMain();
    throw std::runtime_error("lost failure");
}

// Nothing awaits a spawned chain, so an exception leaving it has no caller to reach and must show
// up in the log instead. The test swaps in its own message handler to count critical messages.
TEST(Task, AnEscapingFailureIsReportedAsCritical) {
    // Static, because a Qt message handler is a plain function pointer and the lambda therefore
    // cannot capture locals.
    static std::atomic<int> criticals = 0;
    static std::string text;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type == QtCriticalMsg) {
            ++criticals;
            text = msg.toStdString();
        }
    });
    spawn(escaping());
    turnEventLoopUntil([] { return criticals > 0; }, 2s);
    CancelToken token;
    Log log;
    spawn(chainSleepThenLog(&log), token);  // a cancelled chain is not a fault
    token.cancel();
    // These turns let the cancelled chain finish while the counting handler is still installed; a
    // critical message from it would raise the count to 2.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The earlier handler is restored before the checks, so it is back in place whatever their
    // outcome.
    qInstallMessageHandler(previous);
    EXPECT_EQ(criticals.load(), 1);
    EXPECT_NE(text.find("lost failure"), std::string::npos);
}

}  // namespace
}  // namespace corvinelle::async
