/*
 * Checks what the model puts into a project document and when that document reaches the disk. The
 * first half builds documents in memory from paths, focus points, the selection and undo
 * checkpoints. The second half saves and autosaves real files: snapshots are taken on the event
 * loop and written by a DocumentWriter on its own thread, so tests turn the loop or wait for the
 * writer before they read. The recovery file, the settings and the writer are shared between
 * tests, which is why fixtures and tests reset them.
 */
#include "app/model/AppModel.h"

#include "app/document/DocumentWriter.h"
#include "app/document/ProjectStore.h"
#include "app/platform/desktop/Settings.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/model/ScriptedChooser.h"
#include "tests/app/model/SignalCount.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/RunTask.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace corvinelle::model {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Access = AppModelTestAccess;
using testsupport::turnEventLoopFor;
using testsupport::turnEventLoopUntil;
namespace ProjectStore = document::ProjectStore;
namespace Settings = platform::desktop::Settings;

// A scratch folder with real files, its path free of symbolic links.
class DocumentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The temporary folder itself may be reached through a link, as on macOS. Without this,
        // expected paths built from root_ would differ from the normal forms the model returns.
        root_ = fs::canonical(dir_.path().toStdString());
    }
    fs::path touch(const fs::path& relative) {
        const fs::path file = root_ / relative;
        fs::create_directories(file.parent_path());
        // The stream is a temporary, so the file is written and closed by the end of the
        // statement.
        std::ofstream(file) << "x";
        return file;
    }

    QTemporaryDir dir_;
    fs::path root_;
};

// The defaults describe a clip with automatic focus and a centre in the middle, so a test spells
// out just the fields it is about.
bridge::ClipDTO clip(std::string id, std::string path, bridge::FocusDTO focus = {"auto", {}, {}},
                     std::optional<std::vector<double>> centre = std::vector<double>{0.5, 0.5}) {
    bridge::ClipDTO c;
    c.id = std::move(id);
    c.asset_path = std::move(path);
    c.focus = std::move(focus);
    c.focus_center = std::move(centre);
    return c;
}

TEST_F(DocumentFixture, MediaFilesAreListedUnderTheirNormalForm) {
    const fs::path real = touch("real/a.jpg");
    fs::create_directory_symlink(root_ / "real", root_ / "link");
    AppModel m;
    // The link is resolved as well as the dots, so the document names the file under real.
    m.setMediaFiles({root_ / "link/../link/a.jpg"});
    m.setMediaOrder({root_ / "real/other.jpg"});
    EXPECT_EQ(m.makeDocument().mediaFiles, std::vector<std::string>{real.string()}) << "the order is not consulted";

    // Files that came from folders: the order names them, once, if they exist.
    m.setMediaFiles({});
    // Of four entries one remains: the title is no file, the second does not exist, and the last
    // two are spellings of the same photo.
    m.setMediaOrder({"corvinelle://title-slide", (root_ / "missing.jpg").string(), (root_ / "link/a.jpg").string(),
                     (root_ / "real/./a.jpg").string()});
    EXPECT_EQ(m.makeDocument().mediaFiles, std::vector<std::string>{real.string()});
}

TEST_F(DocumentFixture, FoldersAndPlaylistKeepTheirSpellingWhileSetsComeOutSorted) {
    touch("real/a.jpg");
    fs::create_directory_symlink(root_ / "real", root_ / "link");
    AppModel m;
    // Unlike media files, folders and tracks go into the document as given, with the link
    // unresolved.
    m.setFolders({root_ / "link"});
    m.setPlaylist({bridge::PlaylistItem(root_ / "link/song.mp3", 200.0, 1.0, 150.0, {}, QString("Song"))});
    m.setExcludedMediaPaths({"/m/b.jpg", "/m/B.jpg", "/m/a.jpg"});
    m.setVideoMutedPaths({"/v/z.mov", "/v/a.mov"});
    m.setMediaOrder({"/m/b.jpg", "/m/a.jpg"});
    const auto doc = m.makeDocument();
    EXPECT_EQ(doc.folders, std::vector<std::string>{(root_ / "link").string()});
    ASSERT_EQ(doc.playlist.size(), 1u);
    EXPECT_EQ(doc.playlist[0].path, (root_ / "link/song.mp3").string());
    EXPECT_EQ(doc.playlist[0].musicInSecs, 1.0);
    EXPECT_EQ(doc.playlist[0].musicOutSecs, 150.0);
    EXPECT_EQ(doc.playlist[0].displayName, "Song");
    // Sorted by character code, so the capital B comes before a and b. The media order, by
    // contrast, carries meaning and must not be sorted.
    EXPECT_EQ(doc.excludedMediaPaths, (std::vector<std::string>{"/m/B.jpg", "/m/a.jpg", "/m/b.jpg"}));
    EXPECT_EQ(doc.videoMutedPaths, (std::vector<std::string>{"/v/a.mov", "/v/z.mov"}));
    EXPECT_EQ(doc.mediaOrder, (std::vector<std::string>{"/m/b.jpg", "/m/a.jpg"}));
}

TEST(AppModelDocument, TheTimelinesManualFocusPointsAreLaidOverTheStoredOnes) {
    AppModel m;
    Access::focusOverrides(m) = {{"/m/auto.jpg", {0.1, 0.1}}, {"/m/old.jpg", {0.3, 0.3}}};
    bridge::TimelineDTO t;
    t.clips = {
        clip("1", "/m/xy.jpg", {"manual", 0.8, 0.9}, std::vector<double>{0.2, 0.2}),  // the point wins
        clip("2", "/m/centre.jpg", {"manual", std::nullopt, std::nullopt}, std::vector<double>{0.2, 0.7}),
        clip("3", "/m/neither.jpg", {"manual", 0.4, std::nullopt}, std::vector<double>{0.1}),
        clip("4", "/m/auto.jpg"),  // keeps its stored entry
        clip("5", "/m/xy.jpg", {"manual", 0.6, 0.65}),  // the later clip of a file wins
    };
    m.setTimeline(t);
    // The third clip has no entry here: its point lacks y and its centre has one value, so neither
    // is usable. The second has no point but a complete centre, which is used instead. The old
    // file has no clip in the timeline and keeps its stored point.
    const std::map<std::string, document::FocusOverride> expected{{"/m/auto.jpg", {0.1, 0.1}},
                                                                   {"/m/centre.jpg", {0.2, 0.7}},
                                                                   {"/m/old.jpg", {0.3, 0.3}},
                                                                   {"/m/xy.jpg", {0.6, 0.65}}};
    EXPECT_EQ(m.makeDocument().focusOverrides, expected);
    m.setTimeline(std::nullopt);
    EXPECT_EQ(m.makeDocument().focusOverrides, Access::focusOverrides(m));
}

TEST(AppModelDocument, TheSelectedClipsPathIsSavedForAMediaClipOnly) {
    AppModel m;
    bridge::TimelineDTO t;
    t.clips = {clip("title", "corvinelle://title-slide"), clip("c1", "/m/a.jpg")};
    m.setTimeline(t);
    // The id is saved as it stands, even when no clip has it, while the path needs a clip in the
    // timeline that is not the title.
    const struct {
        std::optional<std::string> selected;
        std::optional<std::string> path;
    } cases[] = {{"c1", "/m/a.jpg"}, {"title", std::nullopt}, {"gone", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected.value_or("(none)"));
        m.setSelectedClipId(c.selected);
        const auto doc = m.makeDocument();
        EXPECT_EQ(doc.selectedClipAssetPath, c.path);
        EXPECT_EQ(doc.selectedClipId, c.selected);
    }
}

TEST(AppModelDocument, TheTitlesDirectionFollowsItsTextAndIsNeverStored) {
    AppModel m;
    // Hebrew text makes the title run from right to left. The direction is worked out from the
    // text, so the document carries the text and leaves the direction unset.
    m.setTitleSlideText(QString::fromUtf8("שלום עולם"));
    EXPECT_TRUE(m.titleSlideEffectiveRTL());
    EXPECT_FALSE(m.makeDocument().titleSlideRTL);
    EXPECT_EQ(m.makeDocument().titleSlideText, "שלום עולם");
    m.setTitleSlideText("");
    EXPECT_FALSE(m.titleSlideEffectiveRTL());
}

TEST(AppModelDocument, ACheckpointKeepsTheStateFromBeforeAndAnOpenKeyMergesWithoutASnapshot) {
    AppModel m;
    // The checkpoint has to come before the change, because it takes its snapshot at the call; the
    // stored step must therefore still show no curl.
    m.registerUndoCheckpoint("Photo Curl");
    // The setter would record a step of its own.
    Access::withUndoSuppressed(m, [&] { m.setPhotoCurl(looks::PhotoCurlStyle::light); });
    EXPECT_EQ(m.undoMenuTitle(), "Undo Photo Curl");
    ASSERT_EQ(Access::undoStack(m).undoEntries().size(), 1u);
    EXPECT_EQ(Access::undoStack(m).undoEntries()[0].document.photoCurl, looks::PhotoCurlStyle::none);

    // The first keyed call adds an entry and takes one snapshot. The second finds its key still
    // open and must skip the snapshot too, so that a long drag does not build a document at every
    // step.
    const auto before = Access::snapshotsTaken(m);
    m.registerUndoCheckpoint("Border Width", "photoBorderWidth");
    m.registerUndoCheckpoint("Border Width", "photoBorderWidth");
    EXPECT_EQ(Access::undoStack(m).undoEntries().size(), 2u);
    EXPECT_EQ(Access::snapshotsTaken(m), before + 1);
    EXPECT_EQ(m.undoMenuTitle(), "Undo Border Width");

    // Each flag is raised alone and lowered again, which shows that any one of the three is enough
    // to block a checkpoint.
    for (bool* flag : {&Access::isRestoring(m), &Access::isApplyingUndo(m), &Access::suppressUndoRegistration(m)}) {
        *flag = true;
        m.registerUndoCheckpoint("Mute");
        *flag = false;
    }
    EXPECT_EQ(Access::undoStack(m).undoEntries().size(), 2u);
}

TEST_F(DocumentFixture, MutingTogglesTheNormalFormOfTheVideosPath) {
    const fs::path video = touch("v/clip.mov");
    AppModel m;
    // The set holds the normal form, so a mute made under one spelling is found, and later lifted,
    // under another.
    m.toggleVideoMute(root_ / "v/../v/clip.mov");
    EXPECT_EQ(m.videoMutedPaths(), TextSet{video.string()});
    EXPECT_TRUE(m.isVideoMuted(video));
    EXPECT_FALSE(m.isVideoAudioAudible(video));
    m.toggleVideoMute(video);
    EXPECT_TRUE(m.videoMutedPaths().empty());
    EXPECT_TRUE(m.isVideoAudioAudible(root_ / "v/./clip.mov"));
}

// ---- Saving ----

class SaveFixture : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        QCoreApplication::setApplicationName("Corvinelle");
        model_ = std::make_unique<AppModel>();
        model_->setFileChooser(chooser_);
        model_->setFolders({root_ / "photos"});  // content, so that autosaves write
        // A recovery file left by another test would satisfy the checks that one has been written.
        // Removing a file that does not exist is no error.
        fs::remove(ProjectStore::recoveryURL());
    }
    // The writer's thread may still be busy when a test ends; waiting here keeps it from writing
    // into the scratch folder while that is being deleted.
    void TearDown() override { document::DocumentWriter::waitForIdle(); }

    // Saves and waits for the status line to report.
    void saveAs(const fs::path& answer) {
        chooser_->answer = answer;
        const QString before = model_->status();
        // Cleared first, so that the next text can come from this save and not from an earlier
        // one. It may be a success or a failure; the caller checks which.
        model_->setStatus("");
        model_->saveProjectAs();
        ASSERT_TRUE(turnEventLoopUntil([&] { return !model_->status().isEmpty(); }));
        (void)before;
    }

    std::shared_ptr<ScriptedChooser> chooser_ = std::make_shared<ScriptedChooser>();
    std::unique_ptr<AppModel> model_;
};

TEST_F(SaveFixture, TheTypedNameBecomesTheProjectFileName) {
    const QString untitled = model_->untitledProjectName();
    // Surrounding space is trimmed, and one project suffix in any case is replaced by the
    // lowercase one. Another suffix such as .json stays part of the name, and a doubled suffix
    // loses one and gets it back. An empty name, or the bare word CORVINELLE, falls back to the
    // untitled name.
    const struct {
        const char* typed;
        std::string file;
    } cases[] = {
        {"", untitled.toStdString() + ".corvinelle"},
        {"CORVINELLE", untitled.toStdString() + ".corvinelle"},
        {" Trip \n", "Trip.corvinelle"},
        {"Trip.CORVINELLE", "Trip.corvinelle"},
        {"Trip.json", "Trip.json.corvinelle"},
        {"Trip.corvinelle.corvinelle", "Trip.corvinelle.corvinelle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Made untitled again, since the previous case has given the project a file and its name
        // would be suggested instead.
        model_->setProjectURL(std::nullopt);
        saveAs(root_ / "names" / c.typed);
        EXPECT_EQ(model_->projectURL(), root_ / "names" / c.file);
        EXPECT_TRUE(fs::is_regular_file(root_ / "names" / c.file));
        EXPECT_EQ(chooser_->suggested.back(), untitled);
    }
}

TEST_F(SaveFixture, ASaveWritesProjectAndRecoveryAndRemembersTheFile) {
    model_->setDynamics(0.25);
    // Neither folder exists yet, so the save has to create them on the way.
    saveAs(root_ / "new/folder/Trip");
    const fs::path file = root_ / "new/folder/Trip.corvinelle";
    EXPECT_EQ(model_->status(), "Saved Trip.corvinelle");
    EXPECT_EQ(model_->projectDisplayName(), "Trip");
    EXPECT_TRUE(model_->lastAutosavedAt());
    EXPECT_EQ(Settings::text(ProjectStore::lastProjectPathKey), file.string());
    // Reading a project takes a test for videos; there is no media in these documents, so a
    // constant answer will do.
    auto isVideo = [](const std::string&) { return false; };
    auto saved = ProjectStore::read(file, isVideo);
    auto recovered = ProjectStore::read(ProjectStore::recoveryURL(), isVideo);
    EXPECT_EQ(saved.dynamics, 0.25);
    recovered.savedAt = saved.savedAt;  // each copy is stamped as it is written
    EXPECT_EQ(saved, recovered);
}

TEST_F(SaveFixture, SaveAsksOnlyForAnUntitledProjectAndSaveAsStartsInTheProjectsFolder) {
    chooser_->answer = root_ / "Trip";
    model_->saveProject();
    ASSERT_TRUE(turnEventLoopUntil([&] { return model_->projectURL().has_value(); }));
    // The chooser's list of suggestions grows by one each time it is asked, so its size counts the
    // dialogs. An untitled project offers no folder to start in.
    EXPECT_EQ(chooser_->suggested.size(), 1u);
    EXPECT_FALSE(chooser_->startFolders.back());

    model_->setStatus("");
    model_->saveProject();
    ASSERT_TRUE(turnEventLoopUntil([&] { return !model_->status().isEmpty(); }));
    EXPECT_EQ(chooser_->suggested.size(), 1u) << "a titled project is written without asking";

    chooser_->answer = std::nullopt;  // cancelled
    model_->setStatus("");
    model_->saveProjectAs();
    EXPECT_EQ(chooser_->suggested.back(), "Trip");
    EXPECT_EQ(chooser_->startFolders.back(), root_);
    // Lets anything that the cancelled dialog might have queued run, so that an unwanted save
    // would show up in the status or the location.
    QCoreApplication::processEvents();
    EXPECT_EQ(model_->status(), "");
    EXPECT_EQ(model_->projectURL(), root_ / "Trip.corvinelle");
}

TEST_F(SaveFixture, AFailedSaveSaysWhyAndKeepsTheLocation) {
    touch("blocker");  // a file where the folder should be
    // No folder can be created below a regular file, so the save fails at that point. The message
    // must name the path that was in the way, and the project stays untitled.
    saveAs(root_ / "blocker/Trip");
    EXPECT_TRUE(model_->status().startsWith("Save failed: ")) << model_->status().toStdString();
    EXPECT_TRUE(model_->status().contains(QString::fromStdString((root_ / "blocker").string())));
    EXPECT_FALSE(model_->projectURL());
}

// ---- Autosave ----

TEST_F(SaveFixture, AutosaveWritesOnce400MsAfterTheLastRequest) {
    SignalCount writes(model_.get(), &AppModel::lastAutosavedAtChanged);
    auto last = std::chrono::steady_clock::now();
    // Ten requests 100 ms apart span 900 ms, more than twice the delay. A timer that did not start
    // afresh with each request would have written before the loop ended.
    for (int i = 0; i < 10; ++i) {
        if (i > 0) turnEventLoopFor(100ms);
        model_->scheduleAutosave();
        last = std::chrono::steady_clock::now();
    }
    EXPECT_EQ(writes.count(), 0);
    ASSERT_TRUE(turnEventLoopUntil([&] { return writes.count() > 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - last, 400ms);
    // Time for a second write to appear if the requests had been queued instead of merged.
    turnEventLoopFor(300ms);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_TRUE(fs::exists(ProjectStore::recoveryURL()));

    // An immediate request replaces a pending one.
    model_->scheduleAutosave();
    model_->scheduleAutosave(true);
    // The same timer is reused with an interval of 0, so the pending request is replaced, not
    // joined by another.
    EXPECT_EQ(Access::autosaveTimer(*model_).interval(), 0);
    ASSERT_TRUE(turnEventLoopUntil([&] { return writes.count() == 2; }));
    // Longer than the 400 ms delay, so a delayed request that had survived would be counted as a
    // third write.
    turnEventLoopFor(600ms);
    EXPECT_EQ(writes.count(), 2);
}

TEST_F(SaveFixture, NothingIsAutosavedWhileRestoringOrWithoutContent) {
    SignalCount writes(model_.get(), &AppModel::lastAutosavedAtChanged);
    // Both kinds of request are made while restoring. The flag is lowered after the wait, because
    // a delayed request could otherwise still fire with it down.
    Access::isRestoring(*model_) = true;
    model_->scheduleAutosave(true);
    model_->scheduleAutosave();
    turnEventLoopFor(600ms);
    Access::isRestoring(*model_) = false;
    EXPECT_EQ(writes.count(), 0);

    // An empty project with changed looks leaves an earlier recovery file alone.
    std::ofstream(ProjectStore::recoveryURL()) << "earlier";
    // Folders are what gave this project content; a changed look does not count as content, so
    // even an immediate autosave writes nothing.
    model_->setFolders({});
    model_->setPhotoCurl(looks::PhotoCurlStyle::light);
    model_->scheduleAutosave(true);
    turnEventLoopFor(200ms);
    EXPECT_EQ(writes.count(), 0);
    std::ifstream in(ProjectStore::recoveryURL());
    std::string text;
    in >> text;
    EXPECT_EQ(text, "earlier");
}

TEST_F(SaveFixture, AnUntitledAutosaveWritesTheRecoveryFileAloneATitledOneBoth) {
    SignalCount writes(model_.get(), &AppModel::lastAutosavedAtChanged);
    // The settings outlive a test, so a path remembered by an earlier save has to go before its
    // absence can be checked.
    ProjectStore::clearLastProject();
    model_->scheduleAutosave(true);
    ASSERT_TRUE(turnEventLoopUntil([&] { return writes.count() == 1; }));
    EXPECT_TRUE(fs::exists(ProjectStore::recoveryURL()));
    EXPECT_FALSE(Settings::text(ProjectStore::lastProjectPathKey));

    const fs::path project = root_ / "Titled.corvinelle";
    model_->setProjectURL(project);
    // A value unlike the first autosave's shows that both files hold the new snapshot.
    model_->setDynamics(0.9);
    model_->scheduleAutosave(true);
    ASSERT_TRUE(turnEventLoopUntil([&] { return writes.count() == 2; }));
    auto isVideo = [](const std::string&) { return false; };
    EXPECT_EQ(ProjectStore::read(project, isVideo).dynamics, 0.9);
    EXPECT_EQ(ProjectStore::read(ProjectStore::recoveryURL(), isVideo).dynamics, 0.9);
    EXPECT_EQ(Settings::text(ProjectStore::lastProjectPathKey), project.string());
}

TEST_F(SaveFixture, AFailedRecoveryWriteSaysSoAndSkipsTheProjectFile) {
    const fs::path autosave = ProjectStore::autosaveDir();
    // A regular file takes the place of the autosave folder, so the recovery file cannot be
    // written.
    fs::remove_all(autosave);
    std::ofstream(autosave) << "not a folder";
    const fs::path project = root_ / "Titled.corvinelle";
    model_->setProjectURL(project);
    model_->scheduleAutosave(true);
    ASSERT_TRUE(turnEventLoopUntil([&] { return model_->status().startsWith("Autosave failed: "); }));
    // The failure could be reported while a project write was still under way. Once the writer is
    // idle, the missing file shows that the recovery copy goes first and its failure stops the
    // rest.
    document::DocumentWriter::waitForIdle();
    EXPECT_FALSE(fs::exists(project));
    EXPECT_FALSE(model_->lastAutosavedAt());
    fs::remove(autosave);
}

// Meant for the tsan preset as well: the writer's thread and the reports cross threads.
TEST_F(SaveFixture, SavesAndAutosavesLandInTheOrderTheirSnapshotsWereTaken) {
    const fs::path project = root_ / "Order.corvinelle";
    model_->setProjectURL(project);
    for (int i = 1; i <= 200; ++i) {
        model_->setDynamics(i / 200.0);
        // Odd rounds save and even rounds autosave, so both routes feed the writer in turn. Round
        // 200 is an autosave with 200 / 200 = 1.0; a write that landed late would leave an older
        // value such as 199 / 200 = 0.995.
        if (i % 2) {
            model_->saveProject();
        } else {
            model_->scheduleAutosave(true);
            QCoreApplication::processEvents();  // let the immediate autosave take its snapshot
        }
    }
    // The writer finishes its queue first, then the loop runs so that reports sent back to the
    // model are delivered before the files are read.
    document::DocumentWriter::waitForIdle();
    turnEventLoopFor(200ms);
    auto isVideo = [](const std::string&) { return false; };
    EXPECT_EQ(ProjectStore::read(project, isVideo).dynamics, 1.0);
    EXPECT_EQ(ProjectStore::read(ProjectStore::recoveryURL(), isVideo).dynamics, 1.0);
}

}  // namespace
}  // namespace corvinelle::model
