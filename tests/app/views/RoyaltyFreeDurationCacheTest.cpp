/*
 * Tests a cache that measures track lengths in the background through a probe handed to it, and
 * signals when lengths change. The probes here are fakes, so the files need no real sound, and the
 * tests look at how often each file was probed and which answers were kept. Probes run on other
 * threads while results are picked up on the main thread, so the tests wait for both sides.
 * Whatever a probe uses is held by shared pointers and can outlive the test's own objects.
 */
#include "app/views/RoyaltyFreeDurationCache.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/platform/async/RunDetached.h"
#include "tests/app/support/ViewTesting.h"

namespace fs = std::filesystem;
using corvinelle::testsupport::waitUntil;
namespace lib = corvinelle::views::RoyaltyFreeLibrary;
using corvinelle::views::RoyaltyFreeDurationCache;

namespace {

// Every track but the last has a (fake) file; the probe answers by file name and counts calls.
class DurationCacheTest : public testing::Test {
protected:
    DurationCacheTest() {
        fs::remove_all(root_);
        fs::create_directories(root_ / "RoyaltyFree");
        // Stops one short of the end, which leaves the last track without a file. Writing i + 1 <
        // size() avoids the unsigned wrap that size() - 1 would give for an empty table.
        for (std::size_t i = 0; i + 1 < lib::tracks().size(); ++i)
            std::ofstream(root_ / "RoyaltyFree" / lib::tracks()[i].fileName().toStdString()) << "x";
        lib::setAppFolderForTesting(QString::fromStdString(root_.string()));
    }
    // The override belongs to the process, not to the fixture, so it is cleared for whatever runs
    // next.
    ~DurationCacheTest() override { lib::setAppFolderForTesting({}); }

    // `calls` is touched only under the mutex. `answers` is filled before the cache exists and is
    // only read by probes after that.
    struct Counts {
        std::mutex mutex;
        std::map<std::string, int> calls;
        std::map<std::string, double> answers;  // missing: 100 s
    };
    // Captures the shared pointer and not the fixture, so a probe that is still running keeps its
    // counters alive. An infinite answer makes it throw, while zero, NaN and negative values are
    // returned as they are.
    RoyaltyFreeDurationCache::Probe countingProbe() {
        return [counts = counts_](const fs::path& file) {
            std::lock_guard lock(counts->mutex);
            const auto name = file.filename().string();
            ++counts->calls[name];
            const auto it = counts->answers.find(name);
            if (it == counts->answers.end()) return 100.0;
            if (std::isinf(it->second)) throw std::runtime_error("unreadable");
            return it->second;
        };
    }
    // operator[] adds a zero for a name not seen yet, so a track that was not probed gives 0.
    int calls(const lib::Track& t) {
        std::lock_guard lock(counts_->mutex);
        return counts_->calls[t.fileName().toStdString()];
    }

    // One folder per test: ctest runs the tests of a suite in parallel processes.
    const fs::path root_ = fs::path(CORVINELLE_TEST_TMP) / "royalty-free-durations" /
                           testing::UnitTest::GetInstance()->current_test_info()->name();
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

}  // namespace

TEST_F(DurationCacheTest, MeasuresEachTrackWithAFileOnceHoweverOftenAsked) {
    RoyaltyFreeDurationCache cache(countingProbe());
    QSignalSpy changed(&cache, &RoyaltyFreeDurationCache::durationsChanged);
    cache.ensureLoaded(lib::tracks());
    cache.ensureLoaded(lib::tracks());  // while the first measurements run
    ASSERT_TRUE(waitUntil([&] { return cache.durations().size() == 9; }));
    cache.ensureLoaded(lib::tracks());  // once known
    QCoreApplication::processEvents();
    // `t` refers into the table, so comparing addresses picks out the last track, which has no
    // file and must not be probed.
    for (const auto& t : lib::tracks()) EXPECT_EQ(calls(t), &t == &lib::tracks().back() ? 0 : 1) << t.id.toStdString();
    // One signal for each length kept; the repeated requests add none.
    EXPECT_EQ(changed.count(), 9);
    EXPECT_EQ(cache.duration(lib::tracks()[0].id), 100.0);
    EXPECT_FALSE(cache.duration(lib::tracks().back().id));  // no file, no length
}

TEST_F(DurationCacheTest, AZeroUnreadableOrEndlessLengthIsNotKeptAndIsMeasuredAgain) {
    const auto& t = lib::tracks();
    counts_->answers = {{t[0].fileName().toStdString(), 0.0},
                        {t[1].fileName().toStdString(), INFINITY},  // the probe throws
                        {t[2].fileName().toStdString(), NAN},
                        {t[3].fileName().toStdString(), -4.0}};
    RoyaltyFreeDurationCache cache(countingProbe());
    const std::vector<lib::Track> four(t.begin(), t.begin() + 4);
    // The fifth track has no entry in `answers`, so it gets 100 s and is the one length to be
    // kept.
    const std::vector<lib::Track> withGood(t.begin(), t.begin() + 5);
    cache.ensureLoaded(withGood);
    ASSERT_TRUE(waitUntil([&] { return cache.durations().size() == 1 && calls(t[3]) == 1; }));
    // Let the failed answers land too before asking again.
    ASSERT_TRUE(waitUntil([&] { return calls(t[0]) == 1 && calls(t[1]) == 1 && calls(t[2]) == 1; }));
    // A call is counted when its probe starts, before the answer is back. Asking again too early
    // could find the track still being measured and skip it, so the failures get 100 ms to arrive.
    waitUntil([] { return false; }, 100);
    cache.ensureLoaded(four);
    ASSERT_TRUE(waitUntil([&] { return calls(t[0]) == 2 && calls(t[1]) == 2 && calls(t[2]) == 2 && calls(t[3]) == 2; }));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(cache.durations().size(), 1U);
    EXPECT_TRUE(cache.duration(t[4].id));
}

TEST_F(DurationCacheTest, ACacheDestroyedWhileProbingDropsTheAnswer) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::atomic<int>>(0);
    auto blocking = [release, entered](const fs::path&) {
        // Tells the test that the probe is really running, so the cache is destroyed in the middle
        // of it.
        ++*entered;
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 42.0;
    };
    auto cache = std::make_unique<RoyaltyFreeDurationCache>(blocking);
    cache->ensureLoaded({lib::tracks()[0]});
    ASSERT_TRUE(waitUntil([&] { return entered->load() == 1; }));
    // The probe is released only after this returns, so a destructor that waited for it would hang
    // here.
    cache.reset();
    release->store(true);
    // The chain resumes on the main thread after the probe and must not touch the cache.
    ASSERT_TRUE(corvinelle::async::jobPool().waitForDone(10000));
    // Gives the main thread time to run what the finished probe left behind, with the cache
    // already gone.
    waitUntil([] { return false; }, 100);
}
