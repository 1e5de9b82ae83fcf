/*
 * Checks how the title slide enters a show: which clips count as a title, what text and length it
 * gets, and how it is put into a timeline and then into a render plan. injectTitleClip works on
 * the timeline first; injectTitleLayer then reads that timeline to place the title layer and move
 * the photo layers of the engine's plan behind it. The clip step can be repeated without change,
 * but the layer step needs a fresh plan each time. The closing tests cover the opacity of the
 * plate, the text and the decoration over the title's time.
 */
#include "app/looks/TitleSlide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/looks/TitleSlideMotion.h"
#include "app/motion/TimelineMath.h"
#include "tests/app/motion/TimelineFixtures.h"

namespace corvinelle::looks::TitleSlide {
namespace {

using motion::testing::clip;
using motion::testing::engineLayer;
using motion::testing::plan;
using motion::testing::text;
using motion::testing::texts;
using motion::testing::timeline;

// Tolerance for lengths that come out of sums and products of doubles.
constexpr double kEps = 1e-9;

// "id:duration" per clip, for comparing timelines at a glance.
std::vector<std::string> shape(const bridge::TimelineDTO& t) {
    std::vector<std::string> out;
    for (const auto& c : t.clips) out.push_back(c.id + ":" + std::to_string(c.duration_secs));
    return out;
}

// Formats with std::to_string, as shape does, so both sides carry six decimals: 4.46 becomes
// "4.460000".
std::string dur(double secs) { return std::to_string(secs); }

// Builds a title as an earlier injection might have left it, with a free length, so that tests can
// see whether that length is kept or replaced. Its transition time is 0.
bridge::ClipDTO oldTitle(double secs) {
    return clip(std::string(clipId), std::string(assetPath), secs, 0.0, std::string(transitionKind));
}

TEST(TitleSlide, RecognisedByItsExactPathAlone) {
    const struct { const char* path; bool title; } paths[] = {
        {"corvinelle://title-slide", true},   {"corvinelle://title-slide/", false},
        {"Corvinelle://Title-Slide", false},  {" corvinelle://title-slide ", false},
        {"corvinelle-title-slide", false},    {"", false},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        EXPECT_EQ(isTitlePath(p.path), p.title);
    }
    // The path decides and the id plays no part: a title path under a foreign id is a title, and a
    // photo path under the title's id is not.
    EXPECT_TRUE(isTitleClip(clip("3f1c9a2e-0000-4000-8000-000000000001", "corvinelle://title-slide", 4.0)));
    EXPECT_FALSE(isTitleClip(clip("corvinelle-title-slide", "/photos/a.jpg", 4.0)));
}

TEST(TitleSlide, BlankTextFallsBackAndOtherTextStaysUntrimmed) {
    // Blankness covers the Unicode spaces and line separators as well as the ASCII ones. Text with
    // at least one other character comes back byte for byte, including its outer spaces and
    // malformed bytes.
    const struct { const char* in; const char* out; } cases[] = {
        {"", "Slide Title"},
        {"   ", "Slide Title"},
        {"\n\r\n\t\v\f", "Slide Title"},
        {"\u00a0\u3000\u2028\u2029\u0085\u1680\u2000\u200a\u202f\u205f", "Slide Title"},
        {" a \n", " a \n"},
        {"\u200b", "\u200b"},  // zero-width space is not white space
        {"\xff", "\xff"},      // not UTF-8: U+FFFD, which is not blank
        {" \xc2", " \xc2"},    // a cut-off sequence likewise
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(resolvedText(c.in), c.out);
    }
}

TEST(TitleSlide, RightToLeftAtTheFirstScalarOfTheRtlBlocks) {
    // The rows sit on the edges of three ranges, U+0590 to U+08FF, U+FB1D to U+FDFF and U+FE70 to
    // U+FEFF, with the neighbours just outside. One scalar inside a range is enough, wherever it
    // stands, even a digit. In "\xe0\xd7\x90" the first byte is dropped as malformed, and the two
    // after it still decode to U+05D0.
    const struct { const char* text; bool rtl; } cases[] = {
        {"", false},
        {"Summer in Lisbon", false},
        {"Trip \u05d0 2024", true},  // one Hebrew letter
        {"\u0660", true},            // Arabic-Indic digit zero
        {"\u0590", true},
        {"\u08ff", true},
        {"\ufb1d", true},
        {"\ufdff", true},
        {"\ufe70", true},
        {"abc\ufeff", true},  // a byte order mark anywhere
        {"\u058f", false},
        {"\u0900", false},
        {"\ufb1c", false},
        {"\ufe6f", false},
        {"\U0001F600", false},
        // Malformed bytes never pose as a right-to-left scalar...
        {"\xe0\x96\x90", false},  // overlong U+0590
        {"\xd6", false},          // cut off
        // ...and do not swallow the valid scalar after them.
        {"\xe0\xd7\x90", true},
        {"\xf0\x9f\xd7\x90", true},
    };
    for (const auto& c : cases) {
        // The trace prints unreadable bytes as escapes, so a failing malformed case can be told
        // from the others.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(effectiveRTL(c.text), c.rtl);
    }
}

TEST(TitleSlide, LengthFollowsTheEnergyAndTheClipIsFresh) {
    // The length falls in a straight line from 8 s at energy 0 to 2.1 s at energy 1: 8 - 5.9 × 0.6
    // = 4.46. Energy outside 0 ... 1 is limited first, so -1 gives 8 and 3 gives 2.1.
    const struct { double energy, secs; } cases[] = {{0.0, 8.0}, {0.6, 4.46}, {1.0, 2.1}, {-1.0, 8.0}, {3.0, 2.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.energy);
        EXPECT_NEAR(durationSecs(c.energy), c.secs, kEps);
    }
    // NaN has a result of its own, shorter than any length on the line above.
    EXPECT_EQ(durationSecs(NAN), 1.2);

    const bridge::ClipDTO c = makeClip(0.6);
    EXPECT_EQ(c.id, "corvinelle-title-slide");
    EXPECT_EQ(c.asset_id, "corvinelle-title-slide");
    EXPECT_EQ(c.asset_path, "corvinelle://title-slide");
    EXPECT_NEAR(c.duration_secs, 4.46, kEps);
    EXPECT_EQ(c.transition, "crossfade_depth");
    EXPECT_EQ(c.transition_secs, 0.0);
    EXPECT_EQ(c.focus, (bridge::FocusDTO{"auto", std::nullopt, std::nullopt}));
    EXPECT_EQ(c.focus_center, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(c.trim_in_secs, 0.0);
    EXPECT_EQ(c.deckStackCount, 0);
    EXPECT_EQ(c.deckStackIndex, 0);
}

TEST(TitleSlide, ClipInjectionPutsOneFreshTitleFirstOrRemovesIt) {
    const std::string t = std::string(clipId) + ":" + dur(durationSecs(0.6));
    const auto a = clip("a", "/a", 4.0);
    const auto b = clip("b", "/b", 5.0);
    // Each photo overlaps the clip before it by 1.5 s, so title, A and B last 4.46 - 1.5 + 4 - 1.5
    // + 5 = 10.46 s. The total passed in is replaced, not adjusted: the 40 s of the fourth case
    // become 4 - 1.5 + 5 = 7.5 s.
    const struct {
        const char* name;
        bridge::TimelineDTO in;
        bool enabled;
        std::vector<std::string> clips;
        double total;
    } cases[] = {
        {"empty, on", timeline({}, 30.0), true, {t}, 4.46},
        {"empty, off", timeline({}, 30.0), false, {}, 0.0},
        {"A title B, on", timeline({a, oldTitle(4.46), b}), true, {t, "a:" + dur(4), "b:" + dur(5)},
         4.46 - 1.5 + 4.0 - 1.5 + 5.0},
        // An overridden length is dropped with the old clip.
        {"title(9) A, on", timeline({oldTitle(9.0), a}), true, {t, "a:" + dur(4)}, 4.46 - 1.5 + 4.0},
        {"title A B, off", timeline({oldTitle(4.46), a, b}, 40.0), false, {"a:" + dur(4), "b:" + dur(5)}, 7.5},
        {"title only, off", timeline({oldTitle(4.46)}, 50.0), false, {}, 0.0},
        {"titles everywhere, on", timeline({oldTitle(1), a, oldTitle(2), oldTitle(3)}), true, {t, "a:" + dur(4)},
         4.46 - 1.5 + 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bridge::TimelineDTO once = injectTitleClip(c.in, c.enabled, 0.6);
        EXPECT_EQ(shape(once), c.clips);
        EXPECT_NEAR(once.total_duration_secs, c.total, kEps);
        // Running the injection on its own result must change nothing, because old titles are
        // removed before the new one is added.
        const bridge::TimelineDTO twice = injectTitleClip(once, c.enabled, 0.6);
        EXPECT_EQ(shape(twice), shape(once));
        EXPECT_EQ(twice.total_duration_secs, once.total_duration_secs);
    }
    // With the title removed the first photo starts at 0 again.
    const auto removed = injectTitleClip(timeline({oldTitle(4.46), a, b}), false, 0.6);
    // The overlap of the clip that becomes first no longer applies, as nothing stands before it.
    EXPECT_EQ(motion::TimelineMath::ranges(removed)[0].start, 0.0);
}

TEST(TitleSlide, LayerInjectionWithoutATitleFirstOnlyDropsTitleLayers) {
    // The engine's title layer sits between two photos with a z index of 7, so a filter that looks
    // only at the first layer or the lowest index would miss it.
    const bridge::RenderPlanDTO engine = plan({engineLayer("/a", "a", 0, 4, 0),
                                               engineLayer(std::string(assetPath), "t", 0, 2, 7),
                                               engineLayer("/b", "b", 3, 8, 1)},
                                              8.0);
    // A title in second place counts the same as no title at all. The photo layers then keep their
    // times and z indices, and the plan keeps its duration and frame times.
    for (const bridge::TimelineDTO& t : {timeline({clip("a", "/a", 4.0), oldTitle(5.0)}), timeline({})}) {
        const bridge::RenderPlanDTO out = injectTitleLayer(engine, t);
        EXPECT_EQ(texts(out.layers), texts({engine.layers[0], engine.layers[2]}));
        EXPECT_EQ(out.duration_secs, 8.0);
        EXPECT_EQ(out.frame_times, engine.frame_times);
        EXPECT_EQ(out.fps, 30.0);
    }
}

TEST(TitleSlide, LayerInjectionShiftsThePhotosBehindTheTitle) {
    // The shift is the title's length less the next clip's overlap, with the overlap limited to 0
    // ... 5 s: 5 - 1.5 = 3.5, 6 is cut to 5 and gives 0, and -2 is raised to 0 and gives 5.
    const struct {
        const char* name;
        double nextTransition;
        double shift;
    } cases[] = {
        {"overlap 1.5", 1.5, 3.5},
        {"overlap longer than the title", 6.0, 0.0},
        {"negative overlap", -2.0, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bridge::TimelineDTO t = timeline({oldTitle(5.0), clip("a", "/a", 4.0, c.nextTransition)});
        // The engine's own title layer has the wrong times and clip id. It must be replaced, not
        // moved, or the plan would show two titles.
        const bridge::RenderPlanDTO engine =
            plan({engineLayer(std::string(assetPath), "stale", 1, 2, 0), engineLayer("/a", "a", 0, 4, 0)}, 4.0);
        const bridge::RenderPlanDTO out = injectTitleLayer(engine, t);

        bridge::LayerDTO title;
        title.asset_path = "corvinelle://title-slide";
        title.clip_id = "corvinelle-title-slide";
        title.start_secs = 0.0;
        title.end_secs = 5.0;
        title.ken_burns = bridge::KenBurnsDTO{{0, 0, 1, 1}, {0, 0, 1, 1}};
        bridge::TransitionParamsDTO plain;
        plain.kind = "crossfade_depth";
        plain.ease = "smooth";
        title.transition_in = plain;
        // The title takes z index 0, so the photo moves up from 0 to 1 while both its times grow
        // by the same shift.
        EXPECT_EQ(texts(out.layers), texts({title, engineLayer("/a", "a", c.shift, 4.0 + c.shift, 1)}));

        // Duration and frame times are worked out again from the timeline, since the 4 s of the
        // engine's plan don't include the title.
        const double total = motion::TimelineMath::totalDuration(motion::TimelineMath::ranges(t), 0.0);
        EXPECT_NEAR(out.duration_secs, total, kEps);
        EXPECT_EQ(out.frame_times, motion::TimelineMath::frameTimes(total, 30.0));
        EXPECT_EQ(out.width, 1920U);
    }
}

TEST(TitleSlide, LayerInjectionEdges) {
    // The title alone in an empty plan; fps 0 keeps fps 0 and uses a 1/30 grid.
    const bridge::RenderPlanDTO alone = injectTitleLayer(plan({}, 0.0, 0.0), timeline({oldTitle(2.0)}));
    ASSERT_EQ(alone.layers.size(), 1U);
    EXPECT_EQ(alone.layers[0].asset_path, "corvinelle://title-slide");
    EXPECT_EQ(alone.fps, 0.0);
    EXPECT_EQ(alone.frame_times.size(), 60U);
    EXPECT_EQ(alone.frame_times.back(), 59.0 / 30.0);
    // Even a title of no length leaves one frame at 0, so the list of frame times is not empty.
    EXPECT_EQ(injectTitleLayer(plan({}), timeline({oldTitle(0.0)})).frame_times, std::vector<double>{0.0});

    // A plan that already went through the injection is shifted again: callers pass fresh plans.
    const bridge::TimelineDTO t = timeline({oldTitle(5.0), clip("a", "/a", 4.0)});
    const bridge::RenderPlanDTO fresh = plan({engineLayer("/a", "a", 0, 4, 0)});
    const bridge::RenderPlanDTO twice = injectTitleLayer(injectTitleLayer(fresh, t), t);
    ASSERT_EQ(twice.layers.size(), 2U);
    // Each pass adds 5 - 1.5 = 3.5 s and one z step, which makes 7 s and index 2. The title of the
    // first pass is replaced, so there are still two layers.
    EXPECT_NEAR(twice.layers[1].start_secs, 7.0, kEps);
    EXPECT_EQ(twice.layers[1].z_index, 2);
}

TEST(TitleSlide, MediaPathsLeaveOutOnlyTheTitle) {
    const std::vector<bridge::ClipDTO> clips{clip("1", "a", 1), oldTitle(4), clip("2", "b", 1), clip("3", "a", 1)};
    // Order and repeats are kept: "a" is used by two clips and listed twice.
    EXPECT_EQ(mediaPaths(clips), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_TRUE(mediaPaths({}).empty());
}

TEST(TitleSlide, PlateStaysOpaqueUntilTheExitThenFollowsTheChoreography) {
    const double d = 6.342857;  // crossfade_depth: the exit begins at 3.7 s
    EXPECT_EQ(plateOpacity(3.69, d, 0.4), 1.0);
    EXPECT_EQ(plateOpacity(0.0, d, -5.0), 1.0);
    // From 3.7 s on, the plate takes the choreography's opacity limited to 0 ... 1, so 1.3 gives 1
    // and -0.2 gives 0. That still holds after the title's end, as 9.0 shows; before 3.7 s the
    // third argument has no effect.
    const struct { double t, choreography, plate; } cases[] = {
        {3.7, 1.3, 1.0}, {3.7, -0.2, 0.0}, {3.7, 0.4, 0.4}, {5.0, 0.25, 0.25}, {d, 0.0, 0.0}, {9.0, 0.7, 0.7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t << " " << c.choreography);
        EXPECT_EQ(plateOpacity(c.t, d, c.choreography), c.plate);
    }
}

TEST(TitleSlide, TextAndDecorationFollowTheTextMotion) {
    for (const double t : {0.0, 0.5, 1.0, 2.0, 3.0, 4.3}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(textOpacity(t, 4.46), TitleSlideMotion::sample(t, 4.46, true).opacity);
        EXPECT_EQ(textOpacity(t, 4.46, false), TitleSlideMotion::sample(t, 4.46, false).opacity);
        EXPECT_EQ(decorationOpacity(t, 4.46, true), TitleSlideMotion::sample(t, 4.46, true, 0.8).opacity);
    }
    // The decoration starts 0.8 s after the text, so at that instant it is still hidden while the
    // text has begun to show.
    EXPECT_EQ(decorationOpacity(0.8, 4.46, true), 0.0);
    EXPECT_GT(textOpacity(0.8, 4.46), 0.0);
}

}  // namespace
}  // namespace corvinelle::looks::TitleSlide
