#include "app/model/AppModel.h"

#include "app/bridge/CorvinelleError.h"
#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/document/DocumentText.h"
#include "app/document/DocumentWriter.h"
#include "app/document/ProjectFile.h"
#include "app/document/ProjectStore.h"
#include "app/looks/TitleSlide.h"
#include "app/platform/desktop/RecentDocuments.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/model/ScriptedBridge.h"
#include "tests/app/model/ScriptedChooser.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/RunTask.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvinelle::model {
namespace {

namespace fs = std::filesystem;
namespace ProjectStore = document::ProjectStore;
using namespace std::chrono_literals;
using Access = AppModelTestAccess;
using testsupport::runToEnd;
using testsupport::turnEventLoopUntil;
using testsupport::writeNoisePhoto;

std::size_t countOf(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<std::size_t>(std::ranges::count(calls, name));
}

void writeDocument(const fs::path& file, const document::ProjectDocument& doc) {
    document::ProjectFile::writeAtomically(file, document::encode(doc));
}

// A scratch folder, a watched engine per session and a model over them; no recovery file and no
// last project at the start.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = fs::canonical(dir_.path().toStdString());
        model_ = std::make_unique<AppModel>([this]() -> std::shared_ptr<bridge::CorvinelleBridge> {
            if (failSessions_) throw Error::session();
            engines_.push_back(ScriptedBridge::make());
            if (prepareSession_) prepareSession_(*engines_.back());
            return engines_.back();
        });
        Access::setAnalysis(*model_, [](const auto&) { return std::optional<std::string>("[]"); });
        QObject::connect(model_.get(), &AppModel::statusChanged, model_.get(),
                         [this] { statuses_.push_back(model_->status().toStdString()); });
        auto& hub = bridge::NotificationHub::instance();
        hub.observe(QString(bridge::corvinellePreviewAudioNeedsReload), model_.get(), [this](const QVariant&) { posts_.push_back("reload"); });
        hub.observe(QString(bridge::corvinelleProjectDidLoad), model_.get(), [this](const QVariant&) { posts_.push_back("didLoad"); });
        hub.observe(QString(bridge::corvinelleVideoAudioNeedsSync), model_.get(), [this](const QVariant&) { posts_.push_back("videoSync"); });
        ProjectStore::clearRecovery();
        ProjectStore::clearLastProject();
        document::DocumentWriter::waitForIdle();
    }
    void TearDown() override {
        model_.reset();
        document::DocumentWriter::waitForIdle();
        ProjectStore::clearRecovery();
        ProjectStore::clearLastProject();
        document::DocumentWriter::waitForIdle();
    }
    fs::path photo(const fs::path& relative, unsigned seed) {
        fs::create_directories((root_ / relative).parent_path());
        writeNoisePhoto(root_ / relative, seed);
        return root_ / relative;
    }
    std::string status() const { return model_->status().toStdString(); }
    ScriptedBridge& engine() { return *engines_.back(); }

    QTemporaryDir dir_;
    fs::path root_;
    bool failSessions_ = false;
    std::function<void(ScriptedBridge&)> prepareSession_;  // scripts each new session
    std::vector<std::shared_ptr<ScriptedBridge>> engines_;
    std::unique_ptr<AppModel> model_;
    std::vector<std::string> statuses_;
    std::vector<std::string> posts_;
};

TEST_F(Lifecycle, OpeningAProjectRestoresItsMediaOrderAndSettings) {
    const fs::path a = photo("folder/a.jpg", 1), b = photo("folder/b.jpg", 2);
    const fs::path loose = photo("loose/c.jpg", 3), excluded = photo("loose/x.jpg", 4);
    fs::create_symlink(loose, root_ / "link.jpg");
    document::ProjectDocument doc;
    doc.folders = {(root_ / "folder").string(), (root_ / "missing").string()};
    doc.mediaFiles = {loose.string(), (root_ / "link.jpg").string(), excluded.string()};
    doc.excludedMediaPaths = {excluded.string()};
    doc.mediaOrder = {b.string(), std::string(looks::TitleSlide::assetPath), loose.string(), a.string()};
    doc.focusOverrides[a.string()] = {0.2, 0.8};
    doc.durationOverrides[b.string()] = {5.0, 0.0};
    doc.photoBorder = looks::PhotoBorderStyle::none;
    doc.photoBorderWidth = 12.0;
    doc.dynamics = 1.7;
    doc.titleSlideEnabled = true;
    doc.titleSlideText = "  ";
    doc.selectedClipAssetPath = loose.string();
    const fs::path file = root_ / "Trip.corvinelle";
    writeDocument(file, doc);

    runToEnd(model_->openProject(file));
    EXPECT_EQ(status(), "Opened Trip.corvinelle");
    ASSERT_GE(statuses_.size(), 2u);
    EXPECT_EQ(statuses_[statuses_.size() - 2], "Restored Trip.corvinelle · 4 clips");
    const auto& clips = model_->timeline()->clips;
    ASSERT_EQ(clips.size(), 4u);
    EXPECT_TRUE(looks::TitleSlide::isTitleClip(clips[0]));
    EXPECT_EQ(clips[1].asset_path, b.string());
    EXPECT_EQ(clips[2].asset_path, loose.string());
    EXPECT_EQ(clips[3].asset_path, a.string());
    EXPECT_EQ(clips[3].focus, (bridge::FocusDTO{"manual", 0.2, 0.8}));
    EXPECT_EQ(clips[1].duration_secs, 5.0);
    EXPECT_EQ(model_->selectedClipId(), clips[2].id);
    EXPECT_EQ(model_->mediaFiles(), PathList{loose});

    EXPECT_EQ(model_->photoBorder(), looks::PhotoBorderStyle::white);
    EXPECT_EQ(model_->photoBorderWidth(), 0.0);
    EXPECT_EQ(model_->dynamics(), 1.0);
    EXPECT_TRUE(model_->titleSlideEnabled());
    EXPECT_EQ(model_->titleSlideText(), "  ");

    EXPECT_FALSE(model_->canUndo());
    EXPECT_EQ(model_->projectURL(), file);
    EXPECT_EQ(ProjectStore::lastProjectURL(), file);
    EXPECT_EQ(platform::desktop::RecentDocuments::list().front(), file);
    EXPECT_EQ(std::ranges::count(posts_, "didLoad"), 1);
    EXPECT_EQ(posts_.back(), "didLoad");
    // The load asks for an immediate autosave, which may already have run by the time the task ends,
    // so its timer proves nothing here; the recovery file appearing does.
    ASSERT_TRUE(turnEventLoopUntil([] { return fs::exists(ProjectStore::recoveryURL()); }));
}

TEST_F(Lifecycle, TheLoadFeedsTheEngineInItsOrder) {
    const fs::path a = photo("folder/a.jpg", 1), loose = photo("loose/c.jpg", 3), excluded = photo("loose/x.jpg", 4);
    document::ProjectDocument doc;
    doc.folders = {(root_ / "folder").string()};
    doc.mediaFiles = {loose.string()};
    doc.excludedMediaPaths = {excluded.string()};
    doc.mediaOrder = {std::string(looks::TitleSlide::assetPath), loose.string(), a.string()};
    const fs::path file = root_ / "Order.corvinelle";
    writeDocument(file, doc);
    runToEnd(model_->openProject(file));
    const auto calls = engine().calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "setDynamics");
    EXPECT_EQ(countOf(calls, "addFolder"), 1u);
    const auto at = [&](const std::string& name) { return std::ranges::find(calls, name) - calls.begin(); };
    EXPECT_LT(at("addFolder"), at("addFiles"));
    const auto last = [&](const std::string& name) {
        return calls.rend() - std::ranges::find(calls.rbegin(), calls.rend(), name) - 1;
    };
    // The folder's ingest removes the excluded paths too; the load's own removal comes after the files.
    EXPECT_LT(at("addFiles"), last("removeAssets"));
    EXPECT_LT(last("removeAssets"), last("setAssetOrder"));
    EXPECT_EQ(calls.back(), "renderPlan");  // the last fetch and its plan
    EXPECT_EQ(calls[calls.size() - 2], "timeline");
    EXPECT_EQ(status(), "Opened Order.corvinelle");
    EXPECT_EQ(model_->timeline()->clips.size(), 2u);
}

TEST_F(Lifecycle, StoredValuesAreClampedAndTheStatusSaysWhatCameBack) {
    document::ProjectDocument doc;
    doc.photoBorder = looks::PhotoBorderStyle::black;
    doc.photoBorderWidth = 40.0;
    doc.photoBorderOpacity = -1.0;
    doc.photoTornEdgeOpacity = 2.0;
    doc.mediaFiles = {(root_ / "gone.jpg").string()};
    const fs::path file = root_ / "Empty.corvinelle";
    runToEnd(Access::loadDocument(*model_, doc, file));
    EXPECT_EQ(model_->photoBorderWidth(), 28.0);
    EXPECT_EQ(model_->photoBorderOpacity(), 0.0);
    EXPECT_EQ(model_->photoTornEdgeOpacity(), 1.0);
    EXPECT_EQ(status(), "Restored Empty.corvinelle");  // nothing of it is left

    doc.mediaFiles = {};
    doc.folders = {(root_ / "folder").string()};
    photo("folder/a.jpg", 1);
    ProjectStore::clearLastProject();
    runToEnd(Access::loadDocument(*model_, doc, std::nullopt));
    EXPECT_EQ(status(), "Restored recovered session · 1 clips");
    EXPECT_FALSE(ProjectStore::lastProjectURL());

    // The media is there but no timeline comes of it.
    prepareSession_ = [](ScriptedBridge& engine) {
        engine.failNext("buildTimeline", "cannot build");
        for (int i = 0; i < 4; ++i) engine.failNext("timeline", "no timeline");
    };
    runToEnd(Access::loadDocument(*model_, doc, file));
    EXPECT_FALSE(model_->timeline());
    EXPECT_EQ(status(), "Restored Empty.corvinelle · media missing or failed to load");
}

TEST_F(Lifecycle, AFailingOrderStillEndsRestored) {
    const fs::path a = photo("folder/a.jpg", 1);
    document::ProjectDocument doc;
    doc.folders = {(root_ / "folder").string()};
    doc.mediaOrder = {a.string()};
    // The next session's first order push fails.
    auto engine = ScriptedBridge::make();
    engine->failNext("setAssetOrder", "order refused", 2);  // the ingests push twice first
    AppModel m([engine] { return engine; });
    Access::setAnalysis(m, [](const auto&) { return std::optional<std::string>("[]"); });
    runToEnd(Access::loadDocument(m, doc, std::nullopt));
    EXPECT_EQ(m.status(), "Restored recovered session · 1 clips");
}

TEST_F(Lifecycle, AnUnreadableFileIsRefusedWithItsFirstLineCut) {
    runToEnd(model_->openProject(photo("a.jpg", 1)));
    EXPECT_TRUE(status().starts_with("Open failed: ")) << status();
    EXPECT_FALSE(model_->projectURL());
    EXPECT_EQ(engines_.size(), 1u);  // no session was replaced

    const fs::path file = root_ / "Bad.corvinelle";
    nlohmann::json json = nlohmann::json::parse(document::encode(document::ProjectDocument{}));
    json["photoShadow"] = std::string(1 << 20, 'q');
    document::ProjectFile::writeAtomically(file, json.dump());
    runToEnd(model_->openProject(file));
    EXPECT_EQ(model_->status().size(), 13 + AppModel::maxStatusErrorChars) << status().substr(0, 80);
}

TEST_F(Lifecycle, NewAndCloseLeaveAnEmptyUntitledProject) {
    const fs::path a = photo("a.jpg", 1);
    runToEnd(model_->ingestMediaFiles({a}));
    model_->setDynamics(0.9);
    model_->setPhotoBorderWidth(3.0);
    model_->setTimelineZoom(4.0);
    ProjectStore::rememberLastProject(root_ / "Old.corvinelle");
    const QString name = model_->untitledProjectName();
    posts_.clear();
    model_->newProject();
    EXPECT_EQ(status(), "New project");
    EXPECT_TRUE(model_->mediaFiles().empty());
    EXPECT_FALSE(model_->timeline());
    EXPECT_EQ(model_->dynamics(), 0.6);
    EXPECT_EQ(model_->photoBorderWidth(), 8.0);
    EXPECT_EQ(model_->timelineZoom(), 1.0);
    EXPECT_FALSE(model_->canUndo());
    EXPECT_NE(model_->untitledProjectName(), name);
    EXPECT_EQ(posts_, (std::vector<std::string>{"reload", "videoSync"}));
    document::DocumentWriter::waitForIdle();
    EXPECT_FALSE(fs::exists(ProjectStore::recoveryURL()));
    EXPECT_FALSE(ProjectStore::lastProjectURL());
    EXPECT_EQ(engines_.size(), 2u);

    model_->closeProject();
    EXPECT_EQ(model_->status(), QString::fromUtf8(AppModel::welcomeStatus));
}

TEST_F(Lifecycle, WithoutANewSessionNothingIsLost) {
    const fs::path a = photo("a.jpg", 1);
    runToEnd(model_->ingestMediaFiles({a}));  // one undo step
    const fs::path file = root_ / "Kept.corvinelle";
    writeDocument(file, model_->makeDocument());
    ProjectStore::rememberLastProject(file);
    model_->scheduleAutosave(true);
    ASSERT_TRUE(turnEventLoopUntil([] { return fs::exists(ProjectStore::recoveryURL()); }));
    posts_.clear();

    failSessions_ = true;
    runToEnd(model_->openProject(file));
    EXPECT_EQ(status(), "Open failed: Failed to create Corvinelle session");
    EXPECT_TRUE(model_->canUndo());
    EXPECT_FALSE(model_->projectURL());
    EXPECT_TRUE(posts_.empty());
    EXPECT_FALSE(Access::autosavePending(*model_));

    model_->newProject();
    EXPECT_EQ(status(), "Failed to create Corvinelle session");
    EXPECT_TRUE(model_->canUndo());
    EXPECT_EQ(model_->mediaFiles(), PathList{a});
    document::DocumentWriter::waitForIdle();
    EXPECT_TRUE(fs::exists(ProjectStore::recoveryURL()));
    EXPECT_EQ(ProjectStore::lastProjectURL(), file);
}

TEST_F(Lifecycle, TwoOpensTakeTurnsAndTheEngineHoldsOnlyTheLast) {
    const fs::path a = photo("one/a.jpg", 1), b = photo("two/b.jpg", 2);
    document::ProjectDocument first, second;
    first.folders = {(root_ / "one").string()};
    second.folders = {(root_ / "two").string()};
    writeDocument(root_ / "One.corvinelle", first);
    writeDocument(root_ / "Two.corvinelle", second);
    int done = 0;
    const auto open = [&](fs::path file) -> async::Task<void> {
        co_await model_->openProject(std::move(file));
        ++done;
    };
    async::spawn(open(root_ / "One.corvinelle"));
    async::spawn(open(root_ / "Two.corvinelle"));
    model_->newProject();  // waits for both
    ASSERT_TRUE(turnEventLoopUntil([&] { return done == 2 && model_->status() == "New project"; }));
    ASSERT_EQ(engines_.size(), 4u);
    EXPECT_EQ(engines_[2]->addFiles({}), 1);  // the second open's session holds b alone
    EXPECT_EQ(engines_[2]->timeline().clips.at(0).asset_path, b.string());
    (void)a;
}

TEST_F(Lifecycle, AWriteThatEndsAfterAResetLeavesNoTrace) {
    const fs::path a = photo("a.jpg", 1);
    runToEnd(model_->ingestMediaFiles({a}));
    auto chooser = std::make_shared<ScriptedChooser>();
    chooser->answer = root_ / "Saved";
    model_->setFileChooser(chooser);
    model_->saveProjectAs();
    model_->newProject();
    document::DocumentWriter::waitForIdle();
    ASSERT_TRUE(turnEventLoopUntil([&] { return fs::exists(root_ / "Saved.corvinelle"); }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(model_->projectURL());
    EXPECT_FALSE(ProjectStore::lastProjectURL());
    EXPECT_FALSE(fs::exists(ProjectStore::recoveryURL()));

    runToEnd(model_->ingestMediaFiles({a}));
    model_->scheduleAutosave(true);
    ASSERT_TRUE(turnEventLoopUntil([&] { return !Access::autosavePending(*model_); }));
    model_->closeProject();
    document::DocumentWriter::waitForIdle();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(ProjectStore::recoveryURL()));
    EXPECT_FALSE(model_->lastAutosavedAt());
}

// ---- Launch ----

class Launch : public Lifecycle {
protected:
    // A last project holding one photo, saved at `savedAt`, and a recovery file holding two.
    void prepare(std::chrono::seconds recoveryNewerBy, bool withLast = true) {
        photo("p/a.jpg", 1);
        photo("p/b.jpg", 2);
        document::ProjectDocument last, recovery;
        last.mediaFiles = {(root_ / "p/a.jpg").string()};
        recovery.mediaFiles = {(root_ / "p/a.jpg").string(), (root_ / "p/b.jpg").string()};
        const auto now = std::chrono::time_point_cast<std::chrono::seconds>(document::ProjectDocument::Clock::now());
        last.savedAt = now;
        recovery.savedAt = now + recoveryNewerBy;
        lastFile_ = root_ / "Last.corvinelle";
        if (withLast) {
            writeDocument(lastFile_, last);
            ProjectStore::rememberLastProject(lastFile_);
        }
        writeDocument(ProjectStore::recoveryURL(), recovery);
    }
    void restore(QStringList arguments = {"corvinelle"}) {
        runToEnd(model_->restoreOnLaunch(std::move(arguments)));
    }

    fs::path lastFile_;
};

TEST_F(Launch, OpenOnTheCommandLineWinsOnce) {
    prepare(10s);
    const fs::path other = root_ / "Other.corvinelle";
    writeDocument(other, document::ProjectDocument{});
    restore({"corvinelle", "--open", QString::fromStdString(other.string())});
    EXPECT_EQ(status(), "Opened Other.corvinelle");
    statuses_.clear();
    restore({"corvinelle", "--open", QString::fromStdString(lastFile_.string())});
    EXPECT_TRUE(statuses_.empty());
}

TEST_F(Launch, ADanglingOpenFallsThroughToTheRecovery) {
    prepare(1s);
    restore({"corvinelle", "--open"});
    EXPECT_EQ(statuses_.front(), "Recovering unsaved changes…");
    EXPECT_EQ(model_->projectURL(), lastFile_);
    EXPECT_EQ(model_->mediaFiles().size(), 2u);
    // The immediate autosave writes the recovered changes into the last project's file.
    ASSERT_TRUE(turnEventLoopUntil([&] {
        return document::decode(document::ProjectFile::readAll(lastFile_), {}).mediaFiles.size() == 2;
    }));
}

TEST_F(Launch, ARecoveryNotNewerReopensTheLastProject) {
    prepare(0s);
    restore();
    EXPECT_EQ(statuses_.front(), "Reopening Last.corvinelle…");
    EXPECT_EQ(status(), "Restored Last.corvinelle · 1 clips");
    EXPECT_EQ(model_->mediaFiles().size(), 1u);
}

TEST_F(Launch, WithoutALastProjectTheRecoveryIsUntitled) {
    prepare(0s, false);
    restore();
    EXPECT_EQ(statuses_.front(), "Recovering last session…");
    EXPECT_EQ(status(), "Restored recovered session · 2 clips");
    EXPECT_FALSE(model_->projectURL());
}

TEST_F(Launch, AnEmptyRecoveryGivesFreshSettingsAndKeepsTheStatus) {
    writeDocument(ProjectStore::recoveryURL(), document::ProjectDocument{});
    model_->setDynamics(0.9);
    model_->setStatus("as it was");
    restore();
    EXPECT_EQ(status(), "as it was");
    EXPECT_EQ(model_->dynamics(), 0.6);
}

TEST_F(Launch, AnUnreadableLastProjectIsReportedAndKept) {
    const fs::path last = root_ / "Broken.corvinelle";
    testsupport::writeBytesFile(last, "{ not json");
    ProjectStore::rememberLastProject(last);
    model_->setDynamics(0.9);
    restore();
    EXPECT_TRUE(status().starts_with("Could not reopen project: ")) << status();
    EXPECT_EQ(model_->dynamics(), 0.6);
    EXPECT_EQ(ProjectStore::lastProjectURL(), last);
}

}  // namespace
}  // namespace corvinelle::model
