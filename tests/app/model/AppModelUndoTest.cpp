/*
 * Drives undo and redo through a whole model: edits are made, taken back and made again, and the
 * resulting documents are compared. The fixture gives each session its own recording engine, so a
 * test can see whether a step opened a new session or was applied to the running one, and can make
 * single engine calls or new sessions fail. The snapshot tests apply hand-made documents directly
 * and check how looks, playlist and selection are fitted to the present state. Work can go on
 * after a task ends, so several tests turn the event loop before they count steps.
 */
#include "app/model/AppModel.h"

#include "app/bridge/CorvinelleError.h"
#include "app/bridge/NotificationHub.h"
#include "app/document/DocumentWriter.h"
#include "app/looks/TitleSlide.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/model/ScriptedBridge.h"
#include "tests/app/model/SignalCount.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/VideoFixtures.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

void idle(std::chrono::milliseconds span) {
    turnEventLoopFor(span);
}

std::shared_ptr<bridge::CorvinelleBridge> noSession() { return nullptr; }

// The model's notifications to playback and the shell, in the order they came.
class Posts {
public:
    // Listens from construction on, so a Posts made just before a command sees that command's
    // notifications and no earlier ones.
    Posts() {
        for (const char* name : {"corvinellePreviewAudioNeedsReload", "corvinelleVideoAudioNeedsSync",
                                 "corvinelleProjectDidLoad"}) {
            bridge::NotificationHub::instance().observe(QString::fromLatin1(name), &context_,
                                                        [this, name](const QVariant&) { seen.emplace_back(name); });
        }
    }
    std::vector<std::string> seen;

private:
    // The context of the three subscriptions; declared after seen, it is destroyed while the
    // vector still exists.
    QObject context_;
};

bool endsWithApplied(const std::vector<std::string>& seen) {
    static const std::vector<std::string> applied{"corvinellePreviewAudioNeedsReload", "corvinelleVideoAudioNeedsSync",
                                                  "corvinelleProjectDidLoad"};
    // Only the tail is compared, because a load posts notifications of its own before these. The
    // size is checked first: end() - 3 needs three entries.
    return seen.size() >= applied.size() && std::equal(applied.begin(), applied.end(), seen.end() - 3);
}

// The documents compared: a saved time and new clip ids are the only differences allowed.
document::ProjectDocument comparable(document::ProjectDocument doc) {
    doc.savedAt = {};
    doc.selectedClipId.reset();
    return doc;
}

// A watched engine per session, a model over them, media in a scratch folder.
class Undo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = fs::canonical(dir_.path().toStdString());
        model_ = std::make_unique<AppModel>([this]() -> std::shared_ptr<bridge::CorvinelleBridge> {
            if (refuseSessions_) throw Error::session();
            engines_.push_back(ScriptedBridge::make());
            return engines_.back();
        });
        Access::setAnalysis(*model_, [](const auto&) { return std::optional<std::string>("[]"); });
    }
    void TearDown() override {
        // The model goes first so that it queues no more writes, then the queued ones finish, then
        // pending events are delivered. The scratch folder is removed only after that.
        model_.reset();
        document::DocumentWriter::waitForIdle();
        QCoreApplication::processEvents();
    }

    fs::path photos(const std::string& name, int count, unsigned seed) {
        const fs::path folder = root_ / name;
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) {
            testsupport::writeNoisePhoto(folder / ("photo-" + std::to_string(i) + ".jpg"), seed + i * 7919);
        }
        return folder;
    }
    // A saved project opened end to end.
    fs::path openProject(const std::vector<fs::path>& folders, const std::vector<std::string>& files = {},
                         const std::vector<document::PlaylistEntry>& music = {}) {
        document::ProjectDocument doc;
        for (const auto& folder : folders) doc.folders.push_back(folder.string());
        doc.mediaFiles = files;
        doc.playlist = music;
        const fs::path file = root_ / "Trip.corvinelle";
        // The file has to be on disk before openProject reads it, so the write is waited for.
        document::DocumentWriter::submit(doc, {file}).waitForFinished();
        runToEnd(model_->openProject(file));
        idle(150ms);
        return file;
    }
    // The newest session's engine; valid only once a session has been made.
    ScriptedBridge& engine() const { return *engines_.back(); }
    std::size_t steps() const { return Access::undoStack(*model_).undoEntries().size(); }
    std::size_t redos() const { return Access::undoStack(*model_).redoEntries().size(); }

    QTemporaryDir dir_;
    fs::path root_;
    // Read whenever a session is created, so a test can let the project open first and refuse from
    // then on.
    bool refuseSessions_ = false;
    // Keeps the engines of ended sessions alive too. No address can be reused then, which makes
    // comparing raw session pointers a reliable sign of a new session.
    std::vector<std::shared_ptr<ScriptedBridge>> engines_;
    std::unique_ptr<AppModel> model_;
};

TEST_F(Undo, AWalkOfEditsIsUndoneAndRedoneStepByStep) {
    const fs::path first = photos("first", 4, 10);
    const fs::path second = photos("second", 2, 500);
    testsupport::BarCodeClipSpec clipSpec;
    clipSpec.frameCount = 60;  // 2 s
    testsupport::writeBarCodeClip(root_ / "clip.mp4", clipSpec);
    testsupport::GeneratedAudio tone;
    tone.channels = {"0.2*sin(2*PI*440*t)"};
    tone.seconds = 3.0;
    testsupport::writeGeneratedAudio(root_ / "tone.wav", tone);
    const fs::path project = openProject({first}, {(root_ / "clip.mp4").string()},
                                         {{.path = (root_ / "tone.wav").string(), .duration = 3.0, .displayName = std::nullopt}});
    ASSERT_TRUE(model_->timeline());
    const auto before = comparable(model_->makeDocument());

    model_->setPhotoBorderWidth(12.0);
    // Continues the step begun by the line before: two widths, one undo step.
    model_->setPhotoBorderWidth(16.0);
    model_->toggleVideoMute(root_ / "clip.mp4");
    // A trim drag of a photo and one of the song, each ended as a release ends it.
    model_->setClipTrim((first / "photo-1.jpg").string(), 5.5, 0.0, false);
    model_->setClipTrim((first / "photo-1.jpg").string(), 6.0, 0.0, true);
    // Closes the step, as the end of a drag does, so later edits cannot merge into it.
    model_->endUndoCoalescing();
    ASSERT_EQ(model_->playlist().size(), 1u);
    model_->setMusicTrim(model_->playlist()[0].id(), 0.5, 2.5, true);
    model_->endUndoCoalescing();
    idle(100ms);
    runToEnd(model_->ingestFolder(second));
    idle(100ms);
    // Seven calls make five steps: the two widths merge, and so do the two trims of the photo.
    ASSERT_EQ(steps(), 5u);
    const auto after = comparable(model_->makeDocument());
    ASSERT_EQ(after.durationOverrides.size(), 1u);
    ASSERT_EQ(after.playlist.size(), 1u);
    EXPECT_EQ(after.playlist[0].musicInSecs, 0.5);

    SignalCount autosaves(model_.get(), &AppModel::lastAutosavedAtChanged);
    // Newest step first. loads marks the step that has to open a new session, here the added
    // folder; the others are applied to the running one. nextUndo is the menu title once the step
    // is gone, a bare "Undo" when the stack is empty.
    const struct {
        const char* name;
        bool loads;
        const char* nextUndo;
    } undos[] = {{"Add Folder", true, "Undo Trim Music"},
                 {"Trim Music", false, "Undo Trim Clip"},
                 {"Trim Clip", false, "Undo Mute"},
                 {"Mute", false, "Undo Border Width"},
                 {"Border Width", false, "Undo"}};
    for (const auto& step : undos) {
        SCOPED_TRACE(step.name);
        const auto* session = Access::bridge(*model_).get();
        const int written = autosaves.count();
        Posts posts;
        runToEnd(model_->undoEditing());
        EXPECT_EQ(model_->status(), QStringLiteral("Undo ") + step.name);
        EXPECT_EQ(model_->undoMenuTitle(), step.nextUndo);
        EXPECT_EQ(model_->redoMenuTitle(), QStringLiteral("Redo ") + step.name);
        EXPECT_TRUE(model_->canRedo());
        EXPECT_EQ(Access::bridge(*model_).get() != session, step.loads);
        EXPECT_EQ(model_->projectURL(), project);
        EXPECT_TRUE(endsWithApplied(posts.seen)) << ::testing::PrintToString(posts.seen);
        if (step.loads) {
            EXPECT_GT(posts.seen.size(), 3u) << "the load posts its own reload first";
        }
        // At once: written already, or the write waits for no debounce.
        const QTimer& autosave = Access::autosaveTimer(*model_);
        EXPECT_TRUE(autosaves.count() > written || !autosave.isActive() || autosave.interval() == 0)
            << "the recovery write waits " << autosave.interval() << " ms";
        EXPECT_TRUE(turnEventLoopUntil([&] { return autosaves.count() > written; }))
            << "the recovery file is written";
    }
    EXPECT_FALSE(model_->canUndo());
    EXPECT_EQ(comparable(model_->makeDocument()), before);

    // Redo runs from the oldest step to the newest, and each redone step is at once the next to
    // undo.
    for (const char* name : {"Border Width", "Mute", "Trim Clip", "Trim Music", "Add Folder"}) {
        SCOPED_TRACE(name);
        Posts posts;
        runToEnd(model_->redoEditing());
        EXPECT_EQ(model_->status(), QStringLiteral("Redo ") + name);
        EXPECT_EQ(model_->undoMenuTitle(), QStringLiteral("Undo ") + name);
        EXPECT_TRUE(endsWithApplied(posts.seen));
    }
    EXPECT_FALSE(model_->canRedo());
    EXPECT_EQ(model_->redoMenuTitle(), "Redo");
    EXPECT_EQ(comparable(model_->makeDocument()), after);
}

TEST_F(Undo, ASecondCommandWhileOneAppliesIsDropped) {
    // The video is needed for its length probe, which suspends the first undo and lets the second
    // arrive meanwhile.
    testsupport::writeBarCodeClip(root_ / "clip.mp4");
    openProject({photos("first", 2, 10)}, {(root_ / "clip.mp4").string()});
    model_->setPhotoCurl(looks::PhotoCurlStyle::light);
    // Unlike two widths, two curl choices stay two steps, so one undo leaves one entry on each
    // stack.
    model_->setPhotoCurl(looks::PhotoCurlStyle::subtle);
    // Both in one turn: the first waits for the clip's length probe when the second comes.
    Access::spawnUnderLifetime(*model_, model_->undoEditing());
    Access::spawnUnderLifetime(*model_, model_->undoEditing());
    ASSERT_TRUE(turnEventLoopUntil([&] { return model_->status() == "Undo Photo Curl"; }));
    // Gives the second undo time to show itself if it had been queued rather than dropped.
    idle(100ms);
    EXPECT_EQ(steps(), 1u);
    EXPECT_EQ(redos(), 1u);
    EXPECT_EQ(model_->photoCurl(), looks::PhotoCurlStyle::light);
}

TEST_F(Undo, AnUndoDuringAnOpenLeavesTheOpenedProjectAlone) {
    const fs::path project = openProject({photos("first", 2, 10)});
    // Makes a step that the undo below could take back if the open did not hold it off.
    model_->setPhotoBorderWidth(20.0);
    Access::spawnUnderLifetime(*model_, model_->openProject(project));
    Access::spawnUnderLifetime(*model_, model_->undoEditing());
    ASSERT_TRUE(turnEventLoopUntil([&] { return model_->status() == "Opened Trip.corvinelle"; }));
    idle(100ms);
    // The width of the saved file; the emptied stacks below show that no step survived the open.
    EXPECT_EQ(model_->photoBorderWidth(), 8.0);
    EXPECT_FALSE(model_->canUndo());
    EXPECT_FALSE(model_->canRedo());
}

TEST_F(Undo, NothingToUndoKeepsTheStatusAndPostsNothing) {
    model_->setStatus("Ready");
    Posts posts;
    runToEnd(model_->undoEditing());
    runToEnd(model_->redoEditing());
    EXPECT_EQ(model_->status(), "Ready");
    EXPECT_TRUE(posts.seen.empty());
}

TEST_F(Undo, CoalescingEndsAtAnUndoAndANewEditEmptiesRedo) {
    model_->setPhotoBorderWidth(10.0);
    model_->setPhotoBorderWidth(12.0);
    runToEnd(model_->undoEditing());
    // Back to the width before both edits, not to 10: they were one step.
    EXPECT_EQ(model_->photoBorderWidth(), 8.0);
    runToEnd(model_->redoEditing());
    EXPECT_EQ(model_->photoBorderWidth(), 12.0);
    // An undo or redo closes the running step. Without that, 14 would merge into the step that led
    // to 12 and the next undo would go to 8.
    model_->setPhotoBorderWidth(14.0);
    EXPECT_EQ(steps(), 2u) << "the same key after an undo or redo starts a new step";
    runToEnd(model_->undoEditing());
    EXPECT_EQ(model_->photoBorderWidth(), 12.0);
    // The undone 14 is still on the redo stack until this edit discards it.
    model_->setPhotoCurl(looks::PhotoCurlStyle::light);
    EXPECT_FALSE(model_->canRedo());
}

TEST_F(Undo, AnUndoThatCannotOpenASessionKeepsItsStepAndSaysWhy) {
    openProject({photos("first", 2, 10)});
    runToEnd(model_->ingestFolder(photos("second", 2, 500)));
    idle(100ms);
    const auto state = comparable(model_->makeDocument());
    const auto* session = Access::bridge(*model_).get();
    refuseSessions_ = true;
    Posts posts;
    runToEnd(model_->undoEditing());
    EXPECT_EQ(model_->status(), "Failed to create Corvinelle session");
    EXPECT_TRUE(model_->canUndo());
    EXPECT_EQ(model_->undoMenuTitle(), "Undo Add Folder");
    EXPECT_FALSE(model_->canRedo());
    // A refused session changes nothing: the old session and document stay, nothing is posted, and
    // the step remains on the undo stack to be tried again.
    EXPECT_EQ(Access::bridge(*model_).get(), session);
    EXPECT_EQ(comparable(model_->makeDocument()), state);
    EXPECT_TRUE(posts.seen.empty());
}

TEST_F(Undo, AFailedBuildOrPlaylistPushReadoptsTheEnginesTimelineAndEndsWithTheUndoStatus) {
    openProject({photos("first", 3, 10)});
    ASSERT_TRUE(model_->timeline());
    const auto clips = model_->timeline()->clips.size();
    // One failure for the build, one for the playlist push. Both leave the undo going on with the
    // timeline the engine still has, so the clip count stands and the curl is taken back.
    for (const char* operation : {"buildTimeline", "setPlaylist"}) {
        SCOPED_TRACE(operation);
        model_->setPhotoCurl(looks::PhotoCurlStyle::light);
        engine().failNext(operation, "refused");
        runToEnd(model_->undoEditing());
        EXPECT_EQ(model_->status(), "Undo Photo Curl");
        ASSERT_TRUE(model_->timeline());
        EXPECT_EQ(model_->timeline()->clips.size(), clips);
        EXPECT_EQ(model_->photoCurl(), looks::PhotoCurlStyle::none);
    }
}

// ---- A snapshot applied onto the running session ----

TEST_F(Undo, LooksAreConvertedAsTheyAreAppliedAndAnEmptyProjectIsNotBuilt) {
    // The kept values show the conversion: no border with width 12 becomes a white one with width
    // 0, a width of 40 is cut to 28 and an energy of 1.4 to 1.0.
    const struct {
        looks::PhotoBorderStyle border;
        double width, dynamics;
        looks::PhotoBorderStyle keptBorder;
        double keptWidth, keptDynamics;
    } cases[] = {{looks::PhotoBorderStyle::none, 12.0, 0.5, looks::PhotoBorderStyle::white, 0.0, 0.5},
                 {looks::PhotoBorderStyle::black, 40.0, 1.4, looks::PhotoBorderStyle::black, 28.0, 1.0}};
    for (const auto& c : cases) {
        auto doc = model_->makeDocument();
        doc.photoBorder = c.border;
        doc.photoBorderWidth = c.width;
        doc.dynamics = c.dynamics;
        engine().clearCalls();
        runToEnd(Access::applyDocumentKeepingSession(*model_, doc));
        EXPECT_EQ(model_->photoBorder(), c.keptBorder);
        EXPECT_EQ(model_->photoBorderWidth(), c.keptWidth);
        EXPECT_EQ(model_->dynamics(), c.keptDynamics);
        // The engine gets the converted value once, not the one from the document.
        EXPECT_EQ(engine().dynamicsValues(), std::vector<double>{c.keptDynamics});
        EXPECT_EQ(std::ranges::count(engine().calls(), "buildTimeline"), 0);
        // Applying a snapshot must not record a step of its own, or each undo would add to the
        // stack.
        EXPECT_EQ(steps(), 0u);
        EXPECT_FALSE(model_->timeline());
    }
}

TEST(UndoSnapshot, ThePlaylistTakesTheSnapshotsPointsOnlyWhenEveryEntryMatches) {
    AppModel m(noSession);
    // The entries below say 9 s where the items last 60 s, so a length taken from the snapshot
    // would show.
    const bridge::PlaylistItem a(QUuid::createUuid(), "/nowhere/a.wav", 60.0, 1.0, 50.0, {0.5f}, QString("A"));
    const bridge::PlaylistItem b(QUuid::createUuid(), "/nowhere/b.wav", 60.0, 0.0, 0.0, {0.25f}, QString("B"));
    using Entry = document::PlaylistEntry;
    // An out point before the in point becomes 0: 30 in and 20 out give 30 and 0. Names are
    // trimmed, and a blank one keeps the old. One foreign path, c in place of b, is enough to
    // leave the whole playlist alone, so the first item keeps 1 and 50.
    const struct {
        const char* what;
        std::vector<Entry> entries;
        double aIn, aOut;
        const char* aName;
    } cases[] = {
        {"in after out", {Entry{"/nowhere/a.wav", 9.0, 30.0, 20.0, {}}, Entry{"/nowhere/b.wav", 9.0, 0, 0, {}}}, 30.0, 0.0, "A"},
        {"in before out", {Entry{"/nowhere/a.wav", 9.0, 10.0, 20.0, " Intro \n"}, Entry{"/nowhere/b.wav", 9.0, 0, 0, {}}}, 10.0, 20.0, "Intro"},
        {"blank name", {Entry{"/nowhere/a.wav", 9.0, 2.0, 0.0, "  "}, Entry{"/nowhere/b.wav", 9.0, 0, 0, {}}}, 2.0, 0.0, "A"},
        {"unmatched", {Entry{"/nowhere/a.wav", 9.0, 5.0, 0.0, {}}, Entry{"/nowhere/c.wav", 9.0, 0, 0, {}}}, 1.0, 50.0, "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m.setPlaylist({a, b});
        auto doc = m.makeDocument();
        doc.playlist = c.entries;
        runToEnd(Access::applyDocumentKeepingSession(m, doc));
        ASSERT_EQ(m.playlist().size(), 2u);
        const auto& item = m.playlist()[0];
        EXPECT_EQ(item.id(), a.id()) << "the items keep their identity";
        EXPECT_EQ(item.duration, 60.0) << "and their decoded length";
        EXPECT_EQ(item.waveform, a.waveform);
        EXPECT_EQ(item.musicInSecs, c.aIn);
        EXPECT_EQ(item.musicOutSecs, c.aOut);
        EXPECT_EQ(item.displayName, c.aName);
    }
}

TEST(UndoSnapshot, TheOrderLosesTheTitleAndTheSelectionIsFoundAgain) {
    AppModel m(noSession);
    bridge::TimelineDTO timeline;
    for (const char* path : {"/nowhere/a.jpg", "/nowhere/b.jpg", "/nowhere/c.jpg"}) {
        bridge::ClipDTO clip;
        clip.id = std::string("id-") + path;
        clip.asset_path = path;
        clip.duration_secs = 4.0;
        timeline.clips.push_back(clip);
    }
    // The asset path is tried first, because clip ids can change with a build; then the clip id,
    // then the first clip. With no clips nothing is selected.
    const struct {
        std::optional<std::string> assetPath, clipId;
        bool empty;
        std::optional<std::string> selected;
    } cases[] = {
        {"/nowhere/c.jpg", "id-/nowhere/b.jpg", false, "id-/nowhere/c.jpg"},
        {"/nowhere/x.jpg", "id-/nowhere/b.jpg", false, "id-/nowhere/b.jpg"},
        {"/nowhere/x.jpg", "gone", false, "id-/nowhere/a.jpg"},
        {std::nullopt, std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assetPath.value_or("none"));
        // Adopted anew for each case, so every case starts from its own set of clips.
        Access::adoptTimeline(m, c.empty ? bridge::TimelineDTO{} : timeline);
        auto doc = m.makeDocument();
        doc.mediaOrder = {std::string(looks::TitleSlide::assetPath), "/nowhere/b.jpg", "/nowhere/a.jpg"};
        doc.selectedClipAssetPath = c.assetPath;
        doc.selectedClipId = c.clipId;
        runToEnd(Access::applyDocumentKeepingSession(m, doc));
        EXPECT_EQ(m.mediaOrder(), (TextList{"/nowhere/b.jpg", "/nowhere/a.jpg"}));
        EXPECT_EQ(m.selectedClipId(), c.selected);
    }
}

}  // namespace
}  // namespace corvinelle::model
