/*
 * Checks how a list of assets becomes a timeline of clips with lengths, transitions and focus
 * points, and how a session orders and thins its assets before that. The build tests keep the
 * input order and compare times with values worked out by hand. The session tests look mainly at
 * the order of paths. Manual focus is set afterwards on a finished timeline, and a rebuild starts
 * again from the assets and loses it.
 */
#include "engine/core/TimelineBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/SelectionEngine.h"

namespace tessaline {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Without a duration the clip length comes from the dynamics value. The hash stays unset, so
// deduplication leaves such assets alone unless a test sets one.
Asset asset(std::string path, std::optional<double> durationSecs = std::nullopt) {
    Asset a;
    a.id = Uuid::random();
    a.path = std::move(path);
    a.duration_secs = durationSecs;
    return a;
}

// The paths count upwards, so for up to ten photos the input order is also the byte order of the
// paths, and a session without dates keeps it.
std::vector<Asset> photos(int n) {
    std::vector<Asset> out;
    for (int i = 0; i < n; ++i) out.push_back(asset("/p/" + std::to_string(i) + ".jpg"));
    return out;
}

std::vector<std::string> clipPaths(const Timeline& t) {
    std::vector<std::string> out;
    for (const Clip& c : t.clips) out.push_back(c.asset_path);
    return out;
}

using Paths = std::vector<std::string>;

TEST(TimelineBuild, ClipAndTransitionLengthsFollowDynamics) {
    const struct {
        double dynamics;
        double clipSecs;
        double transitionSecs[5];
    } cases[] = {
        {0.0, 12.8, {2.4, 4.0, 2.88, 2.56, 3.2}},
        {0.6, 7.136, {1.338, 2.23, 1.6056, 1.4272, 1.784}},
        {1.0, 3.36, {0.63, 1.05, 0.756, 0.672, 0.84}},
        {1.7, 3.36, {0.63, 1.05, 0.756, 0.672, 0.84}},
        {-0.3, 12.8, {2.4, 4.0, 2.88, 2.56, 3.2}},
        {kNaN, 7.136, {1.338, 2.23, 1.6056, 1.4272, 1.784}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dynamics);
        const Timeline t = TimelineBuilder::build(photos(5), c.dynamics);
        ASSERT_EQ(t.clips.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(t.clips[i].duration_secs, c.clipSecs, 1e-9);
            EXPECT_NEAR(t.clips[i].transition_secs, c.transitionSecs[i], 1e-9);
        }
    }
}

// Each clip after the first starts earlier by its own transition. Three photos at 0.6 last 3 *
// 7.136 - 2.23 - 1.6056 = 17.5724 s; the first transition overlaps nothing and is not subtracted.
TEST(TimelineBuild, TotalOverlapsEachClipWithItsOwnTransition) {
    // In the 3 s row only the clip gets shorter: its transition still follows the dynamics, giving
    // 17.272 - 3.8356 = 13.4364. In the last row a start time would fall below 0 and is held
    // there, so all three clips end at 0.5 s.
    const struct {
        const char* name;
        std::vector<Asset> assets;
        double dynamics;
        double total;
    } cases[] = {
        {"no assets", {}, 0.6, 0.0},
        {"three photos", photos(3), 0.6, 17.5724},
        {"a 3 s second asset", {asset("/a"), asset("/b", 3.0), asset("/c")}, 0.6, 13.4364},
        // The second and third transitions (4.0 s, 2.88 s) exceed the elapsed time: all start at 0.
        {"transitions longer than the show", {asset("/a", 0.5), asset("/b", 0.5), asset("/c", 0.5)}, 0.0, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Timeline t = TimelineBuilder::build(c.assets, c.dynamics);
        EXPECT_EQ(t.clips.size(), c.assets.size());
        EXPECT_NEAR(t.total_duration_secs, c.total, 1e-9);
    }
}

// An asset's own duration counts only if it is finite and strictly above 0.05 s. Otherwise the
// clip gets the length from the dynamics, 7.136 s at 0.6.
TEST(TimelineBuild, TakesOnlyFiniteDurationsAboveTheShortest) {
    const struct {
        std::optional<double> duration;
        double want;
    } cases[] = {
        {std::nullopt, 7.136}, {0.05, 7.136},  {kInf, 7.136}, {kNaN, 7.136},
        {-1.0, 7.136},         {0.0500001, 0.0500001}, {12.5, 12.5},
    };
    for (const auto& c : cases) {
        // The value -999 only labels the case without a duration in a failure message; it is not
        // passed to the build.
        SCOPED_TRACE(c.duration ? *c.duration : -999.0);
        const Timeline t = TimelineBuilder::build({asset("/v.mp4", c.duration)}, 0.6);
        EXPECT_NEAR(t.clips.at(0).duration_secs, c.want, 1e-9);
        EXPECT_NEAR(t.total_duration_secs, c.want, 1e-9);
    }
}

// Six photos are one more than the five transition kinds, so the last clip shows the cycle
// starting again.
TEST(TimelineBuild, ClipsNameTheirAssetCycleKindsAndFocusAutomatically) {
    std::vector<Asset> assets = photos(6);
    assets[2].faces = {{0.6f, 0.2f, 0.2f, 0.2f, 1.0f}};
    const Timeline t = TimelineBuilder::build(assets, 0.6);

    const TransitionKind kinds[] = {TransitionKind::KenBurnsSubject, TransitionKind::CrossfadeDepth,
                                    TransitionKind::DeckFlip,        TransitionKind::SlideRotateBounce,
                                    TransitionKind::ZoomBurst,       TransitionKind::KenBurnsSubject};
    std::set<Uuid> ids;
    ASSERT_EQ(t.clips.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Clip& c = t.clips[i];
        EXPECT_EQ(c.asset_id, assets[i].id);
        EXPECT_EQ(c.asset_path, assets[i].path);
        EXPECT_EQ(c.transition, kinds[i]);
        EXPECT_EQ(c.focus, FocusPoint{FocusAuto{}});
        EXPECT_EQ(c.focus_center, SelectionEngine::resolve_focus_center(assets[i], FocusAuto{}));
        // The high four bits of byte 6 hold the version of a UUID.
        EXPECT_EQ(c.id.bytes[6] >> 4, 4);  // version 4
        ids.insert(c.id);
    }
    // A set drops repeated values, so a size of 6 proves that the clip ids are all different.
    EXPECT_EQ(ids.size(), 6u);
    // The only photo with a face gets the centre of its box: 0.6 + 0.2 / 2 = 0.7 and 0.2 + 0.2 / 2
    // = 0.3.
    EXPECT_FLOAT_EQ(t.clips[2].focus_center.x, 0.7f);
    EXPECT_FLOAT_EQ(t.clips[2].focus_center.y, 0.3f);
}

// Listed assets come first, and a path listed twice counts at its last position: c.jpg stands at 0
// and 2, so it follows a.jpg at 1. The others sort by bytes, with "B" before "b" and "/p/b" before
// the longer "/p/b.jpg".
TEST(TimelineForSession, CustomOrderUsesLastPositionsThenPathBytes) {
    std::vector<Asset> assets{asset("/p/b.jpg"), asset("/p/c.jpg"), asset("/p/B.jpg"), asset("/p/a.jpg"),
                              asset("/p/b")};
    assets[0].eye_open_score = 5.0f;  // best score: still placed by its path among the unlisted
    // Entries are compared as written: "/p/./b.jpg" does not match "/p/b.jpg", which stays
    // unlisted, and the path of a missing asset has no effect.
    const std::vector<std::string> order{"/p/c.jpg", "/p/a.jpg", "/p/c.jpg", "/p/./b.jpg", "/p/gone.jpg"};

    const Timeline t = TimelineBuilder::build_for_session(assets, order, 0.6);

    EXPECT_EQ(clipPaths(t), (Paths{"/p/a.jpg", "/p/c.jpg", "/p/B.jpg", "/p/b", "/p/b.jpg"}));
}

// Score matters only between equal capture times: on day 1 the photo with eye score 0.8 precedes
// the one with 0.1, but a better score cannot pass an earlier day. Undated photos go last by path,
// so the 9.0 of b.jpg does not lift it above a.jpg.
TEST(TimelineForSession, CaptureTimeOrderRanksEqualTimesAndPutsUndatedLast) {
    const auto dated = [](std::string path, int day, float eye) {
        Asset a = asset(std::move(path));
        a.captured_at = CaptureTime{2023, 1, static_cast<std::uint32_t>(day), 12, 0, 0, 0};
        a.eye_open_score = eye;
        return a;
    };
    Asset undatedB = asset("/q/b.jpg");
    undatedB.eye_open_score = 9.0f;
    const std::vector<Asset> assets{dated("/q/low.jpg", 1, 0.1f), dated("/q/later.jpg", 2, 0.9f), undatedB,
                                    dated("/q/high.jpg", 1, 0.8f), asset("/q/a.jpg")};

    const Timeline t = TimelineBuilder::build_for_session(assets, std::nullopt, 0.6);

    EXPECT_EQ(clipPaths(t), (Paths{"/q/high.jpg", "/q/low.jpg", "/q/later.jpg", "/q/a.jpg", "/q/b.jpg"}));
}

// The hashes 0x0F and 0x0E differ in one bit, so only the sharper photo is left, although the
// blurred one comes first in the input. The video has no hash and stays.
TEST(TimelineForSession, DropsNearDuplicatesFromACopyAndUsesTheDynamics) {
    Asset sharp = asset("/d/sharp.jpg");
    sharp.hash = 0x0F;
    sharp.sharpness = 5.0f;
    Asset blurred = asset("/d/blurred.jpg");
    blurred.hash = 0x0E;
    blurred.sharpness = 1.0f;
    const std::vector<Asset> assets{blurred, sharp, asset("/d/video.mp4")};
    const auto before = assets;

    const Timeline t = TimelineBuilder::build_for_session(assets, std::nullopt, 1.0);

    EXPECT_EQ(clipPaths(t), (Paths{"/d/sharp.jpg", "/d/video.mp4"}));
    // Dynamics 1.0 gives the shortest clip length, which shows that the session passes its value
    // on to the build.
    EXPECT_NEAR(t.clips[0].duration_secs, 3.36, 1e-9);
    EXPECT_EQ(assets, before);
}

TEST(TimelineForSession, RebuildDrawsNewIdsAndDropsManualFocus) {
    const std::vector<Asset> assets = photos(3);
    Timeline first = TimelineBuilder::build_for_session(assets, std::nullopt, 0.6);
    // Has to succeed, or the check that the rebuild drops manual focus would pass without testing
    // anything.
    ASSERT_TRUE(TimelineBuilder::set_manual_focus(first, first.clips[1].id, 0.2f, 0.2f));

    const Timeline second = TimelineBuilder::build_for_session(assets, std::nullopt, 0.6);

    ASSERT_EQ(second.clips.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(second.clips[i].asset_id, first.clips[i].asset_id);
        EXPECT_NE(second.clips[i].id, first.clips[i].id);
        EXPECT_EQ(second.clips[i].focus, FocusPoint{FocusAuto{}});
        // These photos have no boxes, so automatic focus is the middle and differs clearly from
        // the manual 0.2.
        EXPECT_EQ(second.clips[i].focus_center, (FocusCenter{0.5f, 0.5f}));
    }
}

// Each coordinate is handled alone: a value outside 0 to 1 moves to the nearer edge, and NaN
// becomes 0.5 while the other coordinate is kept.
TEST(SetManualFocus, LimitsThePointAndTouchesOnlyThatClip) {
    const struct {
        float x, y;
        FocusCenter want;
    } cases[] = {
        {0.25f, 1.4f, {0.25f, 1.0f}},
        {1.7f, -0.2f, {1.0f, 0.0f}},
        {std::nanf(""), 0.3f, {0.5f, 0.3f}},
        {0.1f, std::nanf(""), {0.1f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        Timeline t = TimelineBuilder::build(photos(3), 0.6);
        // Only the two focus fields of clip 1 are changed in this copy. Comparing whole timelines
        // then shows that ids, lengths and the other clips were not touched.
        Timeline expected = t;
        // The stored manual point is the limited one, not the raw input, so focus and focus_center
        // agree.
        expected.clips[1].focus = FocusManual{c.want.x, c.want.y};
        expected.clips[1].focus_center = c.want;

        EXPECT_TRUE(TimelineBuilder::set_manual_focus(t, t.clips[1].id, c.x, c.y));
        EXPECT_EQ(t, expected);
    }
}

// A random id matches no clip. The caller learns this from the return value alone, since the
// timeline stays equal to its copy.
TEST(SetManualFocus, UnknownClipReportsTheMissAndChangesNothing) {
    Timeline t = TimelineBuilder::build(photos(2), 0.6);
    const Timeline before = t;
    EXPECT_FALSE(TimelineBuilder::set_manual_focus(t, Uuid::random(), 0.3f, 0.3f));
    EXPECT_EQ(t, before);
}

}  // namespace
}  // namespace tessaline
