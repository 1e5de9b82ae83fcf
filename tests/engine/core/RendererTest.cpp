/*
 * Checks how a timeline of clips becomes a render plan, and what the renderer reports for a moment
 * in that plan. Building a plan gives each clip a layer with start and end times, a framing and
 * transition parameters, and lists the frame times for the whole duration. Sampling takes the plan
 * together with the timeline, because layer times come from the former and transition lengths from
 * the latter. Framings are compared exactly as floats, while layer times and curve values get a
 * tolerance of 1e-12. NaN, infinite, empty and out-of-range inputs pin the behaviour at the edges.
 */
#include "engine/core/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Easing.h"
#include "engine/core/WireForms.h"

namespace tessaline {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The random id also goes into the path, so a layer can be matched to the one clip it came from.
// Leaving out the focus frames the middle of the photo.
Clip clip(TransitionKind kind, double durationSecs, double transitionSecs, FocusCenter focus = {}) {
    Clip c;
    c.id = Uuid::random();
    c.asset_path = "/show/" + c.id.toString() + ".jpg";
    c.transition = kind;
    c.duration_secs = durationSecs;
    c.transition_secs = transitionSecs;
    c.focus_center = focus;
    return c;
}

// The total is given separately from the clips, so a test can make it shorter or longer than the
// layers, negative or NaN.
Timeline timelineOf(std::vector<Clip> clips, double totalSecs) { return {std::move(clips), totalSecs}; }

ExportSettings settings(double fps = 30.0) {
    ExportSettings s;
    s.fps = fps;
    s.width = 1920;
    s.height = 1080;
    return s;
}

TEST(RenderPlan, EndRectangleIsCentredOnTheFocusAndStaysInThePhoto) {
    // Each side of the end rectangle starts at focus - size / 2, limited to 0 .. 1 - size. With
    // size 0.9, focus 0.5 gives 0.05, while focus 1.0 gives 0.55 and is limited to 0.1. A
    // crossfade keeps size 1, which leaves 0 as the one possible start whatever the focus. A NaN
    // coordinate counts as 0.5 on its own axis, and the other axis keeps its value.
    const struct {
        const char* name;
        TransitionKind kind;
        FocusCenter focus;
        NormRect end;
    } cases[] = {
        {"ken burns centred", TransitionKind::KenBurnsSubject, {0.5f, 0.5f}, {0.050000012f, 0.050000012f, 0.9f, 0.9f}},
        {"deck flip centred", TransitionKind::DeckFlip, {0.5f, 0.5f}, {0.02000001f, 0.02000001f, 0.96f, 0.96f}},
        {"slide centred", TransitionKind::SlideRotateBounce, {0.5f, 0.5f},
         {0.02000001f, 0.02000001f, 0.96f, 0.96f}},
        {"zoom burst centred", TransitionKind::ZoomBurst, {0.5f, 0.5f}, {0.07499999f, 0.07499999f, 0.85f, 0.85f}},
        {"focus in the far corner", TransitionKind::KenBurnsSubject, {1.0f, 1.0f},
         {0.100000024f, 0.100000024f, 0.9f, 0.9f}},
        {"focus in the near corner", TransitionKind::KenBurnsSubject, {0.0f, 0.0f}, {0.0f, 0.0f, 0.9f, 0.9f}},
        {"focus beyond the photo", TransitionKind::ZoomBurst, {1.1f, -0.2f}, {1.0f - 0.85f, 0.0f, 0.85f, 0.85f}},
        {"crossfade does not zoom", TransitionKind::CrossfadeDepth, {0.9f, 0.1f}, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"focus that is not a number frames the middle", TransitionKind::KenBurnsSubject,
         {std::nanf(""), 1.0f}, {0.050000012f, 0.100000024f, 0.9f, 0.9f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderPlan plan = Renderer::build_plan(timelineOf({clip(c.kind, 4.0, 1.0, c.focus)}, 4.0), settings());
        ASSERT_EQ(plan.layers.size(), 1u);
        ASSERT_TRUE(plan.layers[0].ken_burns.has_value());
        EXPECT_EQ(plan.layers[0].ken_burns->start, (NormRect{0.0f, 0.0f, 1.0f, 1.0f}));
        // Equality is exact, so the expected values carry float rounding: 1.0f - 0.9f is
        // 0.100000024f, not 0.1f.
        EXPECT_EQ(plan.layers[0].ken_burns->end, c.end);
    }
}

TEST(RenderPlan, LayersOverlapByTheirTransitionsAndCarryTheirParameters) {
    const FocusCenter focus{0.3f, 0.5f};
    const Timeline timeline = timelineOf(
        {clip(TransitionKind::KenBurnsSubject, 5.0, 1.5, focus), clip(TransitionKind::CrossfadeDepth, 5.0, 2.0),
         clip(TransitionKind::DeckFlip, 4.0, 1.0), clip(TransitionKind::SlideRotateBounce, 3.0, 9.0),
         clip(TransitionKind::ZoomBurst, 2.0, 0.5)},
        8.5);

    const RenderPlan plan = Renderer::build_plan(timeline, settings());

    // A layer starts at the previous layer's end minus its own transition, and ends after its own
    // duration: 5 - 2 = 3 to 8, then 8 - 1 = 7 to 11. The fourth clip's 9 s transition is longer
    // than its 3 s duration and is not shortened, so it starts at 11 - 9 = 2, before the layer
    // ahead of it. The fifth starts at 5 - 0.5 = 4.5.
    const struct {
        double start, end;
        TransitionParams params;
    } want[] = {
        {0.0, 5.0, KenBurnsSubjectParams{*plan.layers[0].ken_burns, "ease_out"}},
        {3.0, 8.0, CrossfadeDepthParams{9.0f, 0.97f, 1.03f, "ease_in_ease_out"}},
        {7.0, 11.0, DeckFlipParams{55.0f, 0.55f, "ease_out"}},
        {2.0, 5.0, SlideRotateBounceParams{18.0f, "ease_out_cubic"}},
        {4.5, 6.5, ZoomBurstParams{12.0f, 0.85f, "ease_out_cubic"}},
    };
    EXPECT_EQ(plan.width, 1920u);
    EXPECT_EQ(plan.height, 1080u);
    EXPECT_EQ(plan.fps, 30.0);
    // Must stop the test on a mismatch, since the loop below indexes five layers.
    ASSERT_EQ(plan.layers.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const LayerDesc& layer = plan.layers[i];
        // Layers keep the order of the clips even where their start times do not rise.
        EXPECT_EQ(layer.asset_path, timeline.clips[i].asset_path);
        EXPECT_EQ(layer.clip_id, timeline.clips[i].id.toString());
        EXPECT_NEAR(layer.start_secs, want[i].start, 1e-12);
        EXPECT_NEAR(layer.end_secs, want[i].end, 1e-12);
        EXPECT_TRUE(layer.ken_burns.has_value());
        // Wrapping the expected value in an optional makes a missing transition fail the
        // comparison instead of being dereferenced.
        EXPECT_EQ(layer.transition_in, std::optional<TransitionParams>{want[i].params});
        EXPECT_EQ(layer.z_index, static_cast<int>(i));
    }
    // Focus x 0.3 would start the rectangle at 0.3 - 0.45 = -0.15, so it is held at the photo's
    // edge; y is centred as usual.
    EXPECT_EQ(plan.layers[0].ken_burns->end, (NormRect{0.0f, 0.050000012f, 0.9f, 0.9f}));
    // The larger of the total and the last layer's end.
    EXPECT_EQ(plan.duration_secs, 8.5);
}

TEST(RenderPlan, FirstLayerIsWrittenWithItsFramingAndTransition) {
    const Timeline timeline = timelineOf({clip(TransitionKind::KenBurnsSubject, 7.136, 1.338)}, 7.136);
    const RenderPlan plan = Renderer::build_plan(timeline, settings());
    JsonWriter w;
    writeLayer(w, plan.layers.at(0));
    // The same rectangle pair is expected twice, once as the layer's framing and once inside the
    // transition, because a Ken Burns transition carries its own copy. The comparison covers the
    // whole text, so key order and the absence of spaces count too.
    const std::string rect =
        R"({"start":{"x":0.0,"y":0.0,"w":1.0,"h":1.0},"end":{"x":0.050000012,"y":0.050000012,"w":0.9,"h":0.9}})";
    EXPECT_EQ(w.view(), R"({"asset_path":")" + timeline.clips[0].asset_path + R"(","clip_id":")" +
                            timeline.clips[0].id.toString() +
                            R"(","start_secs":0.0,"end_secs":7.136,"ken_burns":)" + rect +
                            R"(,"transition_in":{"kind":"ken_burns_subject","rect":)" + rect +
                            R"(,"ease":"ease_out"},"z_index":0})");
}

// Zero is the floor, which is why a negative total without layers gives 0. A NaN total is passed
// over and the layer's end of 2.0 remains.
TEST(RenderPlan, DurationIsTheLargerOfTotalAndLastEndIgnoringNaN) {
    const struct {
        const char* name;
        Timeline timeline;
        double want;
    } cases[] = {
        {"empty", timelineOf({}, 0.0), 0.0},
        {"empty with a negative total", timelineOf({}, -3.0), 0.0},
        {"total beyond the layers", timelineOf({clip(TransitionKind::KenBurnsSubject, 2.0, 1.0)}, 5.0), 5.0},
        {"layers beyond the total", timelineOf({clip(TransitionKind::KenBurnsSubject, 2.0, 1.0)}, 1.0), 2.0},
        {"NaN total", timelineOf({clip(TransitionKind::KenBurnsSubject, 2.0, 1.0)}, kNaN), 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Renderer::build_plan(c.timeline, settings()).duration_secs, c.want);
    }
}

// The frame count is duration times rate, rounded up: 2.01 * 30 = 60.3 gives 61 frames, the last
// at 60 / 30 = 2.0. A zero duration still gets one frame at 0, even at an infinite rate, but a
// rate of 0 or NaN gives none.
TEST(RenderPlan, FrameTimesCoverTheDurationAtTheFrameRate) {
    const struct {
        const char* name;
        double durationSecs, fps;
        std::size_t count;
        double last;
    } cases[] = {
        {"2.0 s at 30", 2.0, 30.0, 60, 59.0 / 30.0},
        {"2.01 s at 30", 2.01, 30.0, 61, 2.0},
        {"empty timeline", 0.0, 30.0, 1, 0.0},
        {"empty timeline at an infinite rate", 0.0, kInf, 1, 0.0},
        {"rate 0", 2.0, 0.0, 0, 0.0},
        {"rate NaN", 2.0, kNaN, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without clips the duration is the given total alone.
        const RenderPlan plan = Renderer::build_plan(timelineOf({}, c.durationSecs), settings(c.fps));
        ASSERT_EQ(plan.frame_times.size(), c.count);
        // front() and back() need at least one frame.
        if (c.count == 0) continue;
        EXPECT_EQ(plan.frame_times.front(), 0.0);
        EXPECT_NEAR(plan.frame_times.back(), c.last, 1e-12);
        for (std::size_t i = 1; i < plan.frame_times.size(); ++i) {
            // Each time is the index divided by the rate, not a running sum, so rounding errors do
            // not build up and exact equality holds.
            EXPECT_EQ(plan.frame_times[i], static_cast<double>(i) / c.fps);
        }
    }
}

// Either factor can push the count out of reach: an infinite rate, a finite one giving 2e300
// frames, or an infinite duration at a normal rate. All three must throw rather than try to build
// the list.
TEST(RenderPlan, RefusesFrameCountsBeyondReach) {
    const Timeline timeline = timelineOf({clip(TransitionKind::KenBurnsSubject, 2.0, 1.0)}, 2.0);
    EXPECT_THROW(Renderer::build_plan(timeline, settings(kInf)), std::length_error);
    EXPECT_THROW(Renderer::build_plan(timeline, settings(1e300)), std::length_error);
    EXPECT_THROW(Renderer::build_plan(timelineOf({}, kInf), settings(30.0)), std::length_error);
}

TEST(RenderPlan, DynamicsChangeNothing) {
    const Timeline timeline = timelineOf(
        {clip(TransitionKind::KenBurnsSubject, 3.0, 1.0, {0.2f, 0.7f}), clip(TransitionKind::ZoomBurst, 3.0, 1.0)},
        5.0);
    const RenderPlan plain = Renderer::build_plan(timeline, settings());
    // Dynamics act when a frame is sampled, not when the plan is built, so even NaN must give an
    // equal plan.
    for (const double dynamics : {0.0, 0.6, 1.0, kNaN}) {
        SCOPED_TRACE(dynamics);
        EXPECT_EQ(Renderer::build_plan_with_dynamics(timeline, settings(), dynamics), plain);
    }
}

// Builds a new plan from the same timeline on each call, so layer and clip indices agree.
FrameSample sampleOf(const Timeline& timeline, double timeSecs) {
    return Renderer::sample_at(Renderer::build_plan(timeline, settings()), timeline, timeSecs);
}

TEST(FrameSampler, OverlapReportsTheEarlierLayer) {
    // Layers 0..4 and 3..7.
    const Timeline timeline = timelineOf(
        {clip(TransitionKind::KenBurnsSubject, 4.0, 1.0), clip(TransitionKind::CrossfadeDepth, 4.0, 1.0)}, 7.0);
    const FrameSample s = sampleOf(timeline, 3.5);
    EXPECT_EQ(s.time_secs, 3.5);
    EXPECT_EQ(s.layer_index, 0u);
    // Progress through the layer is measured over its whole 4 s, and the eased value is the curve
    // of that same fraction.
    EXPECT_NEAR(s.local_progress, 3.5 / 4.0, 1e-12);
    EXPECT_NEAR(s.eased_progress, easing::ease_in_out_energetic(3.5 / 4.0, 0.712), 1e-12);
    // The first layer's 1 s transition ended long before 3.5 s, so its progress stays at 1 instead
    // of growing to 3.5.
    EXPECT_EQ(s.transition_progress, 1.0);
    // At 5 s the first layer is over, leaving the second as the one that covers the time.
    EXPECT_EQ(sampleOf(timeline, 5.0).layer_index, 1u);
}

TEST(FrameSampler, TimeOutsideEveryLayerIsLayerZeroWithoutProgress) {
    const Timeline timeline = timelineOf(
        {clip(TransitionKind::KenBurnsSubject, 4.0, 1.0), clip(TransitionKind::CrossfadeDepth, 4.0, 1.0)}, 7.0);
    // Before the first layer, after the last one ends at 7, and a time that compares false with
    // every bound. Index 0 is also a valid layer, so the index alone cannot tell a caller that
    // nothing was hit.
    for (const double t : {-1.0, 7.5, kNaN}) {
        SCOPED_TRACE(t);
        const FrameSample s = sampleOf(timeline, t);
        EXPECT_EQ(s.layer_index, 0u);
        EXPECT_EQ(s.local_progress, 0.0);
        EXPECT_EQ(s.eased_progress, 0.0);
        EXPECT_EQ(s.transition_progress, 0.0);
    }
    // An empty plan gives the same fallback, so index 0 does not promise that a layer exists.
    EXPECT_EQ(sampleOf(timelineOf({}, 0.0), 0.0), (FrameSample{0.0, 0, 0.0, 0.0, 0.0}));
}

TEST(FrameSampler, CurvesFollowTheKindAndTheDynamics) {
    // One second into a 4 s layer whose transition lasts 2 s.
    const struct {
        const char* name;
        TransitionKind kind;
        double dynamics;
        double transition, eased;
    } cases[] = {
        {"slide, default dynamics", TransitionKind::SlideRotateBounce, 0.6, easing::ease_out_back(0.5, 1.53),
         easing::ease_in_out_energetic(0.25, 0.712)},
        {"slide, dynamics 0", TransitionKind::SlideRotateBounce, 0.0, easing::ease_out_back(0.5, 1.05),
         easing::ease_in_out_energetic(0.25, 0.28)},
        {"slide, dynamics limited to 1", TransitionKind::SlideRotateBounce, 7.0, easing::ease_out_back(0.5, 1.85),
         easing::ease_in_out_energetic(0.25, 1.0)},
        {"slide, NaN dynamics as the default", TransitionKind::SlideRotateBounce, kNaN,
         easing::ease_out_back(0.5, 1.53), easing::ease_in_out_energetic(0.25, 0.712)},
        {"zoom burst", TransitionKind::ZoomBurst, 0.6, easing::ease_in_out_energetic(0.5, 0.712),
         easing::ease_in_out_energetic(0.25, 0.712)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Timeline timeline = timelineOf({clip(c.kind, 4.0, 2.0)}, 4.0);
        const RenderPlan plan = Renderer::build_plan(timeline, settings());
        const FrameSample s = Renderer::sample_at_with_dynamics(plan, timeline, 1.0, c.dynamics);
        EXPECT_EQ(s.layer_index, 0u);
        EXPECT_NEAR(s.local_progress, 0.25, 1e-12);
        EXPECT_NEAR(s.transition_progress, c.transition, 1e-12);
        EXPECT_NEAR(s.eased_progress, c.eased, 1e-12);
    }
}

// At time 0 elapsed time over transition length would be 0 / 0, so a zero length has to count as
// finished rather than be divided by.
TEST(FrameSampler, ZeroLengthTransitionIsCompleteFromTheFirstInstant) {
    const Timeline timeline = timelineOf({clip(TransitionKind::DeckFlip, 3.0, 0.0)}, 3.0);
    const FrameSample s = sampleOf(timeline, 0.0);
    EXPECT_EQ(s.layer_index, 0u);
    EXPECT_EQ(s.local_progress, 0.0);
    EXPECT_EQ(s.transition_progress, 1.0);
}

TEST(FrameSampler, LayerWithoutAClipHasNoTransitionProgress) {
    Timeline timeline = timelineOf(
        {clip(TransitionKind::KenBurnsSubject, 4.0, 1.0), clip(TransitionKind::DeckFlip, 3.0, 1.0)}, 6.0);
    const RenderPlan plan = Renderer::build_plan(timeline, settings());  // layers 0..4 and 3..6
    // Dropping the clip after planning leaves layer 1 with no matching timeline entry. Its
    // progress still comes from the plan, (5 - 3) / 3 = 2/3, but the transition length is gone
    // with the clip, so that progress is reported as 0.
    timeline.clips.pop_back();
    const FrameSample s = Renderer::sample_at(plan, timeline, 5.0);
    EXPECT_EQ(s.layer_index, 1u);
    EXPECT_NEAR(s.local_progress, 2.0 / 3.0, 1e-12);
    EXPECT_EQ(s.transition_progress, 0.0);
}

}  // namespace
}  // namespace tessaline
