/*
 * Checks how a list of clips becomes times on a shared timeline, and how a render plan is fitted
 * to an edited one. The first tests cover the ranges, where each later clip overlaps the one
 * before by its own transition, and the lookups, music layout and frame times that go with them.
 * The RealignPlan tests then combine these: engine layers are matched to clips by path, take their
 * times from the ranges, and the frame times follow from the new duration. Expected layers are
 * mostly compared as text from the fixtures.
 */
#include "app/motion/TimelineMath.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/app/motion/TimelineFixtures.h"

namespace corvinelle::motion {
namespace {

using namespace TimelineMath;
using testing::clip;
using testing::timeline;

// Tolerance for times that come out of sums and differences; values that should pass through
// unchanged are compared exactly.
constexpr double kEps = 1e-9;

// Clips of 4 s and 5 s, each with a 1.5 s transition: 0...4 and 2.5...7.5.
std::vector<ClipRange> twoClips() {
    // The second clip starts at 4 - 1.5 = 2.5 and ends at 2.5 + 5 = 7.5. The total of 99 is
    // deliberately at odds with that, so using it would show.
    return ranges(timeline({clip("a", "/p/a.jpg", 4.0), clip("b", "/p/b.jpg", 5.0)}, 99.0));
}

TEST(TimelineMath, ClipsOverlapByTheirOwnIncomingTransition) {
    const auto r = twoClips();
    ASSERT_EQ(r.size(), 2U);
    EXPECT_EQ(r[0].id(), "a");
    EXPECT_NEAR(r[0].start, 0.0, kEps);  // the first clip's own 1.5 s is not used
    EXPECT_NEAR(r[0].end, 4.0, kEps);
    EXPECT_NEAR(r[1].start, 2.5, kEps);
    EXPECT_NEAR(r[1].end, 7.5, kEps);
    EXPECT_NEAR(totalDuration(r, 99.0), 7.5, kEps);  // the timeline's own total is not consulted
    EXPECT_EQ(totalDuration(std::vector<ClipRange>{}, 12.0), 12.0);
    EXPECT_TRUE(ranges(timeline({}, 5.0)).empty());

    // A transition longer than the clip before starts at 0, not before; no floor on a duration.
    const auto long_ = ranges(timeline({clip("a", "/a", 2.0), clip("b", "/b", 6.0, 3.0), clip("c", "/c", 0.0)}));
    // The clip before ends at 2 and the transition is 3 s, so the start would be -1 and is held at
    // 0; the third clip then starts at 6 - 1.5 = 4.5.
    EXPECT_NEAR(long_[1].start, 0.0, kEps);
    EXPECT_NEAR(long_[1].end, 6.0, kEps);
    EXPECT_NEAR(long_[2].start, 4.5, kEps);
    EXPECT_NEAR(long_[2].end, 4.5, kEps);
    // start and end stay equal for an empty clip, but duration() has a floor of 1 ms, so progress
    // can be divided by it: 0.1 s past the start gives 100, limited to 1.
    EXPECT_EQ(long_[2].duration(), 0.001);
    EXPECT_EQ(localT(4.5, long_[2]), 0.0);
    EXPECT_EQ(localT(4.6, long_[2]), 1.0);

    // The total taken from the clips directly agrees with the ranges' end.
    for (const auto& t : {timeline({clip("a", "/a", 2.0), clip("b", "/b", 6.0, 3.0), clip("c", "/c", 0.0)}),
                          timeline({clip("a", "/p/a.jpg", 4.0), clip("b", "/p/b.jpg", 5.0)}, 99.0)}) {
        // Exact equality, so both overloads have to reach the end by the same arithmetic.
        EXPECT_EQ(totalDuration(t, 99.0), totalDuration(ranges(t), 99.0));
    }
    // For no clips the fallback argument counts, not the 5 s stored in the timeline.
    EXPECT_EQ(totalDuration(timeline({}, 5.0), 12.0), 12.0);
}

// Written over any earlier ranges, the result is ranges() of the new timeline, and the change
// reported is "times" only when nothing but lengths, transition lengths or in points moved.
TEST(TimelineMath, AssignRangesReusesTheOldRangesAndNamesWhatChanged) {
    // The starting ranges are 0...4, 2.5...7.5 and 6...9. Changing one length also moves the clips
    // after it: with 7 s for the second clip they become 0...4, 2.5...9.5 and 8...11.
    const bridge::TimelineDTO base =
        timeline({clip("a", "/p/a.jpg", 4.0), clip("b", "/p/b.jpg", 5.0), clip("c", "/p/c.mov", 3.0)}, 12.0);
    using Edit = void (*)(bridge::TimelineDTO&);
    const struct {
        const char* name;
        Edit edit;
        RangesChange expected;
    } cases[] = {
        {"nothing", [](bridge::TimelineDTO&) {}, RangesChange::none},
        {"the total only", [](bridge::TimelineDTO& t) { t.total_duration_secs = 99; }, RangesChange::none},
        {"a length", [](bridge::TimelineDTO& t) { t.clips[1].duration_secs = 7; }, RangesChange::times},
        {"a transition length", [](bridge::TimelineDTO& t) { t.clips[2].transition_secs = 0.5; }, RangesChange::times},
        {"an in point", [](bridge::TimelineDTO& t) { t.clips[2].trim_in_secs = 2; }, RangesChange::times},
        {"a length, then a path", [](bridge::TimelineDTO& t) {
             // The first clip differs in its times alone and the third in its path, so a result
             // already set to times must still be raised to clips by a later clip.
             t.clips[0].duration_secs = 1;
             t.clips[2].asset_path = "/p/other.mov";
         }, RangesChange::clips},
        {"an id", [](bridge::TimelineDTO& t) { t.clips[0].id = "z"; }, RangesChange::clips},
        {"a transition kind", [](bridge::TimelineDTO& t) { t.clips[1].transition = "deck_of_cards"; }, RangesChange::clips},
        {"a deck mark", [](bridge::TimelineDTO& t) { t.clips[1].deckStackIndex = 1; }, RangesChange::clips},
        {"a focus point", [](bridge::TimelineDTO& t) { t.clips[1].focus_center = std::vector<double>{0.1, 0.2}; },
         RangesChange::clips},
        {"a NaN length", [](bridge::TimelineDTO& t) { t.clips[1].duration_secs = std::nan(""); }, RangesChange::clips},
        {"an order", [](bridge::TimelineDTO& t) { std::swap(t.clips[0], t.clips[1]); }, RangesChange::clips},
        {"a clip removed", [](bridge::TimelineDTO& t) { t.clips.pop_back(); }, RangesChange::clips},
        {"a clip added", [](bridge::TimelineDTO& t) { t.clips.push_back(clip("d", "/p/d.jpg", 2.0)); },
         RangesChange::clips},
        {"every clip removed", [](bridge::TimelineDTO& t) { t.clips.clear(); }, RangesChange::clips},
    };
    // Works for the NaN case too, where comparing the numbers themselves would fail: both sides
    // print the same text.
    const auto text = [](const std::vector<ClipRange>& r) {
        std::string out;
        for (const auto& range : r) {
            out += range.clip.id + " " + range.clip.asset_path + " " + std::to_string(range.start) + "-" +
                   std::to_string(range.end) + " in " + std::to_string(range.clip.trim_in_secs) + "; ";
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge::TimelineDTO edited = base;
        c.edit(edited);
        // Each case starts from fresh ranges of the base, because assignRanges overwrites what it
        // is given.
        std::vector<ClipRange> placed = ranges(base);
        EXPECT_EQ(assignRanges(placed, edited), c.expected);
        EXPECT_EQ(text(placed), text(ranges(edited)));
        const bool nan = std::ranges::any_of(edited.clips, [](const auto& k) { return std::isnan(k.duration_secs); });
        if (nan) continue;  // a NaN never equals itself: such a clip is copied every time
        // Compares the whole clip, since the text above leaves out fields such as the transition,
        // deck marks and focus point.
        for (std::size_t i = 0; i < placed.size(); ++i) EXPECT_EQ(placed[i].clip, edited.clips[i]);
        // A second call with the same timeline finds no change, which shows that the first one
        // stored everything it compares.
        EXPECT_EQ(assignRanges(placed, edited), RangesChange::none);
    }
    // From nothing, every clip is new; an empty timeline over nothing changes nothing.
    std::vector<ClipRange> none;
    // The vector is filled by this call, and the next line relies on that.
    EXPECT_EQ(assignRanges(none, base), RangesChange::clips);
    EXPECT_EQ(text(none), text(ranges(base)));
    std::vector<ClipRange> empty;
    EXPECT_EQ(assignRanges(empty, timeline({})), RangesChange::none);
}

TEST(TimelineMath, SlideSpansAndTheCurrentSlide) {
    const auto r = twoClips();
    EXPECT_NEAR(slideStart(0, r), 0.0, kEps);
    // Slides do not overlap although clips do: the second clip starts at 2.5, but its slide begins
    // at 4, where the first clip ends. During a transition the outgoing clip is therefore still
    // the current slide.
    EXPECT_NEAR(slideStart(1, r), 4.0, kEps);
    EXPECT_NEAR(slideEnd(0, r), 4.0, kEps);
    EXPECT_NEAR(slideEnd(1, r), 7.5, kEps);
    // The extreme values would overflow if a neighbouring index were computed before the range
    // check.
    for (const std::int64_t outside : {std::int64_t{-1}, std::int64_t{2}, std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(slideStart(outside, r), 0.0);
        EXPECT_EQ(slideEnd(outside, r), 0.0);
    }

    // At exactly 4.0 the next slide takes over. Times past the end stay on the last slide, and
    // negative or NaN times fall back to the first; only an empty list has no slide.
    const struct { double t; std::size_t index; } cases[] = {
        {3.9, 0}, {4.0, 1}, {7.5, 1}, {7.50005, 1}, {7.5002, 1}, {100.0, 1}, {-2.0, 0}, {0.0, 0}, {NAN, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(slideIndex(c.t, r), c.index);
    }
    EXPECT_EQ(slideIndex(1.0, {}), std::nullopt);
}

TEST(TimelineMath, ActiveClipsAreSortedByStartStably) {
    const auto r = twoClips();
    // A clip stays active slightly past its end: 7.50009 still finds b, while 7.5002 does not. The
    // same margin keeps a in the list at 4.00005.
    const struct { double t; std::vector<std::string> ids; } cases[] = {
        {3.0, {"a", "b"}}, {7.50009, {"b"}}, {7.5002, {}}, {-0.1, {}}, {0.0, {"a"}}, {4.00005, {"a", "b"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        std::vector<std::string> ids;
        for (const ClipRange& a : active(c.t, r)) ids.push_back(a.id());
        EXPECT_EQ(ids, c.ids);
    }
    EXPECT_TRUE(active(1.0, {}).empty());

    // b's 9 s transition puts it before a; c and d share a start and keep their order.
    const auto odd = ranges(timeline({clip("a", "/a", 3.0), clip("x", "/x", 1.0, 0.0), clip("b", "/b", 6.0, 9.0),
                                      clip("c", "/c", 5.0, 99.0), clip("d", "/d", 5.0, 99.0)}));
    // The ranges are a 0...3, x 3...4, b 0...6, and c and d 0...5. Four clips start at 0, so their
    // timeline order has to decide.
    std::vector<std::string> ids;
    for (const ClipRange& a : active(0.5, odd)) ids.push_back(a.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
    ids.clear();
    // By now a has ended, and x, which starts at 3, must move behind the three clips that start at
    // 0.
    for (const ClipRange& a : active(3.5, odd)) ids.push_back(a.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "d", "x"}));  // x comes second in the timeline
}

TEST(TimelineMath, LocalProgressAndLookupById) {
    const auto r = twoClips();
    // The second clip runs 2.5...7.5, so 5.0 gives (5 - 2.5) / 5 = 0.5; NaN counts as not yet
    // started.
    const struct { double t, p; } cases[] = {{2.5, 0.0}, {5.0, 0.5}, {7.5, 1.0}, {-1.0, 0.0}, {9.0, 1.0}, {NAN, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(localT(c.t, r[1]), c.p, kEps);
    }
    const auto dup = ranges(timeline({clip("a", "/a", 1.0), clip("b", "/b", 1.0), clip("b", "/c", 1.0)}));
    // Two clips share this id and the first one wins. The match is case sensitive.
    EXPECT_EQ(index("b", dup), 1U);
    EXPECT_EQ(index("B", dup), std::nullopt);
    EXPECT_EQ(index("", dup), std::nullopt);
}

TEST(TimelineMath, MusicIsLaidOutWithOneCrossfade) {
    const auto item = [](double secs) {
        return bridge::PlaylistItem(std::filesystem::path("/music/t.m4a"), secs, 0.0, 0.0, {}, QString("t"));
    };
    const std::vector<bridge::PlaylistItem> playlist{item(60.0), item(90.0)};
    // The second track starts at 60 minus the crossfade. Negative and NaN crossfades count as 0,
    // and 200 s would give -140, which is held at 0.
    const struct { double crossfade; double start1, end1; } cases[] = {
        {3.0, 57.0, 147.0}, {-2.0, 60.0, 150.0}, {0.0, 60.0, 150.0}, {NAN, 60.0, 150.0}, {200.0, 0.0, 90.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crossfade);
        const auto a = audioRanges(playlist, c.crossfade);
        ASSERT_EQ(a.size(), 2U);
        EXPECT_EQ(a[0].start(), 0.0);
        EXPECT_NEAR(a[0].end(), 60.0, kEps);
        EXPECT_NEAR(a[1].start(), c.start1, kEps);
        EXPECT_NEAR(a[1].end(), c.end1, kEps);
        EXPECT_EQ(a[1].id(), playlist[1].id());
    }
    // Without an argument the crossfade is 3 s.
    EXPECT_NEAR(audioRanges(playlist)[1].start(), 57.0, kEps);
    const auto empty = audioRanges({item(0.0), item(10.0)}, 3.0);
    // Unlike a clip's range, an empty track does get a real length of 1 ms here.
    EXPECT_NEAR(empty[0].end(), 0.001, 1e-12);
    EXPECT_NEAR(empty[1].start(), 0.0, kEps);
    EXPECT_TRUE(audioRanges({}).empty());
}

TEST(TimelineMath, FrameTimesStepByTheRateAndStopAtTheDuration) {
    // The count is duration times rate, rounded up, and at least one: 2.01 * 30 = 60.3 gives 61
    // frames, the last at 60 / 30 = 2.0. A frame that would land exactly on the end is left out,
    // so 2 s gives 60 and not 61.
    const struct { double duration, fps; std::size_t count; double last; } cases[] = {
        {0.0, 30.0, 1, 0.0},
        {2.0, 30.0, 60, 59.0 / 30.0},
        {2.01, 30.0, 61, 2.0},
        {2.0, 0.0, 60, 59.0 / 30.0},  // no usable rate: 30 per second
        {2.0, -24.0, 60, 59.0 / 30.0},
        {2.0, NAN, 60, 59.0 / 30.0},
        {1.0, 24.0, 24, 23.0 / 24.0},
        // No frame count can be formed, or the show is negative: only the first frame.
        {NAN, 30.0, 1, 0.0},
        {INFINITY, 30.0, 1, 0.0},
        {-INFINITY, 30.0, 1, 0.0},
        {1e300, 30.0, 1, 0.0},
        {1.0, INFINITY, 1, 0.0},
        {-5.0, 30.0, 1, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.duration << " s at " << c.fps);
        const auto t = frameTimes(c.duration, c.fps);
        ASSERT_EQ(t.size(), c.count);
        EXPECT_EQ(t.front(), 0.0);
        EXPECT_NEAR(t.back(), c.last, 1e-12);
    }
    // Each time is computed from its index, never summed: no drift over an hour.
    const auto hour = frameTimes(3600.0, 30.0);
    ASSERT_EQ(hour.size(), 108000U);
    // Exact equality would fail for summed steps, because 1/30 has no exact binary form and its
    // error would build up. A stride of 997 samples the hour without checking each frame.
    for (std::size_t k = 0; k < hour.size(); k += 997) EXPECT_EQ(hour[k], static_cast<double>(k) / 30.0);
    EXPECT_EQ(hour.back(), 107999.0 / 30.0);
}

using testing::engineLayer;
using testing::plan;
using testing::text;
using testing::texts;

TEST(RealignPlan, EmptyTimelineKeepsTheCanvasAndOneFrame) {
    // The engine's 4 s and its layer must not survive: with no clips, the duration comes from the
    // timeline's own total.
    const bridge::RenderPlanDTO engine = plan({engineLayer("/a", "a", 0, 4, 0)}, 4.0, 0.0);
    const bridge::RenderPlanDTO out = realignPlan(engine, timeline({}, 0.0));
    EXPECT_TRUE(out.layers.empty());
    EXPECT_EQ(out.width, 1920U);
    EXPECT_EQ(out.height, 1080U);
    EXPECT_EQ(out.fps, 0.0);  // kept as it was
    EXPECT_EQ(out.duration_secs, 0.0);
    EXPECT_EQ(out.frame_times, std::vector<double>{0.0});
    EXPECT_EQ(realignPlan(engine, timeline({}, 2.0)).frame_times.size(), 60U);  // the fallback, on a 1/30 grid
}

TEST(RealignPlan, ClipsTakeTheirPathsLayerWithTheTimelinesTimesAndIdentity) {
    bridge::ClipDTO a = clip("ca", "/a", 4.0);
    a.trim_in_secs = 2.25;
    const bridge::TimelineDTO edited =
        timeline({a, clip("cb", "/b", 5.0), clip("cmissing", "/not-in-plan", 3.0), clip("ca2", "/a", 2.0, 0.5)});
    // Engine order and times differ from the edit; /b appears twice and its second layer wins;
    // /gone matches no clip.
    const bridge::RenderPlanDTO engine = plan({engineLayer("/b", "old-b1", 0, 9, 0, 0.01f),
                                               engineLayer("/gone", "g", 1, 2, 1),
                                               engineLayer("/a", "old-a", 3, 8, 2),
                                               engineLayer("/b", "old-b2", 5, 6, 3, 0.02f)},
                                              20.0);
    // The edited ranges are 0...4, 2.5...7.5, 6...9 and 8.5...10.5. The engine's 20 s plays no
    // part, and 10.5 s at 30 frames per second makes the 315 frames checked below.
    const bridge::RenderPlanDTO out = realignPlan(engine, edited);

    bridge::LayerDTO la = engineLayer("/a", "ca", 0.0, 4.0, 0);
    la.media_in_secs = 2.25;
    // The tag of 0.02 marks the second of the two engine layers for this path.
    const bridge::LayerDTO lb = engineLayer("/b", "cb", 2.5, 7.5, 1, 0.02f);
    // The missing clip leaves z 2 unused; the second showing of /a gets its own copy.
    const bridge::LayerDTO la2 = engineLayer("/a", "ca2", 8.5, 10.5, 3);
    // The in point follows the clip and not the path: the first showing has 2.25, the second keeps
    // 0.
    EXPECT_EQ(texts(out.layers), texts({la, lb, la2}));
    EXPECT_NEAR(out.duration_secs, 10.5, kEps);
    EXPECT_EQ(out.frame_times.size(), 315U);
    EXPECT_EQ(out.fps, 30.0);
}

TEST(RealignPlan, DeckCardsGetTheDecksPlainTransition) {
    bridge::ClipDTO card = clip("c1", "/card", 16.28, 1.08, "deck_of_cards");
    card.deckStackCount = 4;
    card.deckStackIndex = 1;
    bridge::ClipDTO pair = clip("c2", "/pair", 6.0, 1.0, "deck_of_cards");
    pair.deckStackCount = 2;  // too few for a deck: an ordinary clip
    // The card is the first clip, so its own 1.08 s is unused and it runs 0...16.28; the pair then
    // starts at 16.28 - 1.0 = 15.28.
    const bridge::RenderPlanDTO out = realignPlan(
        plan({engineLayer("/card", "x", 0, 1, 0), engineLayer("/pair", "y", 0, 1, 1)}), timeline({card, pair}));
    ASSERT_EQ(out.layers.size(), 2U);

    bridge::LayerDTO expectedCard = engineLayer("/card", "c1", 0.0, 16.28, 0);
    expectedCard.deckStackCount = 4;
    expectedCard.deckStackIndex = 1;
    // Blur, scale and rect stay unset, so any number left over from the engine's zoom_burst
    // transition would show in the text.
    bridge::TransitionParamsDTO plain;
    plain.kind = "deck_of_cards";
    plain.ease = "smooth";
    expectedCard.transition_in = plain;  // the Ken Burns move stays
    EXPECT_EQ(text(out.layers[0]), text(expectedCard));

    bridge::LayerDTO expectedPair = engineLayer("/pair", "c2", 15.28, 21.28, 1);
    // The deck count is still copied for the pair, but its transition remains the engine's.
    expectedPair.deckStackCount = 2;
    EXPECT_EQ(text(out.layers[1]), text(expectedPair));
}

TEST(RealignPlan, TheTitleGetsAFullFrameLayerUnlessThePlanHasOne) {
    bridge::ClipDTO title = clip("corvinelle-title-slide", "corvinelle://title-slide", 4.46, 0.0, "crossfade_depth");
    const bridge::TimelineDTO edited = timeline({title, clip("a", "/a", 4.0)});
    // The plan has no layer for the title's path. Other clips are dropped in that case, but the
    // title gets a layer built from its clip, with a Ken Burns move that stays on the full frame.
    const bridge::RenderPlanDTO synthesised = realignPlan(plan({engineLayer("/a", "a", 0, 4, 0)}), edited);
    ASSERT_EQ(synthesised.layers.size(), 2U);
    bridge::LayerDTO full;
    full.asset_path = "corvinelle://title-slide";
    full.clip_id = "corvinelle-title-slide";
    full.start_secs = 0.0;
    full.end_secs = 4.46;
    full.ken_burns = bridge::KenBurnsDTO{{0, 0, 1, 1}, {0, 0, 1, 1}};
    bridge::TransitionParamsDTO t;
    t.kind = "crossfade_depth";
    t.ease = "smooth";
    full.transition_in = t;
    full.z_index = 0;
    EXPECT_EQ(text(synthesised.layers[0]), text(full));
    // The next clip overlaps the title as usual: 4.46 - 1.5 = 2.96.
    EXPECT_EQ(text(synthesised.layers[1]), text(engineLayer("/a", "a", 2.96, 6.96, 1)));

    // A title layer in the plan is re-timed like any other.
    const bridge::RenderPlanDTO kept = realignPlan(
        plan({engineLayer("corvinelle://title-slide", "t", 9, 10, 5), engineLayer("/a", "a", 0, 4, 0)}), edited);
    // The engine's own move and transition are kept here, while its 9...10 s and z of 5 give way
    // to the clip's place in the timeline.
    EXPECT_EQ(text(kept.layers[0]),
              text(engineLayer("corvinelle://title-slide", "corvinelle-title-slide", 0, 4.46, 0)));
}

// A spare's storage must not show through: its extra layers, set optionals (a title layer is
// built over one), trims, deck marks or frame times on another grid.
TEST(RealignPlan, ASparePlanLendsOnlyItsStorage) {
    bridge::ClipDTO title = clip("corvinelle-title-slide", "corvinelle://title-slide", 4.46, 0.0, "crossfade_depth");
    bridge::ClipDTO card = clip("c1", "/card", 6.0, 1.0, "deck_of_cards");
    card.deckStackCount = 4;
    const bridge::RenderPlanDTO engine =
        plan({engineLayer("/a", "a", 0, 4, 0, 0.01f), engineLayer("/card", "x", 0, 1, 1)}, 12.0);
    // The spare has more layers than any case needs, and its rate differs from the engine's, so a
    // missed reset changes the outcome.
    bridge::RenderPlanDTO junk = plan({}, 99.0, 24.0);
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/junk/a-path-longer-than-a-short-string-" + std::to_string(i);
        bridge::LayerDTO layer = engineLayer(path, "j", 1, 2, 9, 0.5f);
        layer.media_in_secs = 3.0;
        layer.deckStackCount = 7;
        layer.deckStackIndex = 2;
        bridge::TransitionParamsDTO t;
        t.kind = "zoom_burst";
        t.ease = "linear";
        // engineLayer() leaves the degrees unset, so a stale value here cannot be mistaken for one
        // from the engine.
        t.degrees = 12.0f;
        layer.transition_in = t;
        junk.layers.push_back(layer);
    }
    // More entries than the cases need, all with a wrong time, so both a list that is not
    // shortened and one that is not rewritten are caught.
    junk.frame_times = std::vector<double>(5000, 7.0);

    const bridge::TimelineDTO cases[] = {
        timeline({title, clip("a", "/a", 4.0), card, clip("m", "/missing", 3.0)}),
        timeline({clip("a", "/a", 2.0)}),
        timeline({}, 0.0),
    };
    for (const bridge::TimelineDTO& edited : cases) {
        const bridge::RenderPlanDTO fresh = realignPlan(engine, edited);
        EXPECT_EQ(realignPlan(engine, edited, junk), fresh);
        // Here the spare is an earlier result from the same engine plan, whose leftovers look
        // plausible; for the second case its title layer has to be fully replaced by an ordinary
        // one.
        EXPECT_EQ(realignPlan(engine, edited, realignPlan(engine, cases[0])), fresh);
    }
}

}  // namespace
}  // namespace corvinelle::motion
