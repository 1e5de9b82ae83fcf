/*
 * Checks how the model takes over a timeline: what adoption does to order, selection, lengths,
 * status and project files, and how a refresh or an energy change runs it again. The first group
 * adopts hand-built DTOs and needs no media. The fixture tests write real photos and a video, then
 * push lengths, build, fetch and adopt, first on the model's own engine and later on a scripted
 * one that records calls and can be told to fail. Tasks are run to their end one by one, except
 * where concurrent chains are compared.
 */
#include "app/model/AppModel.h"

#include "app/bridge/CorvinelleError.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/TimelineMath.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/model/ScriptedBridge.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/VideoFixtures.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace corvinelle::model {
namespace {

namespace fs = std::filesystem;
namespace TitleSlide = looks::TitleSlide;
namespace TimelineMath = motion::TimelineMath;
using namespace std::chrono_literals;
using Access = AppModelTestAccess;
using testsupport::runToEnd;
using testsupport::writeNoisePhoto;

const std::string kTitle{TitleSlide::assetPath};

// The id is made from the path, so a test can name the clip it expects without reading the
// timeline. The 1 s transition overlaps neighbours: lengths of 8 and 4 s give a total of 11 s.
bridge::ClipDTO clip(const std::string& path, double secs = 4.0) {
    bridge::ClipDTO c;
    c.id = "id-" + path;
    c.asset_path = path;
    c.duration_secs = secs;
    c.transition = "crossfade";
    c.transition_secs = 1.0;
    return c;
}

bridge::TimelineDTO timelineOf(const std::vector<std::string>& paths) {
    bridge::TimelineDTO t;
    for (const auto& path : paths) t.clips.push_back(clip(path));
    return t;
}

std::size_t countOf(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<std::size_t>(std::ranges::count(calls, name));
}

// The pushes an import makes before its build, then the build, fetch and adoption.
async::Task<void> syncBuildAdopt(AppModel& m) {
    // The engine must know the video lengths before it builds, or the build would lay the clips
    // out without them.
    co_await Access::syncVideoDurationsToCore(m);
    auto fetched = co_await Access::buildAndFetch(m, true);
    Access::adoptFetched(m, std::move(fetched));
}

// Works the end out again from the clip ranges instead of reading total_duration_secs, so that
// field can be checked against it.
double rangesEnd(const bridge::TimelineDTO& t) { return TimelineMath::totalDuration(TimelineMath::ranges(t), 0.0); }

// ---- Adoption of hand-made timelines ----

TEST(AppModelAdoption, TheOrderFollowsTheClipsAndTheTitlePathLeavesIt) {
    AppModel m;
    // The saved order holds x and the title, neither of which has a clip in the new timeline, and
    // lacks c, which has one. b and a keep their saved places, x and the title go, and c is
    // appended.
    m.setMediaOrder({"/nowhere/b.jpg", kTitle, "/nowhere/a.jpg", "/nowhere/x.jpg"});
    Access::adoptTimeline(m, timelineOf({"/nowhere/a.jpg", "/nowhere/b.jpg", "/nowhere/c.jpg"}));
    EXPECT_EQ(m.mediaOrder(), (TextList{"/nowhere/b.jpg", "/nowhere/a.jpg", "/nowhere/c.jpg"}));
    EXPECT_EQ(m.timeline()->clips.size(), 3u);
    EXPECT_EQ(m.selectedClipId(), "id-/nowhere/a.jpg");  // an empty selection moves to the first clip
}

TEST(AppModelAdoption, AnEmptyEngineTimelineKeepsTheFilesAndEmptiesTheOrder) {
    AppModel m;
    m.setMediaFiles({"/nowhere/a.jpg"});
    m.setMediaOrder({"/nowhere/a.jpg"});
    m.setSelectedClipId("gone");
    m.setSelectedClipIds({"gone"});
    Access::adoptTimeline(m, bridge::TimelineDTO{});
    EXPECT_EQ(m.status(), "Timeline ready · 0 clips · 0.0s");
    EXPECT_TRUE(m.mediaOrder().empty());
    EXPECT_EQ(m.mediaFiles(), (PathList{"/nowhere/a.jpg"}));
    EXPECT_FALSE(m.selectedClipId());
    EXPECT_TRUE(m.selectedClipIds().empty());
    ASSERT_TRUE(m.timeline());
    EXPECT_TRUE(m.timeline()->clips.empty());
}

TEST(AppModelAdoption, TheTitleAloneIsCountedSelectedAndClearedWhenTurnedOff) {
    AppModel m;
    m.setTitleSlideEnabled(true);
    // The engine's timeline holds no title; adoption puts the title clip in, so an empty timeline
    // still ends with one clip.
    Access::adoptTimeline(m, bridge::TimelineDTO{});
    ASSERT_EQ(m.timeline()->clips.size(), 1u);
    EXPECT_TRUE(TitleSlide::isTitleClip(m.timeline()->clips[0]));
    EXPECT_EQ(m.status(), "Timeline ready · 1 clips · 4.5s");
    EXPECT_EQ(m.selectedClipId(), std::string(TitleSlide::clipId));
    EXPECT_EQ(Access::designedDurations(m).at(kTitle), TitleSlide::durationSecs(0.6));

    m.setTitleSlideEnabled(false);
    Access::clearTitleOnlyTimelineIfNeeded(m);
    EXPECT_FALSE(m.timeline());
    EXPECT_FALSE(m.renderPlan());
    EXPECT_FALSE(m.selectedClipId());

    // A timeline with media stays.
    Access::adoptTimeline(m, timelineOf({"/nowhere/a.jpg"}));
    Access::clearTitleOnlyTimelineIfNeeded(m);
    EXPECT_TRUE(m.timeline());
}

TEST(AppModelAdoption, DesignedLengthsAreTakenBeforeTheOverridesWhichAreCorrected) {
    AppModel m;
    // A still may stretch to twice its design: 4 s allows 8 s at most.
    Access::durationOverrides(m)["/nowhere/a.jpg"] = {20.0, 3.0};
    // The override asks for 20 s and is cut to 2 × 4 = 8 s. The 4 s must be recorded before that:
    // were the stretched 8 s taken as the design, the next adoption would allow 16 s.
    Access::adoptTimeline(m, timelineOf({"/nowhere/a.jpg", "/nowhere/b.jpg"}));
    EXPECT_EQ(Access::designedDurations(m).at("/nowhere/a.jpg"), 4.0);
    EXPECT_EQ(m.timeline()->clips[0].duration_secs, 8.0);
    EXPECT_EQ(m.timeline()->clips[0].trim_in_secs, 0.0);
    // The stored override is corrected too, not just the clip, so the excessive 20 s cannot come
    // back with the next adoption.
    EXPECT_EQ(Access::durationOverrides(m).at("/nowhere/a.jpg").durationSecs, 8.0);
    EXPECT_EQ(m.timeline()->total_duration_secs, 11.0);  // 8 + 4 - 1 s of overlap
    EXPECT_EQ(m.status(), "Timeline ready · 2 clips · 11.0s");
}

// ---- The real engine ----

// Six photos and a 4 s H.264 clip in one folder, the folder scanned by the model's engine.
class EngineProject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The tests compare paths as plain text, so symlinks in the temporary path are resolved
        // before anything is built on it.
        root_ = fs::canonical(dir_.path().toStdString());
        folder_ = root_ / "media";
        fs::create_directories(folder_);
        // Each photo gets its own seed (100, 8019, 15938 and so on), because the engine drops
        // near-duplicates and the counts below rely on all six.
        for (unsigned i = 0; i < 6; ++i) writeNoisePhoto(folder_ / ("photo-" + std::to_string(i) + ".jpg"), 100 + i * 7919);
        testsupport::BarCodeClipSpec spec;
        spec.frameCount = 120;  // 4 s at 30 fps
        testsupport::writeBarCodeClip(folder_ / "clip.mp4", spec);
    }
    // Does by hand the two halves of adding a folder: the engine scans it, then the model lists it
    // among its folders. The 7 is six photos and the video.
    void addFolder(AppModel& m) {
        ASSERT_EQ(Access::bridge(m)->addFolder(folder_.string()), 7);
        m.setFolders({folder_});
    }

    QTemporaryDir dir_;
    fs::path root_;
    fs::path folder_;
};

TEST_F(EngineProject, AVideoLastsItsProbedLengthAndTheStatusReportsTheRangesEnd) {
    AppModel m;
    addFolder(m);
    runToEnd(syncBuildAdopt(m));
    ASSERT_TRUE(m.timeline());
    const auto& clips = m.timeline()->clips;
    ASSERT_EQ(clips.size(), 7u);
    const auto video = std::ranges::find(clips, (folder_ / "clip.mp4").string(), &bridge::ClipDTO::asset_path);
    ASSERT_NE(video, clips.end());
    EXPECT_NEAR(video->duration_secs, 4.0, 0.05);
    // Compared exactly: the published total has to be the end of the last range, not a sum of clip
    // lengths that ignores overlaps.
    EXPECT_EQ(m.timeline()->total_duration_secs, rangesEnd(*m.timeline()));
    EXPECT_EQ(m.status(), QString::fromStdString(TimelineAdoption::statusText(7, rangesEnd(*m.timeline()))));
    EXPECT_EQ(m.mediaOrder().size(), 7u);
    ASSERT_TRUE(m.renderPlan());
    EXPECT_EQ(m.renderPlan()->layers.size(), 7u);
}

TEST_F(EngineProject, TheTitleLeadsTheTimelineAndThePlanFollowsTheRanges) {
    AppModel m;
    // As a load sets it: no title-only timeline in between.
    Access::isRestoring(m) = true;
    m.setTitleSlideEnabled(true);
    Access::isRestoring(m) = false;
    addFolder(m);
    runToEnd(syncBuildAdopt(m));
    const auto& t = *m.timeline();
    ASSERT_EQ(t.clips.size(), 8u);
    EXPECT_TRUE(TitleSlide::isTitleClip(t.clips[0]));
    // The selection passes over the title to the first media clip, unlike the case where the title
    // stands alone.
    EXPECT_EQ(m.selectedClipId(), t.clips[1].id);
    EXPECT_EQ(m.status(), QString::fromStdString(TimelineAdoption::statusText(8, rangesEnd(t))));

    ASSERT_TRUE(m.renderPlan());
    const auto& layers = m.renderPlan()->layers;
    ASSERT_EQ(layers.size(), 8u);
    const auto ranges = TimelineMath::ranges(t);
    for (const auto& layer : layers) {
        SCOPED_TRACE(layer.clip_id);
        const auto at = TimelineMath::index(layer.clip_id, ranges);
        ASSERT_TRUE(at);
        EXPECT_DOUBLE_EQ(layer.start_secs, ranges[*at].start);
        EXPECT_DOUBLE_EQ(layer.end_secs, ranges[*at].end);
        if (layer.clip_id == TitleSlide::clipId) {
            EXPECT_EQ(layer.z_index, 0);
        }
    }
}

TEST_F(EngineProject, AFileTheEngineDropsAsANearDuplicateLeavesTheProject) {
    const fs::path loose = root_ / "loose";
    fs::create_directories(loose);
    writeNoisePhoto(loose / "big.jpg", 5);
    const QImage big(QString::fromStdString((loose / "big.jpg").string()));
    // Half the size and encoded again: a different file with the same picture.
    ASSERT_TRUE(big.scaled(big.size() / 2).save(QString::fromStdString((loose / "small.jpg").string()), "JPEG", 92));

    AppModel m;
    const PathList files{loose / "big.jpg", loose / "small.jpg"};
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.string());
    ASSERT_EQ(Access::bridge(m)->addFiles(paths), 2);
    m.setMediaFiles(files);
    runToEnd(syncBuildAdopt(m));
    ASSERT_EQ(m.timeline()->clips.size(), 1u);
    // The survivor is read from the timeline, so the test does not fix which of the two the engine
    // keeps.
    EXPECT_EQ(m.mediaFiles(), (PathList{m.timeline()->clips[0].asset_path}));
}

TEST_F(EngineProject, FilesAddedButNotYetBuiltSurviveARefresh) {
    AppModel m;
    addFolder(m);
    runToEnd(syncBuildAdopt(m));

    // As an import adds files: to the engine first, then to the project, then builds later.
    const fs::path loose = root_ / "loose";
    fs::create_directories(loose);
    writeNoisePhoto(loose / "one.jpg", 77);
    writeNoisePhoto(loose / "two.jpg", 78);
    // The returned count covers the whole engine: 7 from the folder and these 2.
    ASSERT_EQ(Access::bridge(m)->addFiles({(loose / "one.jpg").string(), (loose / "two.jpg").string()}), 9);
    const PathList files{loose / "one.jpg", loose / "two.jpg"};
    m.setMediaFiles(files);

    // A refresh fetches the timeline already built, which has no clips for the new files. Dropping
    // files without a clip, as an adoption after a build does, would lose them here before they
    // were ever built.
    runToEnd(Access::refreshTimelineFromBridge(m));
    EXPECT_EQ(m.timeline()->clips.size(), 7u);
    EXPECT_EQ(m.mediaFiles(), files);

    runToEnd(syncBuildAdopt(m));
    EXPECT_EQ(m.timeline()->clips.size(), 9u);
    EXPECT_EQ(m.mediaFiles(), files);
}

TEST_F(EngineProject, ARefreshReappliesTheSavedFocusPoints) {
    AppModel m;
    addFolder(m);
    runToEnd(syncBuildAdopt(m));
    // Copied, because the refresh replaces the timeline that this string belongs to.
    const std::string path = m.timeline()->clips[2].asset_path;
    Access::focusOverrides(m)[path] = {0.25, 0.75};
    Access::focusOverrides(m)["/nowhere/else.jpg"] = {0.5, 0.5};
    runToEnd(Access::refreshTimelineFromBridge(m));
    EXPECT_EQ(m.timeline()->clips[2].focus, (bridge::FocusDTO{"manual", 0.25, 0.75}));
    EXPECT_EQ(m.timeline()->clips[1].focus.type, "auto");
}

// ---- Failures and pushes, watched ----

class ScriptedProject : public EngineProject {
protected:
    void SetUp() override {
        EngineProject::SetUp();
        // An ASSERT that fails in the base SetUp returns only from that function, so the failure
        // has to be asked for before going on.
        if (HasFatalFailure()) return;
        engine_ = ScriptedBridge::make();
        model_ = std::make_unique<AppModel>([engine = engine_] { return engine; });
    }
    // Ends the model while the engine and the scratch folder still exist.
    void TearDown() override { model_.reset(); }

    std::shared_ptr<ScriptedBridge> engine_;
    std::unique_ptr<AppModel> model_;
};

TEST_F(ScriptedProject, AFailingPlanLeavesNoPlanButTheTimelineIsPublished) {
    addFolder(*model_);
    // The plan is an extra to the timeline: its failure does not stop the adoption, which still
    // reports the 7 clips.
    engine_->failNext("renderPlan", "no plan today");
    runToEnd(syncBuildAdopt(*model_));
    EXPECT_FALSE(model_->renderPlan());
    ASSERT_TRUE(model_->timeline());
    EXPECT_EQ(model_->timeline()->clips.size(), 7u);
    EXPECT_TRUE(model_->status().startsWith("Timeline ready · 7 clips · "));
}

TEST_F(ScriptedProject, ARefreshWithoutABuiltTimelineShowsTheTitleAlone) {
    model_->setTitleSlideEnabled(true);
    // With nothing built the engine's fetch fails, and the enabled title is enough to publish a
    // timeline of its own.
    engine_->failNext("timeline", "No timeline has been built");
    runToEnd(Access::refreshTimelineFromBridge(*model_));
    ASSERT_TRUE(model_->timeline());
    ASSERT_EQ(model_->timeline()->clips.size(), 1u);
    EXPECT_TRUE(TitleSlide::isTitleClip(model_->timeline()->clips[0]));

    // With the title off, a failing refresh leaves the timeline as it was.
    model_->setTitleSlideEnabled(false);
    engine_->failNext("timeline", "No timeline has been built");
    runToEnd(Access::refreshTimelineFromBridge(*model_));
    EXPECT_EQ(model_->timeline()->clips.size(), 1u);
}

TEST_F(ScriptedProject, PhotosAloneSendNoLengths) {
    // Removed before the scan, so the engine counts 6 and the project holds no video.
    fs::remove(folder_ / "clip.mp4");
    ASSERT_EQ(engine_->addFolder(folder_.string()), 6);
    model_->setFolders({folder_});
    runToEnd(Access::syncVideoDurationsToCore(*model_));
    EXPECT_TRUE(engine_->calls() == std::vector<std::string>{"addFolder"});

    // A video inside a dot-folder is not picked up by the search for videos, so the folder still
    // counts as photos alone.
    fs::create_directories(folder_ / ".hidden");
    testsupport::writeBarCodeClip(folder_ / ".hidden" / "clip.mp4");
    runToEnd(Access::syncVideoDurationsToCore(*model_));
    EXPECT_EQ(countOf(engine_->calls(), "setAssetDurations"), 0u);
}

TEST_F(ScriptedProject, TheEnergyRebuildsOnlyWhenThereIsATimeline) {
    model_->setDynamics(0.9);
    // The applies below are called directly; a debounced one firing on a slow machine would take
    // the scripted failure meant for them.
    Access::cancelDynamicsApply(*model_);
    runToEnd(Access::applyDynamicsToCore(*model_));
    EXPECT_EQ(engine_->calls(), std::vector<std::string>{"setDynamics"});

    addFolder(*model_);
    runToEnd(syncBuildAdopt(*model_));
    // A saved focus point makes the focus pushes visible in the call list.
    Access::focusOverrides(*model_)[model_->timeline()->clips[0].asset_path] = {0.2, 0.2};
    engine_->clearCalls();
    model_->setStatus("before");
    runToEnd(Access::applyDynamicsToCore(*model_));
    const auto calls = engine_->calls();
    EXPECT_EQ(calls.front(), "setDynamics");
    EXPECT_EQ(countOf(calls, "buildTimeline"), 1u);
    EXPECT_EQ(countOf(calls, "renderPlan"), 1u);  // one adoption
    EXPECT_EQ(countOf(calls, "setManualFocus"), 2u);  // before the refresh and within it
    EXPECT_TRUE(model_->status().startsWith("Timeline ready · 7 clips"));

    // A failed rebuild reports the engine's message and keeps the timeline that was there.
    engine_->failNext("buildTimeline", "cannot build");
    runToEnd(Access::applyDynamicsToCore(*model_));
    EXPECT_EQ(model_->status(), "cannot build");
    EXPECT_EQ(model_->timeline()->clips.size(), 7u);
}

TEST(AppModelPushes, WithoutASessionNothingHappens) {
    AppModel m([]() -> std::shared_ptr<bridge::CorvinelleBridge> { throw Error::session(); });
    m.setStatus("kept");
    // With the title on, a failing refresh could publish a title-only timeline and the last check
    // would not hold.
    m.setTitleSlideEnabled(false);
    runToEnd(Access::applyDynamicsToCore(m));
    runToEnd(Access::pushAssetOrderToCore(m));
    runToEnd(Access::syncVideoDurationsToCore(m));
    runToEnd(Access::refreshTimelineFromBridge(m));
    EXPECT_EQ(m.status(), "kept");
    EXPECT_FALSE(m.timeline());
}

TEST(AppModelEngineQueue, JobsOfConcurrentChainsReachTheEngineInTheOrderAsked) {
    const auto engine = ScriptedBridge::make();
    AppModel m([engine] { return engine; });
    engine->holdLockFor(30ms);  // each call is slow: a later chain would overtake an earlier one
    m.setMediaOrder({});
    // The second round asks in the reverse order, which tells the order of asking apart from any
    // fixed ranking of the calls.
    for (int round = 0; round < 2; ++round) {
        engine->clearCalls();
        bool done[3] = {false, false, false};
        // The chain is taken by value, so the coroutine's frame owns it while it runs; the flag is
        // raised only when the chain has ended.
        const auto run = [&](async::Task<void> chain, bool& flag) -> async::Task<void> {
            co_await std::move(chain);
            flag = true;
        };
        if (round == 0) {
            async::spawn(run(Access::pushAssetOrderToCore(m), done[0]));
            async::spawn(run(Access::applyDynamicsToCore(m), done[1]));
            async::spawn(run(Access::refreshTimelineFromBridge(m), done[2]));
        } else {
            async::spawn(run(Access::refreshTimelineFromBridge(m), done[2]));
            async::spawn(run(Access::applyDynamicsToCore(m), done[1]));
            async::spawn(run(Access::pushAssetOrderToCore(m), done[0]));
        }
        ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return done[0] && done[1] && done[2]; }));
        const std::vector<std::string> expected =
            round == 0 ? std::vector<std::string>{"setAssetOrder", "setDynamics", "timeline"}
                       : std::vector<std::string>{"timeline", "setDynamics", "setAssetOrder"};
        EXPECT_EQ(engine->calls(), expected);
    }
}

}  // namespace
}  // namespace corvinelle::model
