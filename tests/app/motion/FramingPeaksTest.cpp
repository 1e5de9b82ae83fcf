/*
 * Checks the peaks that a clip's motion reaches and the shared cache in front of their
 * measurement. A call rounds its inputs into a text key, returns the stored entry on a hit, and
 * otherwise measures and stores; inputs that yield no key are measured on each call. The cache
 * outlives a single test, so the fixture empties it around each one, and the entry counts asserted
 * here depend on that. The last test runs lookups from several threads while the cache keeps
 * resetting.
 */
#include "app/motion/FramingPeaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/motion/TransitionChoreography.h"
#include "app/motion/TransitionTiming.h"

namespace corvinelle::motion {
namespace {

using namespace TransitionChoreography;
using looks::WindDirection;
using looks::WindEffectStyle;

constexpr imaging::SizeD fullHd{1920, 1080};

// Fixes the focus at the centre and the wind at none, so a test names only what it varies. The
// result is empty when the canvas cannot be keyed.
std::optional<std::string> keyOf(std::string_view kind, double duration, const imaging::SizeD& canvas,
                                 std::string_view clipId = "c1", double energy = 0.6) {
    return detail::framingPeaksKey(kind, duration, 0.5, 0.5, canvas, clipId, energy, WindEffectStyle::none,
                                   WindDirection::horizontal);
}

void expectPeaksNear(const FramingPeaks& got, const FramingPeaks& want, double tolerance) {
    EXPECT_NEAR(got.rotZ, want.rotZ, tolerance);
    EXPECT_NEAR(got.scale, want.scale, tolerance);
    EXPECT_NEAR(got.tx, want.tx, tolerance);
    EXPECT_NEAR(got.ty, want.ty, tolerance);
    EXPECT_NEAR(got.rotX, want.rotX, tolerance);
    EXPECT_NEAR(got.rotY, want.rotY, tolerance);
}

class FramingPeaksTest : public testing::Test {
protected:
    // Cleared before the test so that counts start at 0, and afterwards so that no entry reaches
    // the next test.
    void SetUp() override { detail::clearFramingPeaksCache(); }
    void TearDown() override { detail::clearFramingPeaksCache(); }
};

TEST_F(FramingPeaksTest, KeysJoinTheInputsAtThreeDecimalsAndWholeCanvasUnits) {
    EXPECT_EQ(keyOf("ken_burns_subject", 6, fullHd),
              "ken_burns_subject|c1|6.000|1920x1080|0.600|none|horizontal|0.500|0.500");
    // 1919.5 becomes 1920 and 1080.4 becomes 1080. Energy −2 is written as it is, −0.0004 keeps
    // its minus sign as -0.000, and a separator inside the clip id is not escaped.
    EXPECT_EQ(detail::framingPeaksKey("zoom_burst", 7.25, 0.1234, -0.0004, {1919.5, 1080.4}, "x|y", -2,
                                      WindEffectStyle::light, WindDirection::diagonalDown),
              "zoom_burst|x|y|7.250|1920x1080|-2.000|light|diagonalDown|0.123|-0.000");
    // Energy is not limited, so the key must hold the widest double.
    const std::string widest = *keyOf("k", 1, fullHd, "c", std::numeric_limits<double>::max());
    // The literal leaves the energy field empty. The largest double adds 309 digits before the
    // point and 4 characters for ".000", so a fixed buffer sized for ordinary energies would cut
    // the key.
    EXPECT_EQ(widest.size(), std::string("k|c|1.000|1920x1080||none|horizontal|0.500|0.500").size() + 309 + 4);
    // Sides that cannot be rounded to an integer get no key.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const imaging::SizeD canvas : {imaging::SizeD{inf, 1080}, imaging::SizeD{1920, nan},
                                        imaging::SizeD{-inf, 1080}, imaging::SizeD{1920, 1e16}}) {
        SCOPED_TRACE(testing::Message() << canvas.width << "x" << canvas.height);
        EXPECT_FALSE(keyOf("zoom_burst", 7, canvas).has_value());
    }
    // 2^53 still gets a key, whereas 1e16 above does not. Negative sides are keyed too, −3.5 as
    // -4.
    EXPECT_EQ(keyOf("k", 1, {9007199254740992.0, -3.5}, "c"),
              "k|c|1.000|9007199254740992x-4|0.600|none|horizontal|0.500|0.500");
}

TEST_F(FramingPeaksTest, PeaksOfAKenBurnsHoldAndItsExitGrowth) {
    // "c1" has sign −1, "c2" +1: the pitch creeps against the rest pitch of one and with the
    // other, so only rotX tells them apart.
    const FramingPeaks c1 = framingPeaks("ken_burns_subject", 6, 0.5, 0.5, fullHd, "c1");
    expectPeaksNear(c1, {0.0726493, 1.18, 19.68, 3.8745, 0.0217773, 0.0655153}, 5e-7);
    // The other five fields are taken over from c1, so this also demands that the clip's sign
    // leaves them unchanged.
    FramingPeaks c2 = c1;
    c2.rotX = 0.0115454;
    expectPeaksNear(framingPeaks("ken_burns_subject", 6, 0.5, 0.5, fullHd, "c2"), c2, 5e-7);
    EXPECT_EQ(detail::framingPeaksCacheSize(), 2U);
    // A hit returns the stored value.
    EXPECT_EQ(framingPeaks("ken_burns_subject", 6, 0.5, 0.5, fullHd, "c1"), c1);
    EXPECT_EQ(detail::framingPeaksCacheSize(), 2U);
}

TEST_F(FramingPeaksTest, ScaleCoversEveryKindsEndAndEnergyIsLimitedInThePoses) {
    for (const std::string_view kind : {"ken_burns_subject", "crossfade_depth", "deck_flip", "slide_rotate_bounce",
                                        "zoom_burst", "deck_of_cards", "other"}) {
        SCOPED_TRACE(kind);
        const double d = designedDuration(kind);
        const FramingPeaks peaks = framingPeaks(kind, d, 0.3, 0.6, fullHd, "c2", 0.6, WindEffectStyle::light);
        // This request names neither wind nor energy and sits at the clip's very end, where the
        // peaks must still be at least as large as the pose's scale.
        const PoseRequest end{.kind = kind, .localTime = d, .duration = d, .focusX = 0.3, .focusY = 0.6,
                              .canvas = fullHd, .clipId = "c2"};
        EXPECT_GE(peaks.scale, 1.0);
        EXPECT_GE(peaks.scale, pose(end).scale);

        // Energy 5 gives the same peaks as 1 because the poses limit it, yet the key holds the raw
        // number, so the two calls fill separate entries.
        EXPECT_EQ(framingPeaks(kind, d, 0.5, 0.5, fullHd, "c1", 5.0), framingPeaks(kind, d, 0.5, 0.5, fullHd, "c1", 1.0));
        EXPECT_EQ(framingPeaks(kind, d, 0.5, 0.5, fullHd, "c1", -1.0),
                  framingPeaks(kind, d, 0.5, 0.5, fullHd, "c1", 0.0));
    }
    // Per kind: the wind entry and one for each of the four energies, 5 and 1 kept apart.
    EXPECT_EQ(detail::framingPeaksCacheSize(), 7U * 5U);
}

TEST_F(FramingPeaksTest, InputsThatAgreeAfterRoundingShareOneEntry) {
    // 6.0001 and 6.0004 both print as 6.000 and share an entry; 6.0006 prints as 6.001 and adds a
    // second. The fractional canvas then hits the first entry, since it rounds to 1920x1080.
    framingPeaks("zoom_burst", 6.0001, 0.5, 0.5, fullHd, "c1");
    framingPeaks("zoom_burst", 6.0004, 0.5, 0.5, fullHd, "c1");
    EXPECT_EQ(detail::framingPeaksCacheSize(), 1U);
    framingPeaks("zoom_burst", 6.0006, 0.5, 0.5, fullHd, "c1");
    EXPECT_EQ(detail::framingPeaksCacheSize(), 2U);
    framingPeaks("zoom_burst", 6.0001, 0.5, 0.5, {1919.5, 1080.4}, "c1");
    EXPECT_EQ(detail::framingPeaksCacheSize(), 2U);
}

TEST_F(FramingPeaksTest, TheCacheIsEmptiedWhenItWouldPass257Entries) {
    // A new clip id changes the key, so each call adds an entry.
    auto miss = [](int i) { framingPeaks("crossfade_depth", 6, 0.5, 0.5, fullHd, "clip" + std::to_string(i)); };
    for (int i = 0; i < 256; ++i) miss(i);
    ASSERT_EQ(detail::framingPeaksCacheSize(), 256U);
    miss(256);
    EXPECT_EQ(detail::framingPeaksCacheSize(), 257U);
    // With 257 entries present, the next miss empties the whole cache and then stores its own
    // result, which leaves 1.
    miss(257);
    EXPECT_EQ(detail::framingPeaksCacheSize(), 1U);
}

TEST_F(FramingPeaksTest, CanvasesWithoutAKeyAreMeasuredButNotStored) {
    const imaging::SizeD huge{1e300, 1080};
    const FramingPeaks peaks = framingPeaks("slide_rotate_bounce", 6.5, 0.5, 0.5, huge, "c1");
    EXPECT_EQ(detail::framingPeaksCacheSize(), 0U);
    EXPECT_GE(peaks.scale, 1.0);
    // Nothing was stored, so this call measures again; equality shows that measuring is
    // repeatable.
    EXPECT_EQ(framingPeaks("slide_rotate_bounce", 6.5, 0.5, 0.5, huge, "c1"), peaks);
    framingPeaks("slide_rotate_bounce", 6.5, 0.5, 0.5, {std::numeric_limits<double>::infinity(), 1080}, "c1");
    EXPECT_EQ(detail::framingPeaksCacheSize(), 0U);
}

TEST_F(FramingPeaksTest, ConcurrentCallersSeeTheSingleThreadedPeaksWhileTheCacheResets) {
    // About 400 keys, more than the cache holds, so resets interleave with lookups.
    struct Input {
        std::string_view kind;
        // Owned, because the id is built from a temporary string; the kind can stay a view, as it
        // points at literals.
        std::string clipId;
        double duration;
        WindEffectStyle wind;
    };
    constexpr std::string_view kinds[] = {"ken_burns_subject", "crossfade_depth", "deck_flip",
                                          "slide_rotate_bounce", "zoom_burst"};
    std::vector<Input> inputs;
    for (int i = 0; i < 400; ++i) {
        // i % 5 and i / 5 together give 5 × 80 distinct pairs of kind and clip, so the 400 keys
        // differ whatever the duration and wind are.
        inputs.push_back({kinds[i % 5], "clip" + std::to_string(i / 5), 4.0 + (i % 7) * 0.5,
                          i % 3 == 0 ? WindEffectStyle::gentle : WindEffectStyle::none});
    }
    auto call = [&](const Input& in) {
        return framingPeaks(in.kind, in.duration, 0.4, 0.6, fullHd, in.clipId, 0.7, in.wind);
    };
    std::vector<FramingPeaks> reference;
    // Filled before a worker starts. This pass already resets the cache once, at the 258th key,
    // and leaves 143 entries.
    for (const Input& in : inputs) reference.push_back(call(in));

    constexpr int threads = 8;
    constexpr int callsPerThread = 2000;
    // Each worker writes only its own element, so the counters need no lock.
    std::vector<int> mismatches(threads, 0);
    {
        // The inner scope destroys the jthreads, which joins them, before the counters are read
        // below.
        std::vector<std::jthread> workers;
        for (int w = 0; w < threads; ++w) {
            workers.emplace_back([&, w] {
                for (int k = 0; k < callsPerThread; ++k) {
                    // 7 shares no factor with 400, so a worker visits each input once per 400
                    // calls, five times in all; the offset of 53 starts the workers at different
                    // places.
                    const std::size_t i = (static_cast<std::size_t>(k) * 7 + static_cast<std::size_t>(w) * 53) % inputs.size();
                    if (!(call(inputs[i]) == reference[i])) ++mismatches[w];
                    // Reading the size takes part in the contention as well.
                    if (k % 500 == 0) (void)detail::framingPeaksCacheSize();
                }
            });
        }
    }
    for (int w = 0; w < threads; ++w) EXPECT_EQ(mismatches[w], 0) << "thread " << w;
    EXPECT_LE(detail::framingPeaksCacheSize(), 257U);
}

}  // namespace
}  // namespace corvinelle::motion
