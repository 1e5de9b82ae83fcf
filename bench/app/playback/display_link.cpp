// The real display link on the offscreen platform (60 Hz) for 10 s, with a preview sink busy
// 4 ms per tick: 600 ± 1 ticks and no interval over 1.5 periods; the 99th percentile interval is
// reported. Then a sink busy 25 ms per tick, longer than a period: ticks skip deadlines (one
// every 25 ms or so), never two in a row closer than 20 ms. Last, a main loop that something
// else blocks for 30 ms now and then: the tick after a block serves every deadline it passed,
// so no two ticks fall into one period of the grid. Fails when any of these misses.
//
// Each run reports its measured length and the ticks that share a grid period with another
// one (early or doubled ticks), so a wrong count can be told apart from a late end of the run.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/playback/VSyncDisplayLink.h"

using namespace corvinelle::playback;

namespace {

struct Run {
    int ticks = 0;
    double lengthMs = 0;
    std::vector<double> tickMs;  // since start()
    std::vector<double> intervalsMs;

    // Ticks whose period of the link's grid (from start(), where the clock starts too) already
    // had one: a tick before its deadline, or two for one deadline.
    int sharedPeriods(double periodMs) const {
        int shared = 0;
        long last = -1;
        for (double t : tickMs) {
            const long slot = std::lround(std::floor(t / periodMs));
            if (slot == last) ++shared;
            last = slot;
        }
        return shared;
    }
    double minInterval() const {
        return intervalsMs.empty() ? 0 : *std::ranges::min_element(intervalsMs);
    }
    double maxInterval() const {
        return intervalsMs.empty() ? 0 : *std::ranges::max_element(intervalsMs);
    }
};

void busyFor(std::chrono::microseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// `blockEvery` > 0: a timer on the same loop keeps it busy for `block` that often.
Run runFor(std::chrono::milliseconds length, std::chrono::microseconds sinkBusy,
           std::chrono::milliseconds blockEvery = {}, std::chrono::microseconds block = {}) {
    Run run;
    QElapsedTimer clock;
    VSyncDisplayLink link([&] {
        const double now = clock.nsecsElapsed() / 1e6;
        if (!run.tickMs.empty()) run.intervalsMs.push_back(now - run.tickMs.back());
        run.tickMs.push_back(now);
        ++run.ticks;
        busyFor(sinkBusy);
    });
    QEventLoop loop;
    QTimer blocker;
    blocker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&blocker, &QTimer::timeout, [&] { busyFor(block); });
    // A coarse timer may end the run up to 5 % late, which would count extra ticks.
    QTimer::singleShot(length, Qt::PreciseTimer, &loop, [&] {
        run.lengthMs = clock.nsecsElapsed() / 1e6;
        link.stop();
        loop.quit();
    });
    clock.start();
    link.start(nullptr);
    if (blockEvery.count() > 0) blocker.start(blockEvery);
    loop.exec();
    return run;
}

double percentile(std::vector<double> v, int p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() * static_cast<std::size_t>(p) / 100];
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double periodMs = VSyncDisplayLink::periodFor(VSyncDisplayLink::screenFor(nullptr)) * 1000.0;
    std::printf("period %.3f ms\n", periodMs);

    const Run steady = runFor(std::chrono::seconds(10), std::chrono::milliseconds(4));
    const int expected = static_cast<int>(std::lround(10000.0 / periodMs));
    std::printf("4 ms sink: %d ticks in %.1f ms (target %d +- 1), p99 interval %.3f ms, max %.3f ms (limit %.3f), "
                "%d sharing a period\n",
                steady.ticks, steady.lengthMs, expected, percentile(steady.intervalsMs, 99), steady.maxInterval(),
                1.5 * periodMs, steady.sharedPeriods(periodMs));

    const Run slow = runFor(std::chrono::seconds(3), std::chrono::milliseconds(25));
    std::printf("25 ms sink: %d ticks in %.1f ms, shortest interval %.3f ms, median %.3f ms\n", slow.ticks,
                slow.lengthMs, slow.minInterval(), percentile(slow.intervalsMs, 50));

    const Run blocked =
        runFor(std::chrono::seconds(3), std::chrono::milliseconds(1), std::chrono::milliseconds(97),
               std::chrono::milliseconds(30));
    std::printf("loop blocked 30 ms every 97 ms: %d ticks in %.1f ms, shortest interval %.3f ms, "
                "%d sharing a period\n",
                blocked.ticks, blocked.lengthMs, blocked.minInterval(), blocked.sharedPeriods(periodMs));

    const bool ok = std::abs(steady.ticks - expected) <= 1 && steady.maxInterval() <= 1.5 * periodMs &&
                    slow.minInterval() >= 20.0 && blocked.sharedPeriods(periodMs) == 0;
    std::printf("%s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
