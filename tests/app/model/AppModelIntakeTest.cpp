#include "app/model/AppModel.h"

#include "app/bridge/CorvinelleError.h"
#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/document/DocumentWriter.h"
#include "app/looks/TitleSlide.h"
#include "app/model/MediaDedupe.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/model/ScriptedBridge.h"
#include "tests/app/model/ScriptedChooser.h"
#include "tests/app/model/SignalCount.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/VideoFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace corvinelle::model {
namespace {

namespace fs = std::filesystem;
using Access = AppModelTestAccess;
using testsupport::runToEnd;
using testsupport::writeNoisePhoto;

std::size_t countOf(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<std::size_t>(std::ranges::count(calls, name));
}

// ---- The pure checks ----

TEST(MediaDedupe, FolderCandidatesAreSkippedByPathOrByAnotherToken) {
    // Tokens by name: "same" files share content with "known.jpg".
    const auto tokens = [](const fs::path& p) {
        std::set<std::string> t{"path:" + p.string()};
        if (p.filename().string().starts_with("same") || p.filename() == "known.jpg") t.insert("content:1");
        return t;
    };
    const std::set<std::string> known{"/k/known.jpg"};
    const auto result = MediaDedupe::checkFolder(known, {"/k/known.jpg", "/f/same-a.jpg", "/f/new.jpg", "/f/same-b.jpg"}, tokens);
    EXPECT_EQ(result.skipped, 3);
    EXPECT_EQ(result.contentDupes, (std::vector<std::string>{"/f/same-a.jpg", "/f/same-b.jpg"}));
    // Two equal new files are both kept: candidates do not join the known media.
    const auto fresh = MediaDedupe::checkFolder({}, {"/f/same-a.jpg", "/f/same-b.jpg"}, tokens);
    EXPECT_EQ(fresh.skipped, 0);
}

TEST(MediaDedupe, TextsCountPlainly) {
    EXPECT_EQ(MediaDedupe::duplicateSkipMessage(1), "Skipped 1 duplicate");
    EXPECT_EQ(MediaDedupe::duplicateSkipMessage(1234), "Skipped 1234 duplicates");
    const struct {
        std::size_t n, v;
        const char* text;
    } prefixes[] = {{3, 0, "Added media"}, {2, 2, "Added 2 video(s)"}, {3, 1, "Added 3 file(s) (1 video)"}};
    for (const auto& c : prefixes) EXPECT_EQ(MediaDedupe::addedPrefix(c.n, c.v), c.text);
    EXPECT_EQ(MediaDedupe::couldNotAddNote(0), "");
    EXPECT_EQ(MediaDedupe::couldNotAddNote(1), " · Could not add 1 file");
    EXPECT_EQ(MediaDedupe::couldNotAddNote(2), " · Could not add 2 files");
}

// ---- The model with the real engine ----

// A watched engine, a model over it and a scratch folder; the analysis answers "no detections
// found" at once unless a test wants the real one.
class Intake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = fs::canonical(dir_.path().toStdString());
        engine_ = ScriptedBridge::make();
        model_ = std::make_unique<AppModel>([engine = engine_] { return engine; });
        Access::setAnalysis(*model_, [](const auto&) { return std::optional<std::string>("[]"); });
        chooser_ = std::make_shared<ScriptedChooser>();
        model_->setFileChooser(chooser_);
        connect();
    }
    // Autosaves under way report back to the main thread: they end while the application lives.
    void TearDown() override {
        model_.reset();
        document::DocumentWriter::waitForIdle();
        QCoreApplication::processEvents();
    }

    void connect() {
        QObject::connect(model_.get(), &AppModel::statusChanged, model_.get(),
                         [this] { statuses_.push_back(model_->status().toStdString()); });
        bridge::NotificationHub::instance().observe(QString(bridge::corvinellePreviewAudioNeedsReload), model_.get(),
                                                    [this](const QVariant&) { ++reloads_; });
    }
    fs::path photos(const std::string& name, int count, unsigned seed) {
        const fs::path folder = root_ / name;
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) writeNoisePhoto(folder / ("photo-" + std::to_string(i) + ".jpg"), seed + i * 7919);
        return folder;
    }
    fs::path photo(const std::string& name, unsigned seed) {
        writeNoisePhoto(root_ / name, seed);
        return root_ / name;
    }
    std::string status() const { return model_->status().toStdString(); }

    QTemporaryDir dir_;
    fs::path root_;
    std::shared_ptr<ScriptedBridge> engine_;
    std::unique_ptr<AppModel> model_;
    std::shared_ptr<ScriptedChooser> chooser_;
    std::vector<std::string> statuses_;
    int reloads_ = 0;
};

TEST_F(Intake, AFolderImportRunsItsStagesInOrderAsOneUndoStep) {
    Access::setAnalysis(*model_, nullptr);  // the real analysis
    const fs::path folder = photos("trip", 5, 10);
    testsupport::BarCodeClipSpec spec;
    spec.frameCount = 120;
    testsupport::writeBarCodeClip(folder / "clip.mp4", spec);

    runToEnd(model_->importMediaSelection({folder}));
    ASSERT_EQ(statuses_.size(), 6u) << ::testing::PrintToString(statuses_);
    EXPECT_EQ(statuses_[0], "Importing media…");
    EXPECT_EQ(statuses_[1], "Scanning…");
    EXPECT_EQ(statuses_[2], "Found 6 assets — building timeline…");
    EXPECT_TRUE(statuses_[3].starts_with("Timeline ready · 6 clips · ")) << statuses_[3];
    EXPECT_EQ(statuses_[4], "Found 6 assets — analyzing faces…");
    EXPECT_TRUE(statuses_[5].starts_with("Timeline ready · 6 clips · ")) << statuses_[5];
    EXPECT_EQ(model_->undoMenuTitle(), "Undo Import Media");
    auto& undo = Access::undoStack(*model_);
    EXPECT_EQ(undo.undoActionName(), "Import Media");
    const auto before = undo.popUndo(model_->makeDocument());
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->document.folders.empty());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(reloads_, 1);
    EXPECT_FALSE(model_->isBusy());
    EXPECT_EQ(model_->folders(), PathList{folder});
    EXPECT_TRUE(Access::autosavePending(*model_));
}

TEST_F(Intake, FolderDuplicatesAreExcludedAndCounted) {
    const fs::path first = photos("first", 3, 10);
    runToEnd(model_->ingestFolder(first));
    EXPECT_TRUE(status().starts_with("Timeline ready · 3 clips")) << status();

    const fs::path second = root_ / "second";
    fs::create_directories(second);
    fs::copy_file(first / "photo-0.jpg", second / "renamed.jpg");
    writeNoisePhoto(second / "new.jpg", 999);
    runToEnd(model_->ingestFolder(second));
    EXPECT_TRUE(status().starts_with("Timeline ready · 4 clips")) << status();
    EXPECT_TRUE(status().ends_with(" · Skipped 1 duplicate")) << status();
    const std::string copy = (second / "renamed.jpg").string();
    EXPECT_TRUE(model_->excludedMediaPaths().contains(copy));
    EXPECT_TRUE(std::ranges::count(model_->makeDocument().excludedMediaPaths, copy));
    EXPECT_FALSE(std::ranges::count(model_->timeline()->clips, copy, &bridge::ClipDTO::asset_path));

    // Known again: scanned again, counted, not listed twice.
    engine_->clearCalls();
    runToEnd(model_->ingestFolder(first / "."));
    EXPECT_EQ(countOf(engine_->calls(), "addFolder"), 1u);
    EXPECT_TRUE(status().ends_with(" · Skipped 3 duplicates")) << status();
    EXPECT_EQ(model_->folders().size(), 2u);

    // Two equal new photos: neither is a duplicate of known media.
    const fs::path third = root_ / "third";
    fs::create_directories(third);
    writeNoisePhoto(third / "a.jpg", 555);
    fs::copy_file(third / "a.jpg", third / "b.jpg");
    runToEnd(model_->ingestFolder(third));
    EXPECT_EQ(status().find("Skipped"), std::string::npos) << status();
    EXPECT_EQ(model_->excludedMediaPaths().size(), 1u);
}

TEST_F(Intake, KnownMissingAndExcludedFilesAreNotAdded) {
    const fs::path a = photo("a.jpg", 1), b = photo("b.jpg", 2);
    runToEnd(model_->ingestMediaFiles({a, b}));
    ASSERT_EQ(model_->mediaFiles(), (PathList{a, b}));

    engine_->clearCalls();
    SignalCount busy(model_.get(), &AppModel::isBusyChanged);
    runToEnd(model_->ingestMediaFiles({b, a}));
    EXPECT_EQ(status(), "Skipped 2 duplicates");
    EXPECT_TRUE(engine_->calls().empty());
    EXPECT_EQ(busy.count(), 0);

    model_->setStatus("kept");
    runToEnd(model_->ingestMediaFiles({root_ / "missing.jpg"}));
    const fs::path removed = photo("removed.jpg", 3);
    model_->setExcludedMediaPaths({removed.string()});
    runToEnd(model_->ingestMediaFiles({removed}));
    EXPECT_EQ(status(), "kept");
    EXPECT_EQ(model_->mediaFiles().size(), 2u);

    const fs::path c = photo("c.jpg", 4);
    statuses_.clear();
    runToEnd(model_->ingestMediaFiles({c, c}));
    EXPECT_EQ(statuses_.front(), "Adding 1 file(s)…");
    EXPECT_EQ(statuses_[1], "Added media — building timeline…");
    EXPECT_TRUE(status().starts_with("Timeline ready · 3 clips")) << status();
    EXPECT_TRUE(status().ends_with(" · Skipped 1 duplicate")) << status();
    EXPECT_EQ(model_->mediaFiles(), (PathList{a, b, c}));

    fs::create_symlink(removed, root_ / "link.jpg");
    EXPECT_TRUE(model_->isExcludedPath((root_ / "link.jpg").string()));
    EXPECT_FALSE(model_->isExcludedPath(c.string()));
}

TEST_F(Intake, AnOrderGrowsWithNewFilesAndAnEmptyOneStaysEmpty) {
    const fs::path a = photo("a.jpg", 1), b = photo("b.jpg", 2);
    runToEnd(model_->ingestMediaFiles({a}));
    model_->setMediaOrder({});
    Access::adoptTimeline(*model_, *model_->timeline());  // adoption fills an empty order from the clips
    ASSERT_EQ(model_->mediaOrder(), TextList{a.string()});
    runToEnd(model_->ingestMediaFiles({b}));
    EXPECT_EQ(model_->mediaOrder(), (TextList{a.string(), b.string()}));

    model_->appendToMediaOrder({b.string()});
    EXPECT_EQ(model_->mediaOrder().size(), 2u);
    model_->setMediaOrder({});
    model_->appendToMediaOrder({b.string()});
    EXPECT_TRUE(model_->mediaOrder().empty());
}

TEST_F(Intake, AFileTheEngineCannotReadIsReportedAndLeavesTheProject) {
    const fs::path a = photo("a.jpg", 1), b = photo("b.jpg", 2);
    const fs::path bad = root_ / "bad.jpg";
    testsupport::writeBytesFile(bad, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00not a picture", 24));
    runToEnd(model_->ingestMediaFiles({a, bad, b}));
    EXPECT_EQ(model_->timeline()->clips.size(), 2u);
    EXPECT_TRUE(status().starts_with("Timeline ready · 2 clips")) << status();
    EXPECT_TRUE(status().ends_with(" · Could not add 1 file")) << status();
    EXPECT_EQ(model_->mediaFiles(), (PathList{a, b}));
}

TEST_F(Intake, AFolderGoneBeforeTheScanShowsTheEnginesErrorAndChangesNothing) {
    const fs::path gone = photos("gone", 1, 3);
    const auto before = model_->makeDocument();
    fs::remove_all(gone);
    runToEnd(model_->ingestFolder(gone));
    EXPECT_EQ(countOf(engine_->calls(), "addFolder"), 1u);
    EXPECT_NE(status(), "Scanning…");
    EXPECT_FALSE(status().starts_with("Timeline ready"));
    EXPECT_TRUE(model_->folders().empty());
    EXPECT_EQ(model_->makeDocument().folders, before.folders);
    EXPECT_FALSE(model_->isBusy());
}

TEST_F(Intake, AFailedFirstPassShowsTheErrorWithoutNoteOrAutosave) {
    const fs::path a = photo("a.jpg", 1), b = photo("b.jpg", 2);
    runToEnd(model_->ingestMediaFiles({a}));
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return !Access::autosavePending(*model_); }));
    engine_->failNext("buildTimeline", "cannot build now");
    runToEnd(model_->ingestMediaFiles({b, a}));  // a would be noted as a duplicate
    EXPECT_EQ(status(), "cannot build now");
    EXPECT_FALSE(Access::autosavePending(*model_));
    EXPECT_EQ(reloads_, 1);  // from the first import only
    EXPECT_FALSE(model_->isBusy());
}

TEST_F(Intake, TheSecondPassIsSkippedWithoutDetectionsAndAbsorbedWhenRefused) {
    const fs::path folder = photos("trip", 3, 10);
    for (int i = 0; i < 3; ++i) Access::focusOverrides(*model_)[(folder / ("photo-" + std::to_string(i) + ".jpg")).string()] = {0.25, 0.75};
    ASSERT_EQ(engine_->addFolder(folder.string()), 3);

    const struct {
        const char* what;
        std::optional<std::string> detections;
    } cases[] = {{"no text", std::nullopt}, {"malformed", std::string("{not json")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Access::setAnalysis(*model_, [text = c.detections](const auto&) { return text; });
        engine_->clearCalls();
        runToEnd(Access::rebuildTimeline(*model_, "P"));
        const auto calls = engine_->calls();
        EXPECT_EQ(countOf(calls, "buildTimeline"), 1u);
        EXPECT_EQ(countOf(calls, "applyDetectionsJSON"), c.detections ? 1u : 0u);
        EXPECT_EQ(countOf(calls, "setManualFocus"), 3u);
        EXPECT_TRUE(status().starts_with("Timeline ready · 3 clips")) << status();
        for (const auto& clip : model_->timeline()->clips) EXPECT_EQ(clip.focus, (bridge::FocusDTO{"manual", 0.25, 0.75}));
    }
}

TEST_F(Intake, AFocusPointTheEngineRefusesStopsTheRebuild) {
    const fs::path folder = photos("trip", 3, 10);
    for (int i = 0; i < 3; ++i) Access::focusOverrides(*model_)[(folder / ("photo-" + std::to_string(i) + ".jpg")).string()] = {0.25, 0.75};
    engine_->failNext("setManualFocus", "focus refused", 1);
    runToEnd(model_->ingestFolder(folder));
    EXPECT_EQ(status(), "focus refused");
    EXPECT_EQ(countOf(engine_->calls(), "setManualFocus"), 2u);
    EXPECT_EQ(reloads_, 0);
    const auto clips = engine_->timeline().clips;
    EXPECT_EQ(std::ranges::count(clips, std::string("manual"), [](const auto& c) { return c.focus.type; }), 1);
}

TEST_F(Intake, TwoIngestsStartedTogetherBothFinish) {
    const fs::path a = photo("a.jpg", 1), b = photo("b.jpg", 2);
    int done = 0;
    const auto ingest = [&](PathList files) -> async::Task<void> {
        co_await model_->ingestMediaFiles(std::move(files));
        ++done;
    };
    async::spawn(ingest({a}));
    async::spawn(ingest({b}));
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return done == 2; }));
    EXPECT_EQ(model_->mediaFiles().size(), 2u);
    EXPECT_EQ(model_->timeline()->clips.size(), 2u);
    EXPECT_FALSE(model_->isBusy());
}

TEST(IntakeWithoutSession, NothingHappens) {
    AppModel m([]() -> std::shared_ptr<bridge::CorvinelleBridge> { throw Error::session(); });
    m.setStatus("kept");
    QTemporaryDir dir;
    runToEnd(m.ingestFolder(dir.path().toStdString()));
    runToEnd(m.ingestMediaFiles({dir.path().toStdString() + "/x.jpg"}));
    EXPECT_EQ(m.status(), "kept");
    EXPECT_FALSE(m.canUndo());
}

// ---- Panel and drops ----

TEST_F(Intake, ThePanelImportsMediaOnlyAndACancelChangesNothing) {
    const fs::path song = root_ / "song.m4a";
    testsupport::writeToneFile(song, {});
    const fs::path project = root_ / "old.corvinelle";
    testsupport::writeBytesFile(project, "{}");
    const struct {
        std::vector<fs::path> chosen;
        const char* status;
    } cases[] = {{{song}, "Use Import Music for audio files"}, {{project}, "Nothing to import"}, {{}, "before"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        model_->setStatus("before");
        chooser_->importAnswer = c.chosen;
        model_->importMedia();
        ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return model_->status() != "before" || c.chosen.empty(); }));
        ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return !model_->status().startsWith("Importing"); }));
        EXPECT_EQ(status(), c.status);
        EXPECT_FALSE(model_->canUndo());
    }
    ASSERT_EQ(chooser_->importMessages.size(), 3u);
    EXPECT_EQ(chooser_->importMessages[0], "Choose photos, videos, and/or folders to add to the slideshow.");
}

TEST_F(Intake, ADropOfThreePhotosIsOneImportStep) {
    intake::DropImport::DropSnapshot drop;
    for (int i = 0; i < 3; ++i) drop.fileURLs.push_back(photo("dropped-" + std::to_string(i) + ".jpg", 40 + i));
    runToEnd(model_->importDropped(drop));
    EXPECT_EQ(statuses_.front(), "Importing 3 items…");
    EXPECT_TRUE(status().starts_with("Timeline ready · 3 clips")) << status();
    EXPECT_EQ(model_->undoMenuTitle(), "Undo Import");
    Access::undoStack(*model_).popUndo(model_->makeDocument());
    EXPECT_FALSE(Access::undoStack(*model_).canUndo());

    runToEnd(model_->importDropped({}));
    EXPECT_EQ(status(), "Nothing to import from that drop");
}

}  // namespace
}  // namespace corvinelle::model
