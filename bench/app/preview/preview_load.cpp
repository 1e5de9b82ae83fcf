// Loading a long show into the live preview: 100 and then 1,000 clips (hard links to 24
// generated 4000 x 3000 JPEGs) in a 960 x 540 view, each clip visited until its picture shows,
// then 60 s played at 60 frames a second. Each size runs in a process of its own, so that its
// peak resident memory (VmHWM) is its own.
// Targets: peak RSS <= 1.5 GB at 1,000 clips and <= 1.2x the peak at 100 clips (memory does not
// grow with the show); no main-thread stall over 16 ms, measured as the lateness of a 1 ms
// precise timer over the whole run, against the same timer on the idle event loop afterwards
// for as long: on a shared virtual machine the host alone stalls an idle process now and then.
//
//   bench_preview_load            both sizes, then the verdicts
//   bench_preview_load --clips N --dir D [--play SECS]   one size (what the first form runs)
//   STALLS=1 before either: each stall over the limit is named on stderr, with what the main
//   thread did in it (its CPU time, its wait for a core) and the time the host took from the
//   machine's virtual CPUs meanwhile, and when it ended on the monotonic clock. Some hosts
//   report no steal and count the time a virtual CPU was stopped as the thread's own CPU time;
//   a profile taken on the same clock (perf record -k 1 -F 1000) then shows whether the main
//   thread really ran in the stall: about one sample per millisecond if it did, none or one
//   if it did not.
#include "app/motion/TimelineMath.h"
#include "app/platform/desktop/ProcessMemory.h"
#include "app/platform/desktop/ThreadScheduling.h"
#include "app/preview/LayerPreviewView.h"
#include "bench/support/PeakRss.h"
#include "bench/support/TimerLateness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace corvinelle;

constexpr int kPhotos = 24;
constexpr double kClipSecs = 4.0, kTransitionSecs = 1.0;
constexpr int kPlaySecs = 60;
constexpr double kStallLimitMs = 16.0;
constexpr double kPeakLimitMiB = 1536.0;
constexpr double kGrowthLimit = 1.2;

// Times every event the main thread handles, to name the longest when a stall shows.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        // Events sent on a loader's thread are not the main thread's time.
        if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const double cpu0 = threadCpuMs();
        const int type = event->type();
        // Named before: handling the event may delete its receiver.
        const char* receiverClass = receiver ? receiver->metaObject()->className() : "?";
        const bool handled = QApplication::notify(receiver, event);
        const double ms = t.nsecsElapsed() / 1e6;
        if (ms > longestMs) {
            longestMs = ms;
            longestType = type;
            longestReceiver = receiverClass;
        }
        // On a busy machine the wall time includes waiting for a core; the thread's own CPU
        // time is what the preview spent.
        longestCpuMs = std::max(longestCpuMs, threadCpuMs() - cpu0);
        if (ms >= 1.0) sinceTick.push_back({ms, type, receiverClass});
        return handled;
    }
    static double threadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    // Events of 1 ms or more since the precise timer last ticked, to say what a stall was made of.
    struct Handled {
        double ms;
        int type;
        std::string receiver;
    };
    std::vector<Handled> sinceTick;
    double longestCpuMs = 0.0;
    double longestMs = 0.0;
    int longestType = 0;
    std::string longestReceiver;
};

// Where a stalled interval went, from the kernel's counters: the main thread's CPU time, its
// time runnable but waiting for a core, and the steal (time the host ran something else on the
// machine's virtual CPUs; summed over all of them, counted in 10 ms steps). What is left of a
// stall was spent asleep: waiting for a lock or for other threads.
struct ThreadClock {
    double cpuMs = 0, queuedMs = 0, stealMs = 0;
    static ThreadClock now() {
        ThreadClock c;
        c.cpuMs = TimedApplication::threadCpuMs();
        if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long run = 0, wait = 0;
            if (std::fscanf(f, "%llu %llu", &run, &wait) == 2) c.queuedMs = wait / 1e6;
            std::fclose(f);
        }
        if (std::FILE* f = std::fopen("/proc/stat", "r")) {
            unsigned long long v[8] = {};
            if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                            &v[5], &v[6], &v[7]) == 8)
                c.stealMs = v[7] * 1000.0 / sysconf(_SC_CLK_TCK);
            std::fclose(f);
        }
        return c;
    }
};

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <class Done>
void runUntil(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int runScenario(int clips, const fs::path& dir, int playSecs, TimedApplication& app) {
    preview::LayerPreviewView view;
    view.resize(960, 540);
    view.show();
    // A 1 ms precise timer: how much longer than 1 ms each interval took.
    // STALLS=1 in the environment names each stall over the limit: its phase and what the main
    // thread handled meanwhile (what ran outside events, such as the visits' own renders, is the rest).
    const char* phase = "idle";
    const bool namesStalls = std::getenv("STALLS") != nullptr;
    ThreadClock lastTick;
    benchsupport::TimerLateness meter(1, [&](double late) {
        const ThreadClock tick = namesStalls ? ThreadClock::now() : ThreadClock{};
        if (namesStalls && late > kStallLimitMs) {
            timespec ends{};
            clock_gettime(CLOCK_MONOTONIC, &ends);
            std::fprintf(stderr, "stall %.1f ms while %s, ending at %.3f s (cpu %.1f, queued %.1f, steal %.0f ms):",
                         late, phase, ends.tv_sec + ends.tv_nsec / 1e9, tick.cpuMs - lastTick.cpuMs,
                         tick.queuedMs - lastTick.queuedMs, tick.stealMs - lastTick.stealMs);
            for (const auto& e : app.sinceTick) std::fprintf(stderr, " %.1f ms %d/%s;", e.ms, e.type, e.receiver.c_str());
            std::fprintf(stderr, "\n");
        }
        app.sinceTick.clear();
        lastTick = tick;
    });
    // The first show's paint is the view's own work, not the run's.
    runFor(500);

    bridge::TimelineDTO timeline;
    for (int i = 0; i < clips; ++i) {
        bridge::ClipDTO clip;
        clip.id = "c" + std::to_string(i);
        char name[32];
        std::snprintf(name, sizeof name, "clip_%04d.jpg", i);
        clip.asset_path = (dir / name).string();
        clip.duration_secs = kClipSecs;
        clip.transition = "crossfade_depth";
        clip.transition_secs = i == 0 ? 0.0 : kTransitionSecs;
        timeline.clips.push_back(clip);
    }
    const auto ranges = motion::TimelineMath::ranges(timeline);
    QElapsedTimer wall;
    wall.start();
    meter.start();
    phase = "loading";
    view.setRanges(ranges);
    runUntil([&] { return view.loader().idle(); });

    phase = "visiting";
    // Each clip, paused in its middle, until its picture is on screen.
    const auto& front = *view.state().frontLayer;
    for (const auto& range : ranges) {
        view.render((range.start + range.end) / 2.0);
        // A plate is drawn by the view's renderer as it shows it.
        runUntil([&] { return front.deferredContents ? front.deferredContents->isMade() : !front.contents.isNull(); });
    }
    const double visitSecs = wall.elapsed() / 1000.0;

    // Then a minute of playback from the start, as the clock drives it.
    phase = "playing";
    view.setPlaying(true);
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { view.render(clock.nsecsElapsed() / 1e9); });
    tick.start(16);
    runFor(playSecs * 1000);
    tick.stop();
    // The figures below sort a tick per millisecond of the run: that is the bench's time, not a stall.
    meter.stop();
    const auto overLimit = [](const std::vector<double>& lateMs) {
        return static_cast<long long>(std::ranges::count_if(lateMs, [](double late) { return late > kStallLimitMs; }));
    };
    const long long stalls = overLimit(meter.lateMs());
    const double worst = meter.worstMs(), p99 = meter.p99Ms();
    const double loadedSecs = wall.elapsed() / 1000.0;

    // The baseline: the same timer for as long again, the view paused and its loads done.
    view.setPlaying(false);
    runUntil([&] { return view.loader().idle(); });
    phase = "idle";
    meter.start();
    runFor(int(loadedSecs * 1000));
    std::printf("clips=%d peakMiB=%.0f visitSecs=%.1f loadedSecs=%.1f worstMs=%.2f p99Ms=%.2f stalls=%lld "
                "idleWorstMs=%.2f idleStalls=%lld storeMiB=%.0f longestEventMs=%.1f longestEvent=%d/%s "
                "longestEventCpuMs=%.1f\n",
                clips, benchsupport::statusMiB("VmHWM"), visitSecs, loadedSecs, worst, p99, stalls, meter.worstMs(),
                overLimit(meter.lateMs()), view.imageStore().budgetedBytes() / 1048576.0, app.longestMs,
                app.longestType, app.longestReceiver.c_str(), app.longestCpuMs);
    return 0;
}

// A photo-like picture: a gradient under many soft shapes, so the JPEG has detail to decode.
void writePhoto(const fs::path& path, int k) {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor::fromHsv((k * 37) % 360, 180, 230));
    g.setColorAt(1, QColor::fromHsv((k * 37 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), g);
    QRandomGenerator random(k + 1);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3000; ++i) {
        p.setBrush(QColor::fromHsv(random.bounded(360), random.bounded(256), random.bounded(256), 90));
        p.drawEllipse(QPointF(random.bounded(4000), random.bounded(3000)), 10 + random.bounded(120),
                      10 + random.bounded(120));
    }
    p.end();
    image.save(QString::fromStdString(path.string()), "JPEG", 88);
}

struct Figures {
    double peakMiB = 0, loadedSecs = 0, worstMs = 0, stalls = 0, idleWorstMs = 0, idleStalls = 0;
};

Figures parse(const QString& line) {
    Figures f;
    for (const auto& part : line.split(' ')) {
        const auto kv = part.split('=');
        if (kv.size() != 2) continue;
        if (kv[0] == "peakMiB") f.peakMiB = kv[1].toDouble();
        if (kv[0] == "idleWorstMs") f.idleWorstMs = kv[1].toDouble();
        if (kv[0] == "worstMs") f.worstMs = kv[1].toDouble();
        if (kv[0] == "stalls") f.stalls = kv[1].toDouble();
        if (kv[0] == "loadedSecs") f.loadedSecs = kv[1].toDouble();
        if (kv[0] == "idleStalls") f.idleStalls = kv[1].toDouble();
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // The heaps and the main thread's scheduling as the application keeps them.
    platform::desktop::ProcessMemory::limitHeaps();
    platform::desktop::ThreadScheduling::requestPromptWakeups();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    // One size: --clips N --dir D [--play SECS].
    if (argc >= 5 && std::strcmp(argv[1], "--clips") == 0 && std::strcmp(argv[3], "--dir") == 0) {
        // Each visit waits for its picture: a clip that cannot load would hold the run for good.
        const int clips = std::atoi(argv[2]);
        for (int i = 0; i < clips; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "clip_%04d.jpg", i);
            if (!fs::is_regular_file(fs::path(argv[4]) / name)) {
                std::fprintf(stderr, "%s: no %s in %s (the first form makes the pictures)\n", argv[0], name, argv[4]);
                return 2;
            }
        }
        return runScenario(clips, argv[4], argc >= 7 ? std::atoi(argv[6]) : kPlaySecs, app);
    }

    const fs::path root = fs::temp_directory_path() / ("corvinelle-preview-load-" + std::to_string(::getpid()));
    fs::create_directories(root / "photos");
    for (int k = 0; k < kPhotos; ++k) writePhoto(root / "photos" / ("photo" + std::to_string(k) + ".jpg"), k);
    Figures figures[2];
    const int sizes[2] = {100, 1000};
    for (int s = 0; s < 2; ++s) {
        const fs::path dir = root / std::to_string(sizes[s]);
        fs::create_directories(dir);
        for (int i = 0; i < sizes[s]; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "clip_%04d.jpg", i);
            fs::create_hard_link(root / "photos" / ("photo" + std::to_string(i % kPhotos) + ".jpg"), dir / name);
        }
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QString::fromLocal8Bit(argv[0]), {"--clips", QString::number(sizes[s]), "--dir",
                                                   QString::fromStdString(dir.string())});
        run.waitForFinished(-1);
        const QString out = QString::fromLocal8Bit(run.readAllStandardOutput()).trimmed();
        std::printf("%s\n", qPrintable(out));
        figures[s] = parse(out);
    }
    std::error_code ec;
    fs::remove_all(root, ec);

    const double growth = figures[0].peakMiB > 0 ? figures[1].peakMiB / figures[0].peakMiB : 0.0;
    std::printf("peak RSS at 1,000 clips = %.0f MiB (<= %.0f MiB)\n", figures[1].peakMiB, kPeakLimitMiB);
    std::printf("peak RSS 1,000 / 100 clips = %.2fx (<= %.1fx)\n", growth, kGrowthLimit);
    for (int s = 0; s < 2; ++s)
        std::printf("worst main-thread stall at %d clips = %.1f ms (<= %.0f ms), %.0f ticks over it in %.0f s; "
                    "idle as long: %.1f ms, %.0f ticks over it\n",
                    sizes[s], figures[s].worstMs, kStallLimitMs, figures[s].stalls, figures[s].loadedSecs,
                    figures[s].idleWorstMs, figures[s].idleStalls);
    return 0;
}
