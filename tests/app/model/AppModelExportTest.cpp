#include "app/model/AppModel.h"

#include "app/bridge/CorvinelleError.h"
#include "app/document/DocumentWriter.h"
#include "tests/app/model/ScriptedBridge.h"
#include "tests/app/model/ScriptedChooser.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/RunTask.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvinelle::model {
namespace {

namespace fs = std::filesystem;
using testsupport::runToEnd;
using testsupport::turnEventLoopUntil;

// A colour with black and white cells around its middle, so the engine keeps each photo.
void writePhoto(const fs::path& path, QColor colour, quint32 seed) {
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(colour);
    QRandomGenerator random(seed);
    QPainter painter(&image);
    for (int cy = 0; cy < 4; ++cy)
        for (int cx = 0; cx < 4; ++cx) {
            if ((cx == 1 || cx == 2) && (cy == 1 || cy == 2)) continue;
            if (random.bounded(2)) painter.fillRect(cx * 400, cy * 300, 400, 300, random.bounded(2) ? Qt::black : Qt::white);
        }
    painter.end();
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPG", 92));
}

struct Recorded {
    std::vector<fs::path> announced;
    std::vector<std::string> breadcrumbs;
};

class ExportRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = fs::path(dir_.path().toStdString());
        fs::create_directories(root_ / "photos");
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (quint32 i = 0; i < 3; ++i)
            writePhoto(root_ / "photos" / ("p" + std::to_string(i) + ".jpg"), colours[i], 5 + i);
        model_ = std::make_unique<AppModel>([engine = engine_] { return engine; });
        model_->setFileChooser(chooser_);
        model_->setExportAnnouncer([this](const fs::path& movie) { recorded_.announced.push_back(movie); });
        model_->setBreadcrumbHook([this](std::string_view message, std::string_view category) {
            recorded_.breadcrumbs.push_back(std::string(category) + ":" + std::string(message));
        });
        looks::LensEffectsSettings lens;
        lens.random = false;
        model_->setLensEffects(lens);
        runToEnd(model_->importMediaSelection({root_ / "photos"}));
        ASSERT_TRUE(model_->timeline().has_value());
    }
    void TearDown() override {
        model_.reset();
        document::DocumentWriter::waitForIdle();
    }
    bool exportTo(const fs::path& chosen) {
        chooser_->answer = chosen;
        model_->exportMovie();
        return turnEventLoopUntil([&] { return !model_->isExporting() && model_->status() != "Exporting…"; },
                                  std::chrono::seconds(120));
    }

    QTemporaryDir dir_;
    fs::path root_;
    std::shared_ptr<ScriptedChooser> chooser_ = std::make_shared<ScriptedChooser>();
    std::shared_ptr<ScriptedBridge> engine_ = ScriptedBridge::make();
    std::unique_ptr<AppModel> model_;
    Recorded recorded_;
};

TEST_F(ExportRun, ExportsTheProjectAndAnnouncesIt) {
    model_->setOutputFormat(document::VideoOutputFormat::landscape16x9);
    chooser_->answer = root_ / "Trip?";
    model_->exportMovie();
    EXPECT_TRUE(model_->isExporting());
    model_->exportMovie();  // ignored while the first runs
    ASSERT_TRUE(turnEventLoopUntil([&] { return !model_->isExporting(); }, std::chrono::seconds(120)));
    const fs::path movie = root_ / "Trip.mp4";
    EXPECT_EQ(model_->status(), "Exported Trip.mp4");
    EXPECT_EQ(model_->exportProgress(), 1.0);
    EXPECT_FALSE(model_->isBusy());
    EXPECT_FALSE(model_->isExporting());
    EXPECT_EQ(recorded_.announced, std::vector<fs::path>{movie});
    EXPECT_EQ(std::count(recorded_.breadcrumbs.begin(), recorded_.breadcrumbs.end(), "export:export_begin"), 1);
    EXPECT_EQ(chooser_->exportProposals.size(), 1u);

    const auto probe = nlohmann::json::parse(testsupport::runProgram(
        {"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", movie.string()}));
    const auto& video = probe["streams"][0];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], 1920);
    EXPECT_EQ(video["height"], 1080);
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    const double duration = std::stod(probe["format"]["duration"].get<std::string>());
    EXPECT_NEAR(duration, model_->renderPlan() ? model_->renderPlan()->duration_secs : duration, 0.05);

    // A frame in the middle of the first photo shows it.
    const auto& clip = model_->timeline()->clips.front();
    const fs::path frame = root_ / "frame.png";
    testsupport::runProgram({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(clip.duration_secs / 2), "-i",
                             movie.string(), "-frames:v", "1", frame.string()});
    const QImage image(QString::fromStdString(frame.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(qMax(qRed(image.pixel(960, 540)), qMax(qGreen(image.pixel(960, 540)), qBlue(image.pixel(960, 540)))), 150);
}

TEST_F(ExportRun, AnotherExistingFileIsReplacedOnlyWhenConfirmed) {
    const fs::path existing = root_ / "Trip.mp4";
    testsupport::writeBytesFile(existing, "old movie");
    chooser_->confirmAnswer = false;
    ASSERT_TRUE(exportTo(root_ / "Trip?"));
    EXPECT_EQ(chooser_->confirmed, std::vector<fs::path>{existing});
    std::ifstream in(existing, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old movie");
    EXPECT_TRUE(recorded_.announced.empty());
}

TEST_F(ExportRun, AFailingPreparationLeavesItsMessageAndClearsTheFlags) {
    const fs::path movie = root_ / "out.mp4";
    engine_->failNext("prepareExport", "export plan refused");
    ASSERT_TRUE(exportTo(movie));
    EXPECT_EQ(model_->status(), "export plan refused");
    EXPECT_EQ(model_->exportProgress(), 0.0);
    EXPECT_FALSE(model_->isBusy());
    EXPECT_FALSE(model_->isExporting());
    EXPECT_TRUE(recorded_.announced.empty());
    EXPECT_FALSE(fs::exists(movie));
}

TEST_F(ExportRun, DestroyingTheModelMidExportKeepsTheOldMovieAndLeavesNoTemporaries) {
    const fs::path temporaries = root_ / "tmp";
    fs::create_directories(temporaries);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(temporaries.string()));
    const fs::path movie = root_ / "Trip.mp4";
    testsupport::writeBytesFile(movie, "old movie");
    chooser_->answer = movie;
    model_->exportMovie();
    ASSERT_TRUE(turnEventLoopUntil([&] { return model_->exportProgress() > 0.05; }, std::chrono::seconds(60)));
    model_.reset();
    // The export's thread sees the cancel at its next frame and removes what it wrote.
    EXPECT_TRUE(turnEventLoopUntil([&] { return fs::is_empty(temporaries); }, std::chrono::seconds(60)));
    if (oldTmp.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTmp);
    std::ifstream in(movie, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old movie");
    EXPECT_TRUE(recorded_.announced.empty());
}

TEST(ExportWithoutSession, SaysSoInsteadOfDoingNothing) {
    AppModel model([] { return std::shared_ptr<bridge::CorvinelleBridge>(); });
    runToEnd(model.runExport("/tmp/never.mp4"));
    EXPECT_EQ(model.status(), "Failed to create Corvinelle session");
    EXPECT_FALSE(model.isExporting());
}

}  // namespace
}  // namespace corvinelle::model
