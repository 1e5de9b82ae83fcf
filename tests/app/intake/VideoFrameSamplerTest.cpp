/*
 * Runs the shared frame sampler over generated clips whose frames carry their own number as a bar
 * code, so that a picture tells which frame it is. Exact requests use the time as given; cached
 * ones round it to 24 ticks a second and are kept by path and tick. Running totals of the reader
 * show whether a call decoded, converted or merely hit the cache. Sampler and totals belong to the
 * whole process, so the fixture clears the sampler around each of its tests, and work is measured
 * as the difference of two readings.
 */
#include "app/intake/VideoFrameSampler.h"

#include "app/platform/media/VideoFrameReader.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace corvinelle::intake {
namespace {

namespace fs = std::filesystem;
using platform::media::VideoFrameReader;
using testsupport::BarCodeClipSpec;
using testsupport::readBarCode;

// 3 s at 30 fps make 90 frames, numbered from 0.
constexpr int kLastFrame = 89;  // of the 3 s, 30 fps clips

// The frame on screen at a time of the 30 fps clips.
int frameShownAt(double secs) {
    // The small addend keeps a time like k / 30.0 from falling into the frame before when the
    // product lands a hair under k. For example 1.02 s gives 30.6 and so frame 30, while 3.0 s
    // gives 90 and is held to 89.
    return std::min(kLastFrame, static_cast<int>(std::floor(secs * 30.0 + 1e-4)));
}

// Both totals run on for the life of the process, so a test takes a reading first and subtracts
// it.
std::int64_t conversions() { return VideoFrameReader::totalStats().framesConverted; }
std::int64_t decodes() { return VideoFrameReader::totalStats().framesDecoded; }

// A missing frame and an unreadable bar code both come out empty, so one comparison with a frame
// number fails on either.
std::optional<int> code(const std::optional<QImage>& frame) {
    if (!frame) return std::nullopt;
    return readBarCode(*frame);
}

class VideoFrameSamplerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Per process: ctest runs every test of this suite in its own process, in parallel.
        dir_ = fs::path(CORVINELLE_TEST_TMP) / ("intake_sampler-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        testsupport::writeBarCodeClip(clip(), {});  // 64x48, 3 s at 30 fps
        testsupport::writeBarCodeClip(otherClip(), {});
        BarCodeClipSpec wide;
        wide.width = 320;
        wide.height = 180;
        testsupport::writeBarCodeClip(wideClip(), wide);
        BarCodeClipSpec turned;  // stored a quarter turn clockwise, shown upright
        turned.stored = testsupport::StoredTurn::TurnedClockwise;
        turned.displayRotationDegrees = -90;
        testsupport::writeBarCodeClip(turnedClip(), turned);
    }

    static void TearDownTestSuite() {
        // The sampler holds open readers on these clips; clearing it closes them before the folder
        // is removed.
        VideoFrameSampler::shared().clear();
        std::error_code ec;
        // The overload with an error code does not throw, so a failed cleanup cannot upset the end
        // of the suite.
        fs::remove_all(dir_, ec);
    }

    // The sampler is one shared object, so frames, sizes and lengths learnt by one test would
    // otherwise turn up as hits in the next when they share a process.
    void SetUp() override { sampler().clear(); }
    void TearDown() override { sampler().clear(); }

    static VideoFrameSampler& sampler() { return VideoFrameSampler::shared(); }
    static fs::path clip() { return dir_ / "clip.mp4"; }
    static fs::path otherClip() { return dir_ / "other.mp4"; }
    static fs::path wideClip() { return dir_ / "wide.mp4"; }
    static fs::path turnedClip() { return dir_ / "turned.mp4"; }
    static fs::path scratch(const std::string& name) {
        const fs::path d = dir_ / name;
        fs::remove_all(d);
        fs::create_directories(d);
        return d;
    }

    // Set once by SetUpTestSuite; the path helpers above build on it and are meaningful only after
    // that.
    static inline fs::path dir_;
};

TEST(VideoFrameSamplerTime, ClampsToTheClipAndSnapsToTheTickGrid) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // A time is first held between 0 and 20 ms before the end, then multiplied by 24 and rounded:
    // 10 s of a 3 s clip becomes 2.98 s, and 71.52 becomes tick 72. An infinite time needs a known
    // length to have an answer. A time too large for a tick of at most 2^53 here keeps its clamped
    // value but gets no tick.
    const struct {
        double time, length;
        std::optional<double> clamped;
        std::optional<std::int64_t> tick;
    } cases[] = {
        {1.0, 3, 1.0, 24},
        {1.02, 3, 1.02, 24},
        {1.0625, 3, 1.0625, 26},  // 25.5 ticks: halves away from zero
        {-1, 3, 0.0, 0},
        {10, 3, 2.98, 72},
        {nan, 3, 0.0, 0},
        {5, 0, 5.0, 120},  // length unknown: not clamped at the end
        {0.05, 0.02, 0.05, 1},  // too short to keep 20 ms from the end
        {-inf, 3, 0.0, 0},
        {inf, 3, 2.98, 72},
        {inf, 0.01, 0.0, 0},
        {inf, 0, std::nullopt, std::nullopt},
        {0x1p53 / 24, 0, 0x1p53 / 24, std::int64_t{1} << 53},
        {0x1p54 / 24, 0, 0x1p54 / 24, std::nullopt},
        {1e300, 0, 1e300, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " s of " << c.length << " s");
        const auto clamped = VideoFrameSampler::clampedTime(c.time, c.length);
        ASSERT_EQ(clamped.has_value(), c.clamped.has_value());
        // Both sides are empty here, as the assertion above has just compared them, so there is no
        // time to turn into a tick.
        if (!clamped) continue;
        EXPECT_DOUBLE_EQ(*clamped, *c.clamped);
        EXPECT_EQ(VideoFrameSampler::tickAt(*clamped), c.tick);
    }
}

TEST_F(VideoFrameSamplerTest, ExactFramesComeFromOneForwardCursor) {
    // 0.999 s tells exact from cached: 0.999 * 30 = 29.97 shows frame 29, whereas rounding to tick
    // 24 would mean 1.0 s and frame 30.
    for (double t : {0.0, 1.0 / 30, 0.999, 1.5, 2.97, 2.99}) {
        SCOPED_TRACE(t);
        const auto frame = sampler().cgImageExact(clip(), t);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->size(), QSize(64, 48));
        EXPECT_EQ(readBarCode(*frame), frameShownAt(t));
    }

    // Starts the count without a reader left from the requests above.
    sampler().clear();
    const auto before = decodes();
    for (int k = 0; k <= kLastFrame; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(code(sampler().cgImageExact(clip(), k / 30.0)), k);
    }
    // The 90 frames may cost at most ten extra decodes. Decoding from the beginning for each
    // request would take 1 + 2 + ... + 90 = 4095.
    EXPECT_LE(decodes() - before, 100);
    // After frame 89 both of these requests lie behind the previous one, so the sampler has to go
    // back, which a forward cursor alone cannot do.
    EXPECT_EQ(code(sampler().cgImageExact(clip(), 2.5)), 75);
    EXPECT_EQ(code(sampler().cgImageExact(clip(), 0.5)), 15);  // back
}

TEST_F(VideoFrameSamplerTest, CachedFramesSnapToTicksAndKeepTheLast48) {
    auto before = conversions();
    const auto first = sampler().cgImage(clip(), 1.00);
    const auto second = sampler().cgImage(clip(), 1.02);  // the same tick, 24
    ASSERT_TRUE(first && second);
    // Equal cache keys mean that both images share the same pixel data, so the second call
    // returned the kept frame and not an equal copy made anew.
    EXPECT_EQ(first->cacheKey(), second->cacheKey());
    EXPECT_EQ(conversions() - before, 1);
    EXPECT_EQ(readBarCode(*first), 30);

    sampler().clear();
    // 49 different ticks are one more than the cache holds, so storing tick 49 pushes out tick 1.
    for (int tick = 1; tick <= 49; ++tick) {
        SCOPED_TRACE(tick);
        ASSERT_EQ(code(sampler().cgImage(clip(), tick / 24.0)), frameShownAt(tick / 24.0));
    }
    // The count is read again after the filling, so that the 48 lookups below must add nothing to
    // it.
    before = conversions();
    for (int tick = 2; tick <= 49; ++tick) ASSERT_TRUE(sampler().cgImage(clip(), tick / 24.0));
    EXPECT_EQ(conversions(), before);  // all hits
    // Tick 1 is 0.0417 s, which is 1.25 frames and so shows frame 1. This call comes last, since
    // storing it again pushes another tick out.
    EXPECT_EQ(code(sampler().cgImage(clip(), 1 / 24.0)), 1);
    EXPECT_EQ(conversions(), before + 1);  // the first one in was the first one out

    // 10 s is clamped to 2.98 s and rounded to tick 72, which is 3.0 s, the very end of the clip.
    // That must still give the last frame.
    EXPECT_EQ(code(sampler().cgImage(clip(), 10.0)), kLastFrame);
}

TEST_F(VideoFrameSamplerTest, CachedImageOnlyLooksUpAndBytesBoundTheFrames) {
    // Nothing known about the path: a lookup neither probes nor decodes.
    const auto before = decodes();
    EXPECT_FALSE(sampler().cachedImage(clip(), 1.0));
    EXPECT_EQ(decodes(), before);
    const auto made = sampler().cgImage(clip(), 1.0);
    ASSERT_TRUE(made);
    const auto hit = sampler().cachedImage(clip(), 1.01);  // the same tick
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->cacheKey(), made->cacheKey());
    EXPECT_FALSE(sampler().cachedImage(clip(), 2.0));

    // A bound of two frames' bytes keeps the two newest, whatever the count allows.
    const std::int64_t frameBytes = made->sizeInBytes();
    sampler().setFrameByteBound(2 * frameBytes);
    // Five ticks are stored under a bound with room for two, so only 33 and 34 remain. The earlier
    // frame of tick 24 has to go as well, or the byte total below would be too high.
    for (int tick = 30; tick < 35; ++tick) ASSERT_TRUE(sampler().cgImage(clip(), tick / 24.0));
    EXPECT_EQ(sampler().cachedFrameBytes(), 2 * frameBytes);
    EXPECT_TRUE(sampler().cachedImage(clip(), 34 / 24.0));
    EXPECT_TRUE(sampler().cachedImage(clip(), 33 / 24.0));
    EXPECT_FALSE(sampler().cachedImage(clip(), 32 / 24.0));
    // The sampler outlives this test, so the normal bound is put back for those that follow.
    sampler().setFrameByteBound(VideoFrameSampler::maxCachedFrameBytes);
}

TEST_F(VideoFrameSamplerTest, TimesOutsideTheClipAnswerItsEnds) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // NaN counts as the start. 3.0 s is where the clip ends, one frame length after frame 89
    // begins, so it is already outside.
    const struct { double secs; int frame; } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0}, {-inf, 0}, {-5.0, 0},
        {inf, kLastFrame}, {1e300, kLastFrame}, {3.0, kLastFrame}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        EXPECT_EQ(code(sampler().cgImage(clip(), c.secs)), c.frame);
        EXPECT_EQ(code(sampler().cgImageExact(clip(), c.secs)), c.frame);
    }
}

TEST_F(VideoFrameSamplerTest, SizeAndLengthAreLearntOnceAndRemembered) {
    auto before = conversions();
    EXPECT_EQ(sampler().imageSize(clip()), QSize(64, 48));
    // The size is learnt by converting one frame; the second question must be answered from
    // memory.
    EXPECT_EQ(conversions() - before, 1);
    before = conversions();
    EXPECT_EQ(sampler().imageSize(clip()), QSize(64, 48));
    EXPECT_EQ(conversions(), before);

    EXPECT_NEAR(sampler().duration(clip()), 3.0, 0.001);
    // The stored grid of this clip is turned, so 64 by 48 shows that the size is the one on
    // display.
    EXPECT_EQ(sampler().imageSize(turnedClip()), QSize(64, 48));
}

TEST_F(VideoFrameSamplerTest, CachedFramesKeepThePathsFirstSizeEvenAfterAReopen) {
    const auto small = sampler().cgImage(wideClip(), 0.5, 100);
    ASSERT_TRUE(small);
    // The limit of 100 applies to the 320 wide side, and 180 * 100 / 320 = 56.25 gives a height of
    // 56.
    EXPECT_EQ(small->size(), QSize(100, 56));
    EXPECT_EQ(readBarCode(*small), 15);

    const auto again = sampler().cgImage(wideClip(), 0.5, 2048);  // a hit, whatever its size
    ASSERT_TRUE(again);
    EXPECT_EQ(again->cacheKey(), small->cacheKey());
    // Another tick, so this is no hit; the width of 100 comes from the size first asked for this
    // path.
    EXPECT_EQ(sampler().cgImage(wideClip(), 1.0, 2048)->width(), 100);

    // Exact frames take each call's size, and never enlarge.
    EXPECT_EQ(sampler().cgImageExact(wideClip(), 0.5, 100)->size(), QSize(100, 56));
    EXPECT_EQ(sampler().cgImageExact(wideClip(), 0.5)->size(), QSize(320, 180));
    EXPECT_EQ(sampler().cgImage(clip(), 0.5, 2048)->size(), QSize(64, 48));

    // More paths than readers may stay open: the oldest close, and reopen at the first size.
    const fs::path dir = scratch("many");
    BarCodeClipSpec tiny;
    tiny.frameCount = 3;
    // Each of the six paths is asked for a cached and an exact frame, so readers of both kinds
    // compete for the limited number that may stay open.
    for (int i = 0; i < 6; ++i) {
        const fs::path path = dir / ("clip" + std::to_string(i) + ".mp4");
        testsupport::writeBarCodeClip(path, tiny);
        ASSERT_TRUE(sampler().cgImage(path, 0.0));
        ASSERT_TRUE(sampler().cgImageExact(path, 0.0));
    }
    EXPECT_LE(VideoFrameReader::totalStats().openReaders, VideoFrameSampler::maxOpenReaders);
    // 2.0 s of this clip has not been asked before, so the cache cannot answer and a reader is
    // needed.
    const auto reopened = sampler().cgImage(wideClip(), 2.0, 2048);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->size(), QSize(100, 56));
    EXPECT_EQ(readBarCode(*reopened), 60);

    sampler().clear();
    EXPECT_EQ(VideoFrameReader::totalStats().openReaders, 0);
    // Clearing also forgets the first size of a path: the same request that gave 100 by 56 now
    // gives the full picture.
    EXPECT_EQ(sampler().cgImage(wideClip(), 2.0, 2048)->size(), QSize(320, 180));
}

TEST_F(VideoFrameSamplerTest, TurnedClipComesOutUprightAsThePlainOne) {
    for (double t : {0.0, 0.75, 1.5, 2.9}) {
        SCOPED_TRACE(t);
        const auto turned = sampler().cgImage(turnedClip(), t);
        const auto plain = sampler().cgImage(clip(), t);
        ASSERT_TRUE(turned && plain);
        EXPECT_EQ(turned->size(), QSize(64, 48));
        EXPECT_EQ(readBarCode(*turned), readBarCode(*plain));
        // Two unreadable bar codes would compare equal in the line above, so one of them must be
        // shown to be readable.
        EXPECT_TRUE(readBarCode(*turned));
        EXPECT_EQ(code(sampler().cgImageExact(turnedClip(), t)), frameShownAt(t));
    }
}

TEST_F(VideoFrameSamplerTest, UnreadableFilesGiveNothingAndAreAskedAgain) {
    const fs::path dir = scratch("failures");
    const fs::path late = dir / "late.mp4";
    // A length of 0 stands for unknown, while the frame and size calls answer with nothing.
    EXPECT_EQ(sampler().duration(late), 0.0);
    EXPECT_FALSE(sampler().cgImage(late, 1.0));
    EXPECT_FALSE(sampler().cgImageExact(late, 1.0));
    EXPECT_FALSE(sampler().imageSize(late));
    // The file appears whole (written aside and renamed): nothing about its absence stuck.
    testsupport::writeBarCodeClip(dir / "late.tmp", {});
    fs::rename(dir / "late.tmp", late);
    EXPECT_NEAR(sampler().duration(late), 3.0, 0.001);
    EXPECT_EQ(code(sampler().cgImage(late, 1.0)), 30);
    EXPECT_EQ(code(sampler().cgImageExact(late, 1.0)), 30);

    testsupport::writeBytesFile(dir / "notes.mp4", "plain text, not a movie\n");
    testsupport::ToneFile tone;
    tone.seconds = 1.0;
    testsupport::writeToneFile(dir / "song.m4a", tone);
    BarCodeClipSpec indexLast;  // a cut copy of this one has lost its index
    indexLast.indexAtFront = false;
    testsupport::writeBarCodeClip(dir / "no-index.mp4", indexLast);
    testsupport::cutMediaDataInHalf(dir / "no-index.mp4");
    for (const char* name : {"notes.mp4", "song.m4a", "no-index.mp4"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(sampler().cgImage(dir / name, 0.5));
        EXPECT_FALSE(sampler().cgImageExact(dir / name, 0.5));
        EXPECT_FALSE(sampler().imageSize(dir / name));
    }
    EXPECT_EQ(sampler().duration(dir / "notes.mp4"), 0.0);
    EXPECT_EQ(sampler().duration(dir / "no-index.mp4"), 0.0);
    // A file's length is its container's, as for any asset, also without a picture.
    EXPECT_NEAR(sampler().duration(dir / "song.m4a"), 1.0, 0.05);

    // Cut with its index in front: the frames before the cut still come.
    const fs::path cut = dir / "cut.mp4";
    testsupport::writeBarCodeClip(cut, {});
    testsupport::cutMediaDataInHalf(cut);
    // 0.5 s is tick 12 and frame 15, well inside the first half of the data that was kept.
    EXPECT_EQ(code(sampler().cgImage(cut, 0.5)), 15);
    EXPECT_EQ(code(sampler().cgImageExact(cut, 0.2)), 6);
    // A time beyond the cut is answered with some frame that could still be decoded: later than
    // the frame 6 read just before, but not the real last one.
    const auto pastTheCut = code(sampler().cgImageExact(cut, 2.9));
    ASSERT_TRUE(pastTheCut);
    EXPECT_GT(*pastTheCut, 6);
    EXPECT_LT(*pastTheCut, kLastFrame);
    // Having run into the cut must not spoil the path: an earlier time still gives its own frame,
    // 0.3 * 30 = 9.
    EXPECT_EQ(code(sampler().cgImageExact(cut, 0.3)), 9);
}

TEST_F(VideoFrameSamplerTest, ThreadsShareFramesAndLengthsSafely) {
    // Callers of one tick at once decode it once.
    {
        ASSERT_GT(sampler().duration(clip()), 0.0);  // so that all four go straight to the frame
        const auto before = conversions();
        std::vector<std::thread> threads;
        std::vector<std::optional<QImage>> got(4);
        // The latch lets the four threads go together, which makes it likely that they ask while
        // the frame is still being made.
        std::latch start(4);
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // The vector already has its four slots and each thread writes only its own, so no
                // lock is needed.
                got[i] = sampler().cgImage(clip(), 1.0);
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(conversions() - before, 1);
        for (const auto& frame : got) {
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->cacheKey(), got[0]->cacheKey());
        }
    }

    // The workers count wrong answers and the main thread checks the total after joining them.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int worker = 0; worker < 4; ++worker) {
        threads.emplace_back([&, worker] {
            for (int i = 0; i < 40; ++i) {
                // The chosen path is a temporary whose life the const reference extends to the end
                // of this round. Adding the worker number makes neighbouring workers use different
                // clips in the same round.
                const fs::path& path = (worker + i) % 2 ? clip() : otherClip();
                // Spreads the times over 0 to 2.99 s: worker 1 in round 5 gets (37 + 55) % 300 =
                // 92, which is 0.92 s.
                const double t = ((worker * 37 + i * 11) % 300) / 100.0;
                switch ((worker + i) % 3) {
                    case 0: {
                        // A cached frame shows the time of its tick, not the time asked: 0.99 s
                        // rounds to tick 24, so frame 30 is right where an exact request gives 29.
                        // The minimum repeats the sampler's clamp, 20 ms before the end.
                        const auto tick = VideoFrameSampler::tickAt(std::min(t, 2.98));
                        if (code(sampler().cgImage(path, t)) != frameShownAt(*tick / 24.0)) ++wrong;
                        break;
                    }
                    case 1:
                        if (code(sampler().cgImageExact(path, t)) != frameShownAt(std::min(t, 2.98)))
                            ++wrong;
                        break;
                    default:
                        if (std::fabs(sampler().duration(path) - 3.0) > 0.001) ++wrong;
                        // Clearing while other workers are busy takes frames and readers away
                        // between their calls; their answers must stay correct all the same.
                        if (i % 10 == 0) sampler().clear();
                        break;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace corvinelle::intake
