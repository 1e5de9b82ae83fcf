/*
 * Checks how far a clip's length and in point may be changed, with lengths taken from plain maps
 * instead of media files. `World` holds the designed lengths, an optional timeline and the source
 * lengths, and `rules()` builds a ClipLengthRules from them. The tests ask for the longest allowed
 * length, then clamp single proposals, and last lay a map of overrides over a whole timeline,
 * which changes both the timeline and the map.
 */
#include "app/model/ClipLengthRules.h"

#include "app/looks/TitleSlide.h"
#include "app/motion/TimelineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace corvinelle::model {
namespace {

using document::DurationOverride;

// Videos end in ".mov"; their source lengths are given per path (0: unreadable).
struct World {
    std::map<std::string, double> designed;
    std::optional<bridge::TimelineDTO> timeline;
    std::map<std::string, double> sources;

    // The source lookup keeps a pointer to this World, so the World must outlive the returned
    // rules. A path missing from `sources` reads as 0, just like an unreadable file.
    ClipLengthRules rules(double dynamics = 0.6) const {
        return {[](const std::string& p) { return p.ends_with(".mov"); },
                [this](const std::string& p) {
                    const auto it = sources.find(p);
                    return it == sources.end() ? 0.0 : it->second;
                },
                designed, timeline, dynamics};
    }
};

bridge::ClipDTO clipOf(const std::string& path, double secs, double transitionSecs = 0.0) {
    bridge::ClipDTO c;
    c.id = path;
    c.asset_path = path;
    c.duration_secs = secs;
    c.transition_secs = transitionSecs;
    return c;
}

TEST(ClipLengthRules, StillsStretchToTwiceTheirDesignUpTo12Seconds) {
    World world;
    world.designed = {{"/m/4.jpg", 4.0}, {"/m/7.jpg", 7.0}, {"/m/13.jpg", 13.0}};
    world.timeline = bridge::TimelineDTO{{clipOf("/m/clip5.jpg", 5.0)}, 5.0};
    const auto rules = world.rules();
    // Doubling 4 s gives 8 s; 7 s would give 14 s and is cut to 12 s; a 13 s design is already
    // past the cap and keeps its length. A path with neither a design nor a clip gets the full 12
    // s.
    const struct {
        const char* path;
        double most;
    } cases[] = {{"/m/4.jpg", 8.0}, {"/m/7.jpg", 12.0}, {"/m/13.jpg", 13.0},
                 {"/m/clip5.jpg", 10.0},  // designed by its clip
                 {"/m/unknown.jpg", 12.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(rules.maxDurationSecs(c.path), c.most);
    }
    const std::string title{looks::TitleSlide::assetPath};
    // The title's design depends on the dynamics value, so the 0.6 here must match the default of
    // `World::rules()`.
    EXPECT_EQ(rules.maxDurationSecs(title), std::min(2.0 * looks::TitleSlide::durationSecs(0.6), 12.0));
}

TEST(ClipLengthRules, ProposalsAreLimitedByTransitionMinimumAndSource) {
    World world;
    world.designed = {{"/m/a.jpg", 4.0}, {"/v/ten.mov", 4.0}, {"/v/short.mov", 4.0}, {"/v/broken.mov", 5.0}};
    world.sources = {{"/v/ten.mov", 10.0}, {"/v/short.mov", 1.5}};
    const auto rules = world.rules();
    const std::string title{looks::TitleSlide::assetPath};
    // In the 10 s video an in point of 7 leaves 3 s, so the proposed 6 s shrink to 3 s. An in
    // point of 9.5 would leave half a second, less than the 2 s video minimum, so it moves back to
    // 8. A NaN length becomes the minimum and a NaN in point becomes 0.
    const struct {
        std::string path;
        double transition;
        DurationOverride proposed;
        DurationOverride result;
    } cases[] = {
        {"/m/a.jpg", 1.5, {0.5, 0.0}, {1.0, 0.0}},   // the transition's floor, capped at 1 s
        {"/m/a.jpg", 0.4, {0.5, 0.0}, {0.75, 0.0}},  // the still minimum
        {"/m/a.jpg", 0.0, {6.0, 3.0}, {6.0, 0.0}},   // stills keep no in point
        {"/v/ten.mov", 0.0, {6.0, 7.0}, {3.0, 7.0}},
        {"/v/ten.mov", 0.0, {9.0, 9.5}, {2.0, 8.0}},
        {"/v/short.mov", 0.0, {5.0, 1.0}, {2.0, 0.0}},   // shorter than its minimum: plays 2 s
        {"/v/broken.mov", 0.0, {7.0, 2.0}, {5.0, 0.0}},  // unreadable: no in point, at most its design
        {title, 0.0, {0.2, 1.0}, {0.75, 0.0}},           // the title as a still
        {"/v/ten.mov", 0.0, {NAN, NAN}, {2.0, 0.0}},
        {"/m/a.jpg", 0.5, {NAN, 1.0}, {0.75, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.proposed.durationSecs) + " from " + std::to_string(c.proposed.inSecs));
        // The clip is always 4 s long, yet the broken video may reach 5 s: its entry in `designed`
        // counts before the clip's own length.
        const DurationOverride got = rules.clamped(c.path, c.proposed, clipOf(c.path, 4.0, c.transition));
        EXPECT_DOUBLE_EQ(got.durationSecs, c.result.durationSecs);
        EXPECT_DOUBLE_EQ(got.inSecs, c.result.inSecs);
    }
    EXPECT_EQ(rules.maxDurationSecs("/v/broken.mov"), 5.0);
    EXPECT_EQ(rules.maxDurationSecs("/v/short.mov"), 2.0);
}

TEST(ClipLengthRules, OverridesAreLaidOverTheDesignAndStoredBackClamped) {
    World world;
    world.designed = {{"/m/a.jpg", 4.0}, {"/v/ten.mov", 4.0}};
    world.sources = {{"/v/ten.mov", 10.0}};
    // The total starts at 0 and the first clip carries a stale length and in point, so the checks
    // below can only pass if apply() rewrites them.
    bridge::TimelineDTO t{{clipOf("/m/a.jpg", 9.0), clipOf("/v/ten.mov", 9.0, 1.0), clipOf("/m/b.jpg", 3.0, 1.0)}, 0.0};
    t.clips[0].trim_in_secs = 2.0;
    std::map<std::string, DurationOverride> overrides{{"/v/ten.mov", {9.0, 9.5}}, {"/m/gone.jpg", {5.0, 0.0}}};
    world.rules().apply(t, overrides);
    EXPECT_EQ(t.clips[0].duration_secs, 4.0);  // back to its design
    EXPECT_EQ(t.clips[0].trim_in_secs, 0.0);
    EXPECT_EQ(t.clips[1].duration_secs, 2.0);
    EXPECT_EQ(t.clips[1].trim_in_secs, 8.0);
    EXPECT_EQ(t.clips[2].duration_secs, 3.0);  // no design: its own length
    EXPECT_EQ(overrides.at("/v/ten.mov"), (DurationOverride{2.0, 8.0}));
    EXPECT_EQ(overrides.at("/m/gone.jpg"), (DurationOverride{5.0, 0.0})) << "entries of other clips stay";
    const auto ranges = motion::TimelineMath::ranges(t);
    EXPECT_EQ(t.total_duration_secs, motion::TimelineMath::totalDuration(ranges, -1.0));
    // Asks for a positive total, since the equality above would also hold if both sides were -1.
    EXPECT_GT(t.total_duration_secs, 0.0);
}

}  // namespace
}  // namespace corvinelle::model
