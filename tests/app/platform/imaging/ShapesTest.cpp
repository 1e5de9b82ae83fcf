#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/Shapes.h"

#include "Pixels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvinelle::imaging {
namespace {

using testing::Bgra;
using testing::pixelAt;

double area(const Mask& mask) { return cv::sum(mask.mat())[0]; }

TEST(RoundedRect, CoverageAddsUpToTheRoundedArea) {
    const struct {
        RectD rect;
        double radius, radiusUsed;
    } cases[] = {
        {{10.3, 20.6, 200.5, 100.25}, 20, 20},
        {{0, 0, 40, 20}, 1000, 10},  // held at half the short side: a stadium
        {{-3.5, 2.25, 31, 17}, -4, 0},
        {{0, 0, 30, 30}, NAN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rect.x);
        const Mask mask = roundedRectCoverage(c.rect, c.radius);
        EXPECT_EQ(mask.grid(), pixelCover(c.rect));
        EXPECT_EQ(mask.extent(), c.rect);
        const double want = c.rect.width * c.rect.height - (4 - std::numbers::pi) * c.radiusUsed * c.radiusUsed;
        EXPECT_NEAR(area(mask), want, want * 0.001);
    }
    EXPECT_TRUE(roundedRectCoverage({0, 0, 0, 5}, 1).isEmpty());
    EXPECT_TRUE(roundedRectCoverage({NAN, 0, 5, 5}, 1).isEmpty());
}

TEST(RoundedRect, FillsWithThePremultipliedColourAndClearsTheCorners) {
    const Image image = roundedRect({1.0, 0.5, 0.0, 0.5}, {0, 0, 40, 30}, 8);
    EXPECT_EQ(pixelAt(image, 20, 15), (Bgra{0, 64, 128, 128}));
    EXPECT_EQ(pixelAt(image, 0, 0), (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(image, 39, 29), (Bgra{0, 0, 0, 0}));
    // Straight edges are whole pixels, so the edge pixel away from the corners is full.
    EXPECT_EQ(pixelAt(image, 0, 15), (Bgra{0, 64, 128, 128}));
}

TEST(RoundedRect, RowSpansBoundFullAndCoveredPixels) {
    const RoundedRectShape shapes[] = {
        RoundedRectShape({0.3, 0.7, 50.2, 30.9}, 7.5),
        RoundedRectShape({2, 2, 20, 10}, 0.3),
        RoundedRectShape({0, 0, 9, 9}, 100),
    };
    // Points right at a span's ends are left to rounding.
    auto inside = [](const RoundedRectShape::Span& span, double x) {
        return span && x > span->first + 1e-6 && x < span->second - 1e-6;
    };
    auto outside = [](const RoundedRectShape::Span& span, double x) {
        return !span || x < span->first - 1e-3 || x > span->second + 1e-3;
    };
    for (const auto& shape : shapes) {
        for (double y = -1.5; y < 33; y += 0.5) {
            const auto full = shape.fullSpanAt(y);
            const auto covered = shape.coveredSpanAt(y);
            for (double x = -1.75; x < 53; x += 0.25) {
                const double c = shape.coverageAt(x, y);
                SCOPED_TRACE(::testing::Message() << x << ", " << y);
                if (inside(full, x)) {
                    EXPECT_GT(c, 1.0 - 1e-6);
                }
                if (outside(full, x)) {
                    EXPECT_LT(c, 1.0 - 5e-4);
                }
                if (inside(covered, x)) {
                    EXPECT_GT(c, 0.0);
                }
                if (outside(covered, x)) {
                    EXPECT_EQ(c, 0.0);
                }
            }
        }
    }
}

TEST(KernelRunner, VisitsEveryPixelCentreOnceAndRethrowsFailures) {
    const PixelRect grid{-3, 5, 70, 53};
    std::atomic<int> calls = 0;
    const Mask mask = KernelRunner::mask(grid, {}, [&](PointD p) {
        ++calls;
        return p.x + 1000 * p.y;
    });
    EXPECT_EQ(calls, 70 * 53);
    EXPECT_EQ(mask.mat().at<float>(52, 0), float(-2.5 + 1000 * 5.5));  // bottom left
    EXPECT_EQ(mask.mat().at<float>(0, 69), float(66.5 + 1000 * 57.5));

    EXPECT_THROW(KernelRunner::forRows(100,
                                       [](int r0, int) {
                                           if (r0 >= 48) throw std::runtime_error("block failed");
                                       }),
                 std::runtime_error);

    std::vector<std::atomic<int>> visits(37);
    KernelRunner::forEach(37, [&](int i) { ++visits[std::size_t(i)]; });
    EXPECT_TRUE(std::all_of(visits.begin(), visits.end(), [](const auto& v) { return v == 1; }));
    EXPECT_THROW(KernelRunner::forEach(5,
                                       [](int i) {
                                           if (i == 3) throw std::runtime_error("piece failed");
                                       }),
                 std::runtime_error);
}

// Blocks that ran off the calling thread, for forRows over 256 rows and an OpenCV loop of as
// many stripes.
int blocksElsewhere() {
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere = 0, rows = 0, stripes = 0;
    KernelRunner::forRows(256, [&](int r0, int r1) {
        rows += r1 - r0;
        if (std::this_thread::get_id() != caller) ++elsewhere;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // long enough for the pool to join in
    });
    cv::parallel_for_(cv::Range(0, 16), [&](const cv::Range& range) {
        stripes += range.size();
        if (std::this_thread::get_id() != caller) ++elsewhere;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(rows, 256);
    EXPECT_EQ(stripes, 16);
    return elsewhere;
}

pid_t threadId() { return pid_t(::syscall(SYS_gettid)); }

TEST(KernelRunner, OnThisThreadOnlyKeepsEveryBlockOnTheCallerUntilItEnds) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: every block runs on the caller anyway";
    {
        const KernelRunner::OnThisThreadOnly serial;
        {
            const KernelRunner::OnThisThreadOnly nested;
        }
        EXPECT_EQ(blocksElsewhere(), 0);  // the inner scope's end left the outer one in force
    }
    EXPECT_GT(blocksElsewhere(), 0);
}

// Work that others wait for spreads over the pool while they wait, and only then.
TEST(KernelRunner, OnPoolWhileAwaitedSpreadsOnlyWhileSomeoneWaits) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: every block runs on the caller anyway";
    const KernelRunner::OnThisThreadOnly serial;
    std::atomic<int> waiters = 0;
    {
        const KernelRunner::OnPoolWhileAwaited awaited(waiters);
        EXPECT_EQ(blocksElsewhere(), 0);
        waiters = 1;
        EXPECT_GT(blocksElsewhere(), 0);
        waiters = 0;
        EXPECT_EQ(blocksElsewhere(), 0);
        waiters = 2;
    }
    EXPECT_EQ(blocksElsewhere(), 0);  // its end left the thread's own rule in force
}

// A lowered job's blocks, those they split off and its OpenCV loops all run at the job's
// priority, spread over more than its own thread: TBB's workers keep the frames' priority.
TEST(KernelRunner, OnLoweredWorkersKeepsEveryBlockAtTheCallersPriority) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: every block runs on the caller anyway";
    KernelRunner::startWorkers();  // TBB's workers at this thread's priority, as the application starts them
    std::mutex mutex;
    std::set<pid_t> threads;
    std::vector<int> nices;
    std::atomic<int> rows = 0, nestedRows = 0, stripes = 0;
    const auto note = [&] {
        const pid_t self = threadId();
        const int nice = ::getpriority(PRIO_PROCESS, id_t(self));
        std::lock_guard lock(mutex);
        threads.insert(self);
        nices.push_back(nice);
    };
    bool threw = false;
    std::thread job([&] {
        ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(threadId()), 10), 0);
        const KernelRunner::OnLoweredWorkers lowered;
        KernelRunner::forRows(256, [&](int r0, int r1) {
            rows += r1 - r0;
            note();
            KernelRunner::forRows(64, [&](int n0, int n1) {
                nestedRows += n1 - n0;
                note();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        cv::parallel_for_(cv::Range(0, 16), [&](const cv::Range& range) {
            stripes += range.size();
            note();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        try {
            KernelRunner::forRows(256, [](int r0, int) {
                if (r0 == 128) throw std::runtime_error("block failed");
            });
        } catch (const std::runtime_error&) {
            threw = true;
        }
    });
    job.join();
    EXPECT_EQ(rows, 256);
    EXPECT_EQ(nestedRows, 16 * 64);
    EXPECT_EQ(stripes, 16);
    EXPECT_TRUE(threw);
    EXPECT_GE(threads.size(), 2u);
    EXPECT_TRUE(std::all_of(nices.begin(), nices.end(), [](int n) { return n == 10; }));
}

// A long kernel on another thread (a picture blurring on a loader's) must not keep this
// thread's kernels to one core.
TEST(KernelRunner, KernelsOnTwoThreadsRunInParallelSideBySide) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: every block runs on the caller anyway";
    std::atomic<bool> holding = false, release = false;
    std::thread other([&] {
        const std::thread::id self = std::this_thread::get_id();
        // The workers may take every block before this thread takes one: the kernel then runs
        // again until this thread holds one of its blocks.
        for (int tries = 0; tries < 1000 && !holding; ++tries)
            KernelRunner::forRows(32, [&](int, int) {
                // Only the block on the other thread itself waits: no worker is kept busy.
                if (std::this_thread::get_id() != self) return;
                holding = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holding && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(holding);
    EXPECT_GT(blocksElsewhere(), 0);
    release = true;
    other.join();
}

}  // namespace
}  // namespace corvinelle::imaging
