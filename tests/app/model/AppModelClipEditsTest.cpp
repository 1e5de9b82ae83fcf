/*
 * Exercises clip trims, duration resets and focus points on a model that works with a scripted
 * engine. An edit passes through an undo step, an override keyed by the file's path and the
 * model's own timeline; the tests check these separately, because a refused or failed call changes
 * some of them and not others. Trims leave the engine's timeline alone, while a reset rebuilds
 * through the engine and a focus point is handed to it. The calls that return tasks are run to
 * their end before anything is checked.
 */
#include "app/model/AppModel.h"

#include "app/bridge/CorvinelleError.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/TimelineMath.h"
#include "tests/app/model/EditProject.h"
#include "tests/app/model/SignalCount.h"
#include "tests/app/support/QtPrinters.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::model {
namespace {

namespace TimelineMath = motion::TimelineMath;
using Access = AppModelTestAccess;
using testsupport::runToEnd;

// The search result is dereferenced unchecked, so a timeline must exist and hold a clip for the
// path. Callers read one field at once, since the next edit may change or replace the clip.
const bridge::ClipDTO& clipOf(const AppModel& m, const std::string& path) {
    const auto& clips = m.timeline()->clips;
    return *std::ranges::find(clips, path, &bridge::ClipDTO::asset_path);
}

using ClipTrims = EditProject;

TEST_F(ClipTrims, ADragIsOneUndoStepOneReloadAndPatchesWithoutTheEngine) {
    import();
    const bridge::TimelineDTO engineBefore = engine_->timeline();
    const std::string path = photo(2);
    const double design = clipOf(m(), path).duration_secs;
    ReloadCount reloads;
    // The last argument marks the release and is true at step 20 alone. The drag ends at design +
    // 20 * 0.1, two seconds longer than designed.
    for (int step = 1; step <= 20; ++step) m().setClipTrim(path, design + step * 0.1, 0.0, step == 20);

    EXPECT_EQ(undoNames(), std::vector<std::string>{"Trim Clip"});
    // The step returns to the state before the drag: no override.
    EXPECT_TRUE(Access::undoStack(m()).undoEntries()[0].document.durationOverrides.empty());
    // The nineteen steps before the release must not reload; one reload for the whole drag is all
    // that is allowed.
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_NEAR(clipOf(m(), path).duration_secs, design + 2.0, 1e-9);
    EXPECT_TRUE(m().hasDurationOverrides());

    engine_->clearCalls();
    // The trim is patched into the model's copy, so the engine still reports the timeline from
    // before the drag.
    EXPECT_EQ(engine_->timeline(), engineBefore);

    ASSERT_TRUE(m().renderPlan());
    const auto ranges = TimelineMath::ranges(*m().timeline());
    // The render plan is patched along with the timeline. Each layer must start and end with its
    // clip, including the clips after the trimmed one, which have moved by two seconds.
    for (const auto& layer : m().renderPlan()->layers) {
        SCOPED_TRACE(layer.clip_id);
        const auto at = TimelineMath::index(layer.clip_id, ranges);
        ASSERT_TRUE(at);
        EXPECT_DOUBLE_EQ(layer.start_secs, ranges[*at].start);
        EXPECT_DOUBLE_EQ(layer.end_secs, ranges[*at].end);
    }
    EXPECT_DOUBLE_EQ(m().timeline()->total_duration_secs, TimelineMath::totalDuration(ranges, 0));

    // Two clips without a release: the keys differ, so two steps.
    m().setClipTrim(photo(0), design + 1, 0.0, false);
    m().setClipTrim(photo(1), design + 1, 0.0, false);
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Trim Clip", "Trim Clip", "Trim Clip"}));
}

TEST_F(ClipTrims, BackToTheDesignedLengthDropsTheOverride) {
    import();
    const std::string still = photo(0);
    const double design = clipOf(m(), still).duration_secs;
    m().setClipTrim(still, design + 1.0, 0.0);
    EXPECT_TRUE(m().hasDurationOverrides());
    // A length within a small tolerance of the design counts as the design: 0.015 s off removes
    // the override instead of storing a new one.
    m().setClipTrim(still, design + 0.015, 0.0);
    EXPECT_FALSE(m().hasDurationOverrides());

    const double videoDesign = clipOf(m(), video()).duration_secs;
    m().setClipTrim(video(), 2.5, 1.0);
    EXPECT_TRUE(m().videoHasTrim(video()));
    EXPECT_NEAR(clipOf(m(), video()).trim_in_secs, 1.0, 1e-9);
    // The in point has a tolerance as well. Length and in point both have to be back before the
    // override goes, and 0.01 s counts as the start of the video.
    m().setClipTrim(video(), videoDesign, 0.01);
    EXPECT_FALSE(m().hasDurationOverrides());
    EXPECT_FALSE(m().videoHasTrim(video()));
}

TEST_F(ClipTrims, APathWithoutAClipIsClampedAndWithoutATimelineOnlyTheOverrideChanges) {
    import();
    const std::string loose = (root_ / "elsewhere.jpg").string();
    // The file is not in the timeline, so its designed length is planted by hand; the trim then
    // has a design to compare with.
    Access::designedDurations(m())[loose] = 4.0;
    m().setClipTrim(loose, 0.1, 3.0);  // below a still's minimum; a still keeps no in point
    const auto stored = Access::durationOverrides(m()).at(loose);
    EXPECT_EQ(stored.durationSecs, ClipLengthRules::minStillSecs);
    EXPECT_EQ(stored.inSecs, 0.0);
    EXPECT_EQ(m().timeline()->clips.size(), 7u);

    // The factory throws, which leaves this model without an engine and without a timeline. The
    // override and its undo step are still expected, but no timeline signal and no autosave.
    AppModel bare([]() -> std::shared_ptr<bridge::CorvinelleBridge> { throw Error::session(); });
    SignalCount timelineSignals(&bare, &AppModel::timelineChanged);
    Access::designedDurations(bare)["/nowhere/a.jpg"] = 4.0;
    bare.setClipTrim("/nowhere/a.jpg", 5.0, 0.0);
    EXPECT_EQ(Access::durationOverrides(bare).at("/nowhere/a.jpg").durationSecs, 5.0);
    EXPECT_TRUE(Access::undoStack(bare).canUndo());
    EXPECT_FALSE(bare.timeline());
    EXPECT_EQ(timelineSignals.count(), 0);
    EXPECT_FALSE(Access::autosavePending(bare));
}

TEST_F(ClipTrims, ResetVideoLengthLeavesStillsAndRestoresTheWholeVideo) {
    import();
    const std::string still = photo(3);
    const double stillDesign = clipOf(m(), still).duration_secs;
    m().setClipTrim(still, stillDesign + 1.0, 0.0);
    // Resetting a still as if it were a video must do nothing, so its override survives.
    m().resetVideoLength(still);
    EXPECT_TRUE(Access::durationOverrides(m()).contains(still));

    m().setClipTrim(video(), 2.5, 1.0);
    EXPECT_TRUE(m().videoHasTrim(video()));
    m().resetVideoLength(video());
    EXPECT_FALSE(Access::durationOverrides(m()).contains(video()));
    EXPECT_FALSE(m().videoHasTrim(video()));
    EXPECT_NEAR(clipOf(m(), video()).duration_secs, 4.0, 0.05);

    // The tests in their order: in point, override, length against the design.
    const struct {
        const char* name;
        double trimIn, length;
        bool stored, trimmed;
    } cases[] = {
        {"untouched", 0.0, 0.0, false, false},
        {"in point", 0.5, 0.0, false, true},
        {"override", 0.0, 0.0, true, true},
        {"shorter than designed", 0.0, -1.0, false, true},
        {"within 0.05 s", 0.0, -0.04, false, false},
    };
    const bridge::TimelineDTO original = *m().timeline();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh copy of the untouched timeline, so the changes of one
        // case do not add up with those of the next.
        bridge::TimelineDTO t = original;
        auto& clip = *std::ranges::find(t.clips, video(), &bridge::ClipDTO::asset_path);
        clip.trim_in_secs = c.trimIn;
        clip.duration_secs += c.length;
        m().setTimeline(t);
        // Cleared after the timeline is set, so that the override case is the one row with a
        // stored entry. Its clip has the designed length and no in point, which leaves the
        // override as the sole reason for a trim.
        Access::durationOverrides(m()).clear();
        if (c.stored) Access::durationOverrides(m())[video()] = {3.0, 0.0};
        EXPECT_EQ(m().videoHasTrim(video()), c.trimmed);
    }
    EXPECT_FALSE(m().videoHasTrim(still));
    EXPECT_FALSE(m().videoHasTrim(std::string(looks::TitleSlide::assetPath)));
}

TEST_F(ClipTrims, ResetDurationsRebuildsOnceAndCountsTheEnginesClips) {
    import(true);
    // With nothing overridden, the reset records no step and does not call the engine.
    runToEnd(m().resetDurations());
    EXPECT_TRUE(undoNames().empty());
    EXPECT_TRUE(engine_->calls().empty());

    m().setClipTrim(photo(1), 6.0, 0.0);
    m().setClipTrim(video(), 2.5, 1.0);
    ReloadCount reloads;
    runToEnd(m().resetDurations());
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Trim Clip", "Trim Clip", "Reset Durations"}));
    EXPECT_FALSE(m().hasDurationOverrides());
    // Two overrides are dropped by a single rebuild, not by one for each clip.
    EXPECT_EQ(std::ranges::count(engine_->calls(), "buildTimeline"), 1);
    const auto& t = *m().timeline();
    ASSERT_EQ(t.clips.size(), 8u);  // the title on top of the engine's seven
    EXPECT_EQ(m().status(), QString::fromStdString("Slide durations reset · 7 clips · " +
                                                   std::string(QByteArray::number(t.total_duration_secs, 'f', 1)) + "s"));
    EXPECT_EQ(clipOf(m(), video()).trim_in_secs, 0.0);
    EXPECT_EQ(reloads.count(), 1);
}

TEST_F(ClipTrims, AFailingResetShowsTheErrorAndStartsEveryClipAtItsSource) {
    import();
    m().setClipTrim(video(), 2.5, 1.0);
    const double kept = clipOf(m(), video()).duration_secs;
    engine_->failNext("buildTimeline", "cannot build");
    ReloadCount reloads;
    // The overrides and in points are gone although the rebuild failed, but the clip keeps its
    // trimmed length because no new timeline arrived. The old timeline stays on show, so there is
    // no reload.
    runToEnd(m().resetDurations());
    EXPECT_EQ(m().status(), "cannot build");
    EXPECT_EQ(clipOf(m(), video()).trim_in_secs, 0.0);
    EXPECT_EQ(clipOf(m(), video()).duration_secs, kept);
    for (const auto& clip : m().timeline()->clips) EXPECT_EQ(clip.trim_in_secs, 0.0);
    EXPECT_EQ(reloads.count(), 0);
    EXPECT_FALSE(m().hasDurationOverrides());
}

using FocusPoints = EditProject;

TEST_F(FocusPoints, APointIsClampedNarrowedStoredAndReported) {
    import(true);
    const bridge::ClipDTO target = m().timeline()->clips[2];
    runToEnd(m().setFocus(target.id, 1.3, -0.2));
    // Copied into a local, because the iterator found below needs a container that outlives the
    // search.
    const auto engineClips = engine_->timeline().clips;
    const auto engineClip = std::ranges::find(engineClips, target.id, &bridge::ClipDTO::id);
    EXPECT_EQ(engineClip->focus, (bridge::FocusDTO{"manual", 1.0, 0.0}));
    EXPECT_EQ(Access::focusOverrides(m()).at(target.asset_path), (document::FocusOverride{1.0, 0.0}));
    EXPECT_EQ(m().timeline()->clips[2].focus, (bridge::FocusDTO{"manual", 1.0, 0.0}));
    EXPECT_EQ(m().status(), "Focus · 100%, 0%");

    runToEnd(m().setFocus(target.id, 0.42, 0.58));
    EXPECT_EQ(m().status(), "Focus · 42%, 58%");
    // The point passes through a float on its way, so the stored double is 0.42f widened, about
    // 0.41999999, and comparing it with 0.42 would fail.
    EXPECT_EQ(Access::focusOverrides(m()).at(target.asset_path).x, double(0.42f));
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Focus", "Focus"}));

    // Values that are not finite fall back to the centre. Infinity is not clamped to 1 as 1.3 was.
    runToEnd(m().setFocus(target.id, NAN, INFINITY));
    EXPECT_EQ(Access::focusOverrides(m()).at(target.asset_path), (document::FocusOverride{0.5, 0.5}));

    engine_->clearCalls();
    m().setStatus("kept");
    // The title has no focus point: the call leaves the engine, the status and the undo steps as
    // they were, hence still the three steps from above.
    runToEnd(m().setFocus(std::string(looks::TitleSlide::clipId), 0.1, 0.1));
    EXPECT_TRUE(engine_->calls().empty());
    EXPECT_EQ(m().status(), "kept");
    EXPECT_EQ(undoNames().size(), 3u);
}

TEST_F(FocusPoints, ARefusedPointKeepsItsStepOpenForTheNextPlacement) {
    import();
    const auto before = Access::focusOverrides(m());
    runToEnd(m().setFocus("nope", 0.3, 0.3));
    EXPECT_EQ(m().status(), "Invalid argument: bad clip id: nope");
    EXPECT_EQ(Access::focusOverrides(m()), before);
    // The first refusal leaves its step open under the same key, so this second attempt joins it.
    // Accepted placements close theirs, which is why the test above sees one step for each.
    runToEnd(m().setFocus("nope", 0.4, 0.4));
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Focus"});
}

}  // namespace
}  // namespace corvinelle::model
