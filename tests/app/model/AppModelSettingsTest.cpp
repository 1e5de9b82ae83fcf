/*
 * Writes the model's settings and checks what each write sets off: the announcement, the
 * correction of bad values, the undo step, the autosave and the follow-up work. The first tests
 * use a model without an engine and read its pending flags; the later ones run on a
 * ScriptedBridge, where delays, engine calls and adopted timelines can be counted. A setting
 * passes through correction first, then a comparison with the old value, and only a real change
 * records and schedules. Restoring, undoing and suppressed registration each switch off a
 * different part of that path.
 */
#include "app/model/AppModel.h"

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/document/DocumentWriter.h"
#include "app/document/ProjectStore.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/DeckGrouping.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/model/ScriptedBridge.h"
#include "tests/app/model/SignalCount.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/RunTask.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvinelle::model {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Access = AppModelTestAccess;
using testsupport::runToEnd;
using testsupport::turnEventLoopFor;
using testsupport::turnEventLoopUntil;

// A null session is enough for the setter tests: they look at what the model records and
// schedules, not at what an engine does with it.
std::shared_ptr<bridge::CorvinelleBridge> noSession() { return nullptr; }

std::size_t steps(AppModel& m) { return Access::undoStack(m).undoEntries().size(); }

// For checks that something does not happen, or has settled: there is no condition to wait for, so
// the event loop simply turns for the whole span.
void idle(std::chrono::milliseconds span) {
    turnEventLoopFor(span);
}

// Counts posts of one notification for as long as the counter lives.
class PostCount {
public:
    explicit PostCount(QLatin1StringView name) {
        // The callback holds this, so a counter must stay where it was made; its QObject member
        // already rules out copies and moves.
        bridge::NotificationHub::instance().observe(QString(name), &context_, [this](const QVariant&) { ++count_; });
    }
    int count() const { return count_; }

private:
    QObject context_;
    int count_ = 0;
};

// ---- Every observed setting ----

struct Row {
    // The name of the undo step; with "Undo " in front it is the menu title.
    const char* name;
    const char* key;  // nullptr: recorded without a key
    // Has to write a value that differs from a fresh model's, or no step is recorded.
    std::function<void(AppModel&)> change;
    // Has to write exactly the fresh model's value, so a changed default needs a change here too.
    std::function<void(AppModel&)> same;
};

// The test below knows only the settings listed here, so a new one is covered once it has a row.
std::vector<Row> rows() {
    using namespace looks;
    looks::TitleSlideSettings style;
    // One field off its default is enough to make the settings differ. The lambdas capture both
    // structs by value, since these locals are gone by the time a row is used.
    style.fontSizePoints = 48.0;
    looks::LensEffectsSettings lens;
    lens.vignette = true;
    return {
        {"Energy", "dynamics", [](AppModel& m) { m.setDynamics(0.9); }, [](AppModel& m) { m.setDynamics(0.6); }},
        {"Photo Border", nullptr, [](AppModel& m) { m.setPhotoBorder(PhotoBorderStyle::black); },
         [](AppModel& m) { m.setPhotoBorder(PhotoBorderStyle::white); }},
        {"Border Width", "photoBorderWidth", [](AppModel& m) { m.setPhotoBorderWidth(12.0); },
         [](AppModel& m) { m.setPhotoBorderWidth(8.0); }},
        {"Border Opacity", "photoBorderOpacity", [](AppModel& m) { m.setPhotoBorderOpacity(0.5); },
         [](AppModel& m) { m.setPhotoBorderOpacity(1.0); }},
        {"Torn Edge", nullptr, [](AppModel& m) { m.setPhotoTornEdge(PhotoTornEdgeStyle::rough); },
         [](AppModel& m) { m.setPhotoTornEdge(PhotoTornEdgeStyle::none); }},
        {"Torn Edge Strength", "photoTornEdgeOpacity", [](AppModel& m) { m.setPhotoTornEdgeOpacity(0.5); },
         [](AppModel& m) { m.setPhotoTornEdgeOpacity(1.0); }},
        {"Photo Curl", nullptr, [](AppModel& m) { m.setPhotoCurl(PhotoCurlStyle::subtle); },
         [](AppModel& m) { m.setPhotoCurl(PhotoCurlStyle::none); }},
        {"Photo Shadow", nullptr, [](AppModel& m) { m.setPhotoShadow(PhotoShadowStyle::strong); },
         [](AppModel& m) { m.setPhotoShadow(PhotoShadowStyle::soft); }},
        {"Entry Glow", nullptr, [](AppModel& m) { m.setEntryGlow(EntryGlowStyle::strong); },
         [](AppModel& m) { m.setEntryGlow(EntryGlowStyle::soft); }},
        {"Wind", nullptr, [](AppModel& m) { m.setWindEffect(WindEffectStyle::gentle); },
         [](AppModel& m) { m.setWindEffect(WindEffectStyle::none); }},
        {"Wind Direction", nullptr, [](AppModel& m) { m.setWindDirection(WindDirection::diagonalUp); },
         [](AppModel& m) { m.setWindDirection(WindDirection::horizontal); }},
        {"Light Leak", nullptr, [](AppModel& m) { m.setLightLeak(LightLeakStyle::subtleWarm); },
         [](AppModel& m) { m.setLightLeak(LightLeakStyle::none); }},
        {"Output Format", nullptr, [](AppModel& m) { m.setOutputFormat(document::VideoOutputFormat::square1x1); },
         [](AppModel& m) { m.setOutputFormat(document::VideoOutputFormat::landscape16x9); }},
        {"End Fade", nullptr, [](AppModel& m) { m.setEndFadeToBlack(false); },
         [](AppModel& m) { m.setEndFadeToBlack(true); }},
        {"Title Slide", nullptr, [](AppModel& m) { m.setTitleSlideEnabled(true); },
         [](AppModel& m) { m.setTitleSlideEnabled(false); }},
        {"Title Text", "titleSlideText", [](AppModel& m) { m.setTitleSlideText("Trip"); },
         [](AppModel& m) { m.setTitleSlideText("Slide Title"); }},
        {"Title Style", "titleSlideSettings", [style](AppModel& m) { m.setTitleSlideSettings(style); },
         [](AppModel& m) { m.setTitleSlideSettings({}); }},
        {"Deck of Cards", "deckOfCardsSettings",
         [](AppModel& m) { m.setDeckOfCardsSettings(motion::deck::DeckOfCardsSettings(false)); },
         [](AppModel& m) { m.setDeckOfCardsSettings(motion::deck::DeckOfCardsSettings::defaults); }},
        {"Mute", nullptr, [](AppModel& m) { m.setVideoMutedPaths({"/v/clip.mp4"}); },
         [](AppModel& m) { m.setVideoMutedPaths({}); }},
        {"Lens Effects", "lensEffects", [lens](AppModel& m) { m.setLensEffects(lens); },
         [](AppModel& m) { m.setLensEffects({}); }},
    };
}

TEST(AppModelSettings, ANewValueRecordsItsStepAndTheSameValueOnlyAnnouncesTheWrite) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // A fresh model for each row keeps steps from merging across rows and gives the defaults
        // that the same-value write relies on.
        AppModel m(noSession);
        SignalCount willChange(&m, &AppModel::willChange);
        row.same(m);
        // The write is announced before it is compared, so even an unchanged value gives one
        // signal, though no step and no autosave.
        EXPECT_EQ(willChange.count(), 1);
        EXPECT_EQ(steps(m), 0u);
        EXPECT_FALSE(Access::autosavePending(m));
        EXPECT_FALSE(Access::dynamicsApplyPending(m));

        row.change(m);
        ASSERT_EQ(steps(m), 1u);
        EXPECT_EQ(m.undoMenuTitle(), QStringLiteral("Undo ") + row.name);
        EXPECT_EQ(Access::undoStack(m).undoEntries().back().document, [&] {
            AppModel fresh(noSession);
            auto doc = fresh.makeDocument();
            // The save time is the one field that two documents made at different moments need not
            // share, so it is copied before the comparison.
            doc.savedAt = Access::undoStack(m).undoEntries().back().document.savedAt;
            return doc;
        }()) << "the step holds the state from before the change";
        // A step with a key stays open for further writes under that key. One without a key takes
        // none, so asking with no key has to give false.
        EXPECT_EQ(Access::undoStack(m).wouldMerge(row.key ? std::optional<std::string>(row.key) : std::nullopt),
                  row.key != nullptr);
        EXPECT_TRUE(Access::autosavePending(m));
        // Energy is the only listed setting that schedules a push of the dynamics.
        EXPECT_EQ(Access::dynamicsApplyPending(m), std::string(row.name) == "Energy");
    }
}

TEST(AppModelSettings, KeyedRunsMergeIntoOneStepUntilAnotherStepOrTheEndOfCoalescing) {
    AppModel m(noSession);
    // Opens the step that the writes below are meant to merge into.
    m.setPhotoBorderWidth(9.0);
    // A merged write leaves the stack, and so the menu state, as published: it announces no more
    // than the same write with registration suppressed.
    int suppressedWrites = 0;
    {
        AppModel quiet(noSession);
        quiet.setPhotoBorderWidth(9.0);
        SignalCount willChange(&quiet, &AppModel::willChange);
        Access::withUndoSuppressed(quiet, [&] {
            // Writes 10 to 18, the same nine values as the merged run below and all within the
            // width's limit of 28, so the two signal counts can be compared.
            for (int i = 2; i <= 10; ++i) quiet.setPhotoBorderWidth(8.0 + i);
        });
        suppressedWrites = willChange.count();
    }
    SignalCount willChange(&m, &AppModel::willChange);
    SignalCount titleChanged(&m, &AppModel::undoMenuTitleChanged);
    for (int i = 2; i <= 10; ++i) m.setPhotoBorderWidth(8.0 + i);
    EXPECT_EQ(willChange.count(), suppressedWrites);
    EXPECT_EQ(titleChanged.count(), 0);
    ASSERT_EQ(steps(m), 1u);
    EXPECT_EQ(m.undoMenuTitle(), "Undo Border Width");
    // The step keeps the state before its first write, 8, and not one of the values between; a
    // single undo takes back the whole run.
    EXPECT_EQ(Access::undoStack(m).undoEntries().back().document.photoBorderWidth, 8.0);

    m.setDynamics(0.7);
    // The energy step now lies on top, so this width cannot join the older width step. The three
    // writes here add three steps to the first.
    m.setPhotoBorderWidth(3.0);
    m.setDynamics(0.8);
    EXPECT_EQ(steps(m), 4u);

    m.setPhotoCurl(looks::PhotoCurlStyle::subtle);
    m.setPhotoCurl(looks::PhotoCurlStyle::light);
    EXPECT_EQ(steps(m), 6u) << "a setting without a key records every change";

    // The second write joins the first: seven steps, not eight.
    m.setPhotoBorderWidth(4.0);
    m.setPhotoBorderWidth(5.0);
    EXPECT_EQ(steps(m), 7u);
    // Closes the step on top. The same key then opens a new one, whose document holds the 5
    // reached before it.
    Access::undoStack(m).endCoalescing();
    m.setPhotoBorderWidth(6.0);
    EXPECT_EQ(steps(m), 8u);
    EXPECT_EQ(Access::undoStack(m).undoEntries().back().document.photoBorderWidth, 5.0);
}

TEST(AppModelSettings, OutOfRangeValuesAreCorrectedAndJudgedByTheirCorrectedValue) {
    using Setter = void (AppModel::*)(double);
    using Getter = double (AppModel::*)() const;
    const double nan = std::nan("");
    // Widths are held to 0 to 28 and opacities to 0 to 1, and NaN becomes 0. The change is judged
    // after that: 35 on 8 is a step to 28, but 35 on 28 ends where it began and is none.
    const struct {
        const char* what;
        Setter set;
        Getter get;
        double start, written, kept;
        std::size_t steps;
    } cases[] = {
        {"width 35 on 8", &AppModel::setPhotoBorderWidth, &AppModel::photoBorderWidth, 8.0, 35.0, 28.0, 1},
        {"width 35 on 28", &AppModel::setPhotoBorderWidth, &AppModel::photoBorderWidth, 28.0, 35.0, 28.0, 0},
        {"width NaN", &AppModel::setPhotoBorderWidth, &AppModel::photoBorderWidth, 8.0, nan, 0.0, 1},
        {"opacity -0.5", &AppModel::setPhotoBorderOpacity, &AppModel::photoBorderOpacity, 1.0, -0.5, 0.0, 1},
        {"opacity NaN on 0", &AppModel::setPhotoBorderOpacity, &AppModel::photoBorderOpacity, 0.0, nan, 0.0, 0},
        {"torn 1.7", &AppModel::setPhotoTornEdgeOpacity, &AppModel::photoTornEdgeOpacity, 0.5, 1.7, 1.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel m(noSession);
        (m.*c.set)(c.start);
        // The starting value may have left a step with the same key; without the clear, the tested
        // write would merge into it.
        Access::undoStack(m).clear();
        SignalCount willChange(&m, &AppModel::willChange);
        (m.*c.set)(c.written);
        EXPECT_EQ((m.*c.get)(), c.kept);
        EXPECT_EQ(steps(m), c.steps);
        // The written value, then its correction; a step adds the four menu writes.
        EXPECT_EQ(willChange.count(), 2 + (c.steps ? 4 : 0));
    }
}

TEST(AppModelSettings, ANoBorderChoiceBecomesWhiteWithoutAStep) {
    for (const auto from : {looks::PhotoBorderStyle::white, looks::PhotoBorderStyle::black}) {
        AppModel m(noSession);
        // Suppressed, so that the step count below speaks only of the none that follows.
        Access::withUndoSuppressed(m, [&] { m.setPhotoBorder(from); });
        SignalCount changed(&m, &AppModel::photoBorderChanged);
        m.setPhotoBorder(looks::PhotoBorderStyle::none);
        EXPECT_EQ(m.photoBorder(), looks::PhotoBorderStyle::white);
        // Holds from black as well, where the border does end up different.
        EXPECT_EQ(steps(m), 0u);
        // The correction to white suppresses registration for its own write and has to lift that
        // again, or later changes would go unrecorded.
        EXPECT_FALSE(Access::suppressUndoRegistration(m));
        EXPECT_EQ(changed.count(), 2) << "observers hear none, then white";
    }
}

TEST(AppModelSettings, RestoringCorrectsButRecordsAndSchedulesNothing) {
    AppModel m(noSession);
    PostCount syncs(bridge::corvinelleVideoAudioNeedsSync);
    // Set by hand around plain setter calls, as if a document were being restored.
    Access::isRestoring(m) = true;
    m.setPhotoBorderWidth(40.0);
    m.setPhotoBorder(looks::PhotoBorderStyle::none);
    m.setDynamics(0.1);
    // Blank text is written before the title is switched on, the very order that would bring in
    // the default text outside a restore.
    m.setTitleSlideText("   ");
    m.setTitleSlideEnabled(true);
    m.setVideoMutedPaths({"/v/clip.mp4"});
    Access::isRestoring(m) = false;
    EXPECT_EQ(m.photoBorderWidth(), 28.0);
    EXPECT_EQ(m.photoBorder(), looks::PhotoBorderStyle::white);
    EXPECT_EQ(m.titleSlideText(), "   ") << "the blank-text fix is not a correction";
    EXPECT_EQ(steps(m), 0u);
    EXPECT_FALSE(Access::autosavePending(m));
    EXPECT_FALSE(Access::dynamicsApplyPending(m));
    EXPECT_FALSE(m.timeline()) << "no re-decoration";
    EXPECT_EQ(syncs.count(), 0);
}

TEST(AppModelSettings, UndoApplyingOrSuppressionBlocksOnlyTheStep) {
    // Two ways to keep a step from being recorded, run through the same checks. In contrast to a
    // restore, autosave, energy push, sound sync and title still follow.
    const std::function<void(AppModel&, std::function<void()>)> blockers[] = {
        [](AppModel& m, std::function<void()> body) {
            Access::isApplyingUndo(m) = true;
            body();
            Access::isApplyingUndo(m) = false;
        },
        [](AppModel& m, std::function<void()> body) { Access::withUndoSuppressed(m, body); },
    };
    for (const auto& blocked : blockers) {
        AppModel m(noSession);
        PostCount syncs(bridge::corvinelleVideoAudioNeedsSync);
        blocked(m, [&] {
            m.setDynamics(0.2);
            m.setVideoMutedPaths({"/v/clip.mp4"});
            m.setTitleSlideEnabled(true);
        });
        EXPECT_EQ(steps(m), 0u);
        EXPECT_TRUE(Access::autosavePending(m));
        EXPECT_TRUE(Access::dynamicsApplyPending(m));
        EXPECT_EQ(syncs.count(), 1);
        ASSERT_TRUE(m.timeline()) << "re-decorated: the title alone";
        // There is no engine timeline here, so the title slide is the only clip.
        EXPECT_EQ(m.timeline()->clips.size(), 1u);
    }
}

TEST(AppModelSettings, TheTitleSwitchedOnOverABlankTextGetsTheDefaultTextInOneStep) {
    AppModel m(noSession);
    m.setTitleSlideText(" \n\t");
    // The blank text has left a step of its own; it is cleared so that the count below belongs to
    // the switch.
    Access::undoStack(m).clear();
    m.setTitleSlideEnabled(true);
    EXPECT_EQ(m.titleSlideText(), "Slide Title");
    ASSERT_EQ(steps(m), 1u);
    const auto& step = Access::undoStack(m).undoEntries().back();
    EXPECT_EQ(step.actionName, "Title Slide");
    // The default text is filled in without a step of its own, so one undo brings back both the
    // blank text and the switched-off title.
    EXPECT_EQ(step.document.titleSlideText, " \n\t");
    EXPECT_FALSE(step.document.titleSlideEnabled);
    EXPECT_TRUE(Access::autosavePending(m));

    SignalCount willChange(&m, &AppModel::willChange);
    SignalCount textChanged(&m, &AppModel::titleSlideTextChanged);
    Access::withUndoSuppressed(m, [&] { m.setTitleSlideText("Summer"); });
    EXPECT_EQ(willChange.count(), 2) << "the write, then once more with the text in place";
    EXPECT_EQ(textChanged.count(), 1);
}

TEST(AppModelSettings, MutingAPathRecordsMuteAndAsksForAVideoSoundSync) {
    AppModel m(noSession);
    PostCount syncs(bridge::corvinelleVideoAudioNeedsSync);
    // The first toggle of a path mutes it, which changes the set and asks for one sync.
    m.toggleVideoMute("/v/clip.mp4");
    EXPECT_EQ(m.undoMenuTitle(), "Undo Mute");
    EXPECT_EQ(syncs.count(), 1);
    TextSet same = m.videoMutedPaths();
    // Inserting a path the set already holds leaves it equal, so the write below must give neither
    // a step nor a sync.
    same.insert(*m.videoMutedPaths().begin());
    m.setVideoMutedPaths(same);
    EXPECT_EQ(steps(m), 1u);
    EXPECT_EQ(syncs.count(), 1);
}

// ---- Follow-up work on the real engine ----

class SettingsOnEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = fs::canonical(dir_.path().toStdString());
        engine_ = ScriptedBridge::make();
        model_ = std::make_unique<AppModel>([engine = engine_] { return engine; });
        // Analysis answers at once with an empty list, so a test does not wait for one.
        Access::setAnalysis(*model_, [](const auto&) { return std::optional<std::string>("[]"); });
    }
    void TearDown() override {
        // The model goes first, so that it queues no write behind the wait.
        model_.reset();
        document::DocumentWriter::waitForIdle();
        QCoreApplication::processEvents();
    }

    // `count` distinct photos imported and built into a timeline.
    void importPhotos(int count) {
        PathList files;
        for (int i = 0; i < count; ++i) {
            const fs::path file = root_ / ("photo-" + std::to_string(i) + ".jpg");
            // A different seed for each file, so that the photos differ in content and not only in
            // name.
            testsupport::writeNoisePhoto(file, 100 + static_cast<unsigned>(i) * 7919);
            files.push_back(file);
        }
        runToEnd(model_->ingestMediaFiles(files));
        // A failed ASSERT in a helper leaves the helper only; the test that called it goes on,
        // marked as failed.
        ASSERT_TRUE(model_->timeline());
        ASSERT_EQ(model_->timeline()->clips.size(), static_cast<std::size_t>(count));
        idle(150ms);  // the import's own energy push and autosave requests settle
        // The import has built a timeline itself, so counts in the tests start from here.
        engine_->clearCalls();
    }
    std::size_t calls(const std::string& name) const {
        return static_cast<std::size_t>(std::ranges::count(engine_->calls(), name));
    }
    // Needs a timeline, which importPhotos has checked for.
    std::size_t deckCards() const {
        return static_cast<std::size_t>(std::ranges::count_if(model_->timeline()->clips, motion::deck::isDeckClip));
    }

    QTemporaryDir dir_;
    fs::path root_;
    std::shared_ptr<ScriptedBridge> engine_;
    std::unique_ptr<AppModel> model_;
};

TEST_F(SettingsOnEngine, TheTitleWithoutAnEngineTimelineIsShownAloneAndClearedWhenSwitchedOff) {
    PostCount reloads(bridge::corvinellePreviewAudioNeedsReload);
    model_->setTitleSlideEnabled(true);
    // The title is put on in a later turn of the event loop, so the reload is waited for.
    ASSERT_TRUE(turnEventLoopUntil([&] { return reloads.count() == 1; }));
    ASSERT_TRUE(model_->timeline());
    ASSERT_EQ(model_->timeline()->clips.size(), 1u);
    EXPECT_TRUE(looks::TitleSlide::isTitleClip(model_->timeline()->clips[0]));

    model_->setTitleSlideEnabled(false);
    ASSERT_TRUE(turnEventLoopUntil([&] { return !model_->timeline(); }));
    // Time for a second reload to show up: clearing the timeline must not ask for one.
    idle(50ms);
    EXPECT_EQ(reloads.count(), 1);
}

TEST_F(SettingsOnEngine, ADeckChangeReadoptsTheEngineTimelineWithTheNewGroups) {
    importPhotos(5);
    EXPECT_EQ(deckCards(), 0u) << "four slides between stacks of four need eight photos";
    PostCount reloads(bridge::corvinellePreviewAudioNeedsReload);
    SignalCount adoptions(model_.get(), &AppModel::timelineChanged);
    // Two single slides and then a stack of three: the five photos are just enough for one stack,
    // hence three deck cards.
    model_->setDeckOfCardsSettings(motion::deck::DeckOfCardsSettings(true, 2, 3));
    ASSERT_TRUE(turnEventLoopUntil([&] { return reloads.count() == 1; }));
    EXPECT_EQ(deckCards(), 3u);
    EXPECT_EQ(adoptions.count(), 1);
    EXPECT_EQ(calls("buildTimeline"), 0u) << "decorated, not rebuilt";
    // A repeated reload would come late, so the count is read again after a pause.
    idle(50ms);
    EXPECT_EQ(reloads.count(), 1);
}

TEST_F(SettingsOnEngine, EnergyChangesInOneTurnApplyOnceWithTheLastValueAfter100Ms) {
    importPhotos(2);
    SignalCount adoptions(model_.get(), &AppModel::timelineChanged);
    // Taken before the first write, so the delay is measured from the start of the whole run.
    const auto start = std::chrono::steady_clock::now();
    model_->setDynamics(0.2);
    model_->setDynamics(0.3);
    model_->setDynamics(0.4);
    ASSERT_TRUE(turnEventLoopUntil([&] { return calls("setDynamics") > 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    ASSERT_TRUE(turnEventLoopUntil([&] { return adoptions.count() > 0; }));
    // Twice the delay, long enough for an apply left over from 0.2 or 0.3 to show itself.
    idle(200ms);
    EXPECT_EQ(engine_->dynamicsValues(), std::vector<double>{0.4});
    EXPECT_EQ(calls("buildTimeline"), 1u);
    EXPECT_EQ(adoptions.count(), 1);

    idle(150ms);
    // The first apply is over, so this change gets a delay, an engine push and a build of its own.
    model_->setDynamics(0.9);
    ASSERT_TRUE(turnEventLoopUntil([&] { return adoptions.count() == 2; }));
    EXPECT_EQ(engine_->dynamicsValues(), (std::vector<double>{0.4, 0.9}));
    EXPECT_EQ(calls("buildTimeline"), 2u);
}

TEST_F(SettingsOnEngine, SettingsDoNotWaitForTheEnginesLock) {
    importPhotos(5);
    PostCount reloads(bridge::corvinellePreviewAudioNeedsReload);
    SignalCount adoptions(model_.get(), &AppModel::timelineChanged);

    // A queued engine job that holds the bridge's lock for a while.
    engine_->holdLockFor(1500ms);
    bool held = true;
    // Model and flag come in as parameters because a coroutine lambda's captures live in the
    // lambda object and not in the coroutine's own frame.
    auto holder = [](AppModel& m, bool& held) -> async::Task<void> {
        co_await Access::pushAssetOrderToCore(m);
        held = false;
    };
    Access::spawnUnderLifetime(*model_, holder(*model_, held));
    // The call is logged once the job has begun; going on earlier would test the setters against a
    // free lock.
    ASSERT_TRUE(turnEventLoopUntil([&] { return calls("setAssetOrder") == 1; }));
    // Later calls are not to hold the lock; the one already running keeps its 1500 ms.
    engine_->holdLockFor(0ms);

    model_->setDeckOfCardsSettings(motion::deck::DeckOfCardsSettings(true, 2, 3));
    model_->setDynamics(0.3);
    idle(150ms);  // the energy's delay has passed: its apply waits in the queue
    EXPECT_TRUE(held) << "the setters and the timer returned while the lock was held";
    EXPECT_EQ(calls("setDynamics"), 0u);

    // Two adoptions: one for the deck's new groups and one for the rebuild after the energy
    // change.
    ASSERT_TRUE(turnEventLoopUntil([&] { return reloads.count() == 1 && adoptions.count() == 2; }));
    EXPECT_FALSE(held);
    EXPECT_EQ(engine_->dynamicsValues(), std::vector<double>{0.3});
    EXPECT_EQ(deckCards(), 3u);
}

TEST_F(SettingsOnEngine, FiveQuickSettingChangesAutosaveOnce400MsAfterTheLast) {
    model_->setFolders({root_});  // content, so that autosaves write
    SignalCount writes(model_.get(), &AppModel::lastAutosavedAtChanged);
    const std::function<void()> changes[] = {
        [&] { model_->setPhotoCurl(looks::PhotoCurlStyle::light); },
        [&] { model_->setPhotoBorderWidth(3.0); },
        [&] { model_->setEndFadeToBlack(false); },
        [&] { model_->setWindEffect(looks::WindEffectStyle::gentle); },
        [&] { model_->setTitleSlideText("Trip"); },
    };
    auto last = std::chrono::steady_clock::now();
    for (const auto& change : changes) {
        // The pauses of 50 ms are shorter than the autosave's 400 ms, so each change arrives while
        // the one before it is still waiting and starts the wait anew.
        idle(50ms);
        change();
        // Updated after each change, so the final value marks the last one. Measured from the
        // first change, the pauses alone would account for part of the 400 ms.
        last = std::chrono::steady_clock::now();
    }
    ASSERT_TRUE(turnEventLoopUntil([&] { return writes.count() > 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - last, 400ms);
    // Leaves time for a second write, which would mean that an earlier request had not been
    // replaced.
    idle(300ms);
    EXPECT_EQ(writes.count(), 1);
    const auto saved = document::ProjectStore::read(document::ProjectStore::recoveryURL(),
                                                    [](const std::string&) { return false; });
    // The text comes from the last change and the width from the second, so the one write holds
    // the whole run.
    EXPECT_EQ(saved.titleSlideText, "Trip");
    EXPECT_EQ(saved.photoBorderWidth, 3.0);
}

}  // namespace
}  // namespace corvinelle::model
