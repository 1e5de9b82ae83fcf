// The real display link on the offscreen platform (60 Hz) for 10 s, with a preview sink busy
// 4 ms per tick: 600 ± 1 ticks and no interval over 1.5 periods; the 99th percentile interval is
// reported. Then a sink busy 25 ms per tick, longer than a period: ticks skip deadlines (one
// every 25 ms or so), never two in a row closer than 20 ms. Fails when any of these misses.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/playback/VSyncDisplayLink.h"

using namespace corvinelle::playback;

namespace {

struct Run {
    int ticks = 0;
    std::vector<double> intervalsMs;
};

void busyFor(std::chrono::microseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
    }
}

Run runFor(std::chrono::milliseconds length, std::chrono::microseconds sinkBusy) {
    Run run;
    QElapsedTimer clock;
    qint64 lastNs = -1;
    VSyncDisplayLink link([&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastNs >= 0) run.intervalsMs.push_back((now - lastNs) / 1e6);
        lastNs = now;
        ++run.ticks;
        busyFor(sinkBusy);
    });
    QEventLoop loop;
    // A coarse timer may end the run up to 5 % late, which would count extra ticks.
    QTimer::singleShot(length, Qt::PreciseTimer, &loop, [&] {
        link.stop();
        loop.quit();
    });
    clock.start();
    link.start(nullptr);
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
    const double maxSteady = steady.intervalsMs.empty() ? 0 : *std::ranges::max_element(steady.intervalsMs);
    const int expected = static_cast<int>(std::lround(10000.0 / periodMs));
    std::printf("4 ms sink: %d ticks in 10 s (target %d +- 1), p99 interval %.3f ms, max %.3f ms (limit %.3f)\n",
                steady.ticks, expected, percentile(steady.intervalsMs, 99), maxSteady, 1.5 * periodMs);

    const Run slow = runFor(std::chrono::seconds(3), std::chrono::milliseconds(25));
    const double minSlow = slow.intervalsMs.empty() ? 0 : *std::ranges::min_element(slow.intervalsMs);
    std::printf("25 ms sink: %d ticks in 3 s, shortest interval %.3f ms, median %.3f ms\n", slow.ticks, minSlow,
                percentile(slow.intervalsMs, 50));

    const bool ok = std::abs(steady.ticks - expected) <= 1 && maxSteady <= 1.5 * periodMs && minSlow >= 20.0;
    std::printf("%s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
