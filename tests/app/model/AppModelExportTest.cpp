/*
 * Exports movies through an AppModel built on a scripted bridge and chooser, then checks the
 * finished file, the model's status and flags, and what is left on disk. The base fixture imports
 * generated media into a temporary folder and installs hooks that copy the plan and sound segments
 * of an export job, so a test can compare the decoded movie with the plan behind it. Derived
 * fixtures change the media by overriding makeMedia, which SetUp calls before the model exists. An
 * export runs on while the event loop turns, so a test starts it and then waits for the model's
 * state to change.
 */
#include "app/model/AppModel.h"

#include "app/bridge/CorvinelleError.h"
#include "app/document/DocumentWriter.h"
#include "app/export/FramePipeline.h"
#include "app/export/MovieExporter.h"
#include "app/platform/media/AudioReader.h"
#include "app/platform/media/MediaError.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/model/ScriptedBridge.h"
#include "tests/app/model/ScriptedChooser.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/FileChecks.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/VideoFixtures.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvinelle::model {
namespace {

namespace fs = std::filesystem;
using testsupport::runToEnd;
using testsupport::turnEventLoopUntil;

// A colour (or two, left and right of the middle) with black and white cells around the middle
// half, so the engine keeps each photo as sharp and distinct.
void writePhoto(const fs::path& path, QColor left, QColor right, quint32 seed, QSize size = {1600, 1200}) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 2, size.height(), left);
    // The right half takes whatever the integer division left over, so an odd width is covered
    // too: 1601 splits into 800 and 801.
    painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    // The seed fixes the pattern, so a photo has the same cells on every run, and photos with
    // different seeds can be told apart by more than their colour.
    QRandomGenerator random(seed);
    const int cw = size.width() / 4, ch = size.height() / 4;
    for (int cy = 0; cy < 4; ++cy)
        for (int cx = 0; cx < 4; ++cx) {
            // Leaves the four inner cells of the 4 by 4 grid plain. At 1600x1200 that is x 400 to
            // 1199 and y 300 to 899, the area where the tests later read a colour.
            if ((cx == 1 || cx == 2) && (cy == 1 || cy == 2)) continue;
            // One draw decides whether the cell is painted at all, and only a painted cell takes a
            // second draw for black or white. Changing the draws changes the pattern of every
            // seed.
            if (random.bounded(2)) painter.fillRect(cx * cw, cy * ch, cw, ch, random.bounded(2) ? Qt::black : Qt::white);
        }
    painter.end();
    // A failed assertion here returns from this helper only. SetUp notices it through the
    // ASSERT_NO_FATAL_FAILURE around makeMedia.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPG", 92));
}

// A named colour for a pixel of a decoded frame; "?" for anything in between.
std::string colourName(QRgb c) {
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    // Channel values from 100 to 150 are neither high nor low, which leaves room for lossy
    // compression without letting a blend pass for a colour: (230, 40, 30) is red, while (230,
    // 120, 30) gives "?".
    const auto high = [](int v) { return v > 150; };
    const auto low = [](int v) { return v < 100; };
    if (high(r) && low(g) && low(b)) return "red";
    if (low(r) && high(g) && low(b)) return "green";
    if (low(r) && low(g) && high(b)) return "blue";
    if (high(r) && high(g) && low(b)) return "yellow";
    return "?";
}

nlohmann::json probe(const fs::path& movie) {
    // With -count_frames ffprobe decodes the streams and reports nb_read_frames, the frames really
    // present. Durations and counts arrive as JSON strings, so callers convert them; widths and
    // heights are numbers.
    return nlohmann::json::parse(testsupport::runProgram({"ffprobe", "-v", "error", "-count_frames", "-show_streams",
                                                          "-show_format", "-of", "json", movie.string()}));
}

// What the model's callbacks reported, in call order. Nothing here clears it between exports, so a
// test that runs several sees the sum.
struct Recorded {
    std::vector<fs::path> announced;
    std::vector<std::string> breadcrumbs;
};

// The fixture owns the folder, the scripted collaborators and the model, and keeps what the hooks
// saw. The hooks capture the fixture itself, so the model must not outlive it.
class ExportRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = fs::path(dir_.path().toStdString());
        fs::create_directories(root_ / "media");
        ASSERT_NO_FATAL_FAILURE(makeMedia(root_ / "media"));
        // The factory hands out the same bridge that the test holds in engine_, so a failure
        // scripted there reaches this model's session.
        model_ = std::make_unique<AppModel>([engine = engine_] { return engine; });
        model_->setFileChooser(chooser_);
        model_->setExportAnnouncer([this](const fs::path& movie) { recorded_.announced.push_back(movie); });
        model_->setBreadcrumbHook([this](std::string_view message, std::string_view category) {
            recorded_.breadcrumbs.push_back(std::string(category) + ":" + std::string(message));
        });
        // The copies are taken before jobHook_ runs, so they show the job as the model made it,
        // even when a test then alters it. A later export overwrites them.
        model_->setExportJobHook([this](movie::ExportJob& job) {
            plan_ = job.plan;
            segments_ = job.segments;
            if (jobHook_) jobHook_(job);
        });
        looks::LensEffectsSettings lens;
        lens.random = false;
        model_->setLensEffects(lens);
        runToEnd(model_->importMediaSelection({root_ / "media"}));
        // Tests dereference the timeline without asking again, so an import that produced none
        // stops here.
        ASSERT_TRUE(model_->timeline().has_value());
    }
    // The order matters: the model goes first, so that it can start no more writes, and then
    // pending document writes finish. Only after that do the members go, and the temporary folder
    // with them.
    void TearDown() override {
        model_.reset();
        document::DocumentWriter::waitForIdle();
    }
    // Three small photos, red, green and blue.
    virtual void makeMedia(const fs::path& folder) {
        // The seeds run 5, 6 and 7, giving each photo its own cells as well as its own colour.
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (quint32 i = 0; i < 3; ++i)
            writePhoto(folder / ("p" + std::to_string(i) + ".jpg"), colours[i], colours[i], 5 + i);
    }
    // Plays the user's part: sets the chooser's answer, gives the command and turns the event loop
    // until the export is over. When no export starts, as after a refused overwrite, the condition
    // already holds. True means only that the run ended, so callers check the status for success
    // or failure.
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
    // The members declared below this one are destroyed before it, yet the model's hooks write to
    // them. That is why TearDown resets the model explicitly.
    std::unique_ptr<AppModel> model_;
    Recorded recorded_;
    std::optional<bridge::RenderPlanDTO> plan_;  // the plan the last export wrote
    std::vector<movie::VideoAudioSegment> segments_;  // and its videos' sound
    // Empty unless a test sets it; it receives the job itself by reference and so can change how
    // the export behaves.
    std::function<void(movie::ExportJob&)> jobHook_;
};

// Points TMPDIR at a folder of its own while alive.
class TemporaryFolder {
public:
    // The old value is read in the initialiser list, before the body replaces it. The variable
    // belongs to the whole process, so code on other threads sees the new folder too.
    explicit TemporaryFolder(fs::path folder) : folder_(std::move(folder)), old_(qgetenv("TMPDIR")) {
        fs::create_directories(folder_);
        qputenv("TMPDIR", QByteArray::fromStdString(folder_.string()));
    }
    ~TemporaryFolder() {
        // Unset and empty both read as an empty array here, and both end as unset. The folder
        // itself stays, so a later instance can use the same path.
        if (old_.isEmpty()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", old_);
    }
    bool empty() const { return fs::is_empty(folder_); }

private:
    fs::path folder_;
    QByteArray old_;
};

// Large photos, one of them red on its left half only, a 3 s yellow video whose sound is a 1 kHz
// tone, and a song of a low note.
class FullExportRun : public ExportRun {
protected:
    void SetUp() override {
        ExportRun::SetUp();
        // The song needs the model, so it is added after the base set-up. It lies outside the
        // media folder and is therefore not part of the import.
        const fs::path song = root_ / "song.m4a";
        testsupport::writeGeneratedAudio(song, {{"0.3*sin(2*PI*220*t)"}, 48000, 30.0, "aac"});
        runToEnd(model_->ingestMusic({song}));
    }
    void makeMedia(const fs::path& folder) override {
        const QSize size(4000, 3000);
        writePhoto(folder / "red.jpg", Qt::red, Qt::red, 5, size);
        writePhoto(folder / "green.jpg", Qt::green, Qt::green, 6, size);
        writePhoto(folder / "blue.jpg", Qt::blue, Qt::blue, 7, size);
        writePhoto(folder / "split.jpg", Qt::red, Qt::blue, 8, size);
        // Picture and sound both last 3 seconds and the tone starts with the first frame, so where
        // the tone begins in the movie tells where this video's sound was placed.
        testsupport::runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=yellow:s=640x480:r=30:d=3",
                                 "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=3", "-c:v",
                                 "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                                 (folder / "tone.mp4").string()});
    }
};

// When the 1 kHz tone first sounds in the movie: the start of the first 10 ms window whose
// 1 kHz level reaches half the loudest window's.
double toneOnsetSecs(const fs::path& movie) {
    // At 48000 samples a second, 480 samples are 10 ms, in which 1 kHz makes exactly ten turns.
    // The song's 220 Hz makes 2.2 turns and largely cancels out in the sums below.
    constexpr int rate = 48000, window = 480;
    std::vector<float> sound;
    platform::media::AudioReader(movie).readMono(rate, [&](std::span<const float> s) { sound.insert(sound.end(), s.begin(), s.end()); });
    std::vector<double> levels;
    // Windows do not overlap, and an incomplete one at the end is dropped.
    for (std::size_t at = 0; at + window <= sound.size(); at += window) {
        // Correlating with both cosine and sine and taking the length of the pair gives a level
        // that does not depend on the tone's phase within the window.
        double re = 0, im = 0;
        for (int n = 0; n < window; ++n) {
            const double phase = 2 * M_PI * 1000.0 * n / rate;
            re += sound[at + n] * std::cos(phase);
            im += sound[at + n] * std::sin(phase);
        }
        levels.push_back(std::hypot(re, im));
    }
    // Needs at least one whole window of sound, since the maximum of an empty list cannot be read.
    const double loudest = *std::max_element(levels.begin(), levels.end());
    // Half of the loudest level ignores faint leakage from other sounds. Window 150, for example,
    // gives 150 * 480 / 48000 = 1.5 s, so results come in steps of 10 ms.
    for (std::size_t k = 0; k < levels.size(); ++k)
        if (levels[k] >= loudest / 2) return static_cast<double>(k * window) / rate;
    return -1;
}

TEST_F(FullExportRun, ExportsTheProjectAndAnnouncesIt) {
    model_->setOutputFormat(document::VideoOutputFormat::landscape16x9);
    // The chosen name has a character that is dropped and lacks an extension; the movie is
    // expected as Trip.mp4.
    chooser_->answer = root_ / "Trip?";
    model_->exportMovie();
    // The flag is already set when exportMovie returns, before the event loop turns, so the second
    // command below surely meets a running export.
    EXPECT_TRUE(model_->isExporting());
    EXPECT_EQ(model_->status(), "Exporting…");
    model_->exportMovie();  // ignored while the first runs
    ASSERT_TRUE(turnEventLoopUntil([&] { return !model_->isExporting(); }, std::chrono::seconds(180)));
    const fs::path movie = root_ / "Trip.mp4";
    EXPECT_EQ(model_->status(), "Exported Trip.mp4");
    EXPECT_EQ(model_->exportProgress(), 1.0);
    EXPECT_FALSE(model_->isBusy());
    EXPECT_FALSE(model_->isExporting());
    // The ordinary delayed autosave, started by the run's end (the import's fired long before).
    EXPECT_TRUE(AppModelTestAccess::autosaveTimer(*model_).isActive());
    EXPECT_EQ(AppModelTestAccess::autosaveTimer(*model_).interval(), AppModel::autosaveDelayMs);
    EXPECT_EQ(recorded_.announced, std::vector<fs::path>{movie});
    EXPECT_EQ(std::count(recorded_.breadcrumbs.begin(), recorded_.breadcrumbs.end(), "export:export_begin"), 1);
    // Together with the single breadcrumb this shows that the second command neither opened a
    // dialog nor began a run.
    EXPECT_EQ(chooser_->exportProposals.size(), 1u);
    ASSERT_TRUE(plan_.has_value());

    const auto info = probe(movie);
    const auto& video = info["streams"][0];
    const auto& audio = info["streams"][1];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_TRUE(video["profile"] == "High" || video["profile"] == "Main") << video["profile"];
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["color_primaries"], "bt709");
    EXPECT_EQ(video["color_transfer"], "bt709");
    EXPECT_EQ(video["color_space"], "bt709");
    EXPECT_EQ(video["width"], 1920);
    EXPECT_EQ(video["height"], 1080);
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["profile"], "LC");
    EXPECT_EQ(audio["sample_rate"], "48000");
    // Looks at the first 64 KiB only. The index must come before the media data so that a player
    // can start before it has the whole file. A missing mdat gives npos, the largest value, and
    // still passes; a missing moov fails.
    const std::string head = testsupport::readBytes(movie).substr(0, 1 << 16);
    EXPECT_LT(head.find("moov"), head.find("mdat"));
    const std::vector<double> times = movie::frameTiming(*plan_).times;
    EXPECT_EQ(std::stol(video["nb_read_frames"].get<std::string>()), static_cast<long>(times.size()));
    // The picture and the sound end where the plan does, not at a frame boundary past it.
    const double planSecs = plan_->duration_secs;
    // A guard for the checks below: if the plan ended on a frame boundary, they could not tell the
    // two ends apart. For example, 301 frames reach 10.033 s, so a plan of 10.020 s leaves 0.013
    // s, well above the 1 ms tolerance.
    ASSERT_GT(static_cast<double>(times.size()) / 30.0 - planSecs, 0.002);  // the plan ends mid-frame
    constexpr double kMs = 0.001 + 1e-9;  // the movie header counts whole milliseconds
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), planSecs, kMs);
    EXPECT_NEAR(std::stod(video["duration"].get<std::string>()), planSecs, kMs);
    EXPECT_NEAR(std::stod(audio["duration"].get<std::string>()), planSecs, kMs);

    // Each clip shows its colour at its middle; the split photo red left of the centre.
    const std::map<std::string, std::string> colours = {
        {"red.jpg", "red"}, {"green.jpg", "green"}, {"blue.jpg", "blue"}, {"split.jpg", "split"}, {"tone.mp4", "yellow"}};
    std::vector<std::pair<long, std::string>> checks;  // frame number, expected colour
    std::optional<bridge::LayerDTO> toneLayer;
    for (const bridge::LayerDTO& layer : plan_->layers) {
        const auto it = colours.find(fs::path(layer.asset_path).filename().string());
        if (it == colours.end()) continue;
        if (it->second == "yellow") toneLayer = layer;
        // The frame halfway through the layer at 30 frames a second: a layer from 2 s to 5 s is
        // checked at 3.5 * 30 = frame 105.
        checks.emplace_back(std::lround((layer.start_secs + layer.end_secs) / 2 * 30), it->second);
    }
    ASSERT_EQ(checks.size(), colours.size());
    ASSERT_TRUE(toneLayer.has_value());
    for (const auto& [frame, colour] : checks) {
        SCOPED_TRACE(colour);
        const fs::path png = root_ / ("frame-" + colour + ".png");
        // The select filter counts frames from 0. Its comma is escaped because a bare comma would
        // separate two filters.
        testsupport::runProgram({"ffmpeg", "-v", "error", "-y", "-i", movie.string(), "-vf",
                                 "select=eq(n\\," + std::to_string(frame) + ")", "-frames:v", "1", png.string()});
        const QImage image(QString::fromStdString(png.string()));
        ASSERT_FALSE(image.isNull());
        if (colour == "split") {
            // In a frame 1920 wide these are columns 672 and 1248, well clear of the seam at 960.
            EXPECT_EQ(colourName(image.pixel(image.width() * 35 / 100, image.height() / 2)), "red");
            EXPECT_EQ(colourName(image.pixel(image.width() * 65 / 100, image.height() / 2)), "blue");
        } else {
            EXPECT_EQ(colourName(image.pixel(image.width() / 2, image.height() / 2)), colour);
        }
    }
    // The video's tone, from its loudness-normalised copy, begins with its layer.
    ASSERT_EQ(segments_.size(), 1u);
    EXPECT_NE(segments_[0].path, fs::path(toneLayer->asset_path));
    EXPECT_EQ(segments_[0].timelineStart, toneLayer->start_secs);
    // The tolerance is two of the onset's 10 ms windows.
    EXPECT_NEAR(toneOnsetSecs(movie), toneLayer->start_secs, 0.02);
}

// One clip of one second: a short video.
class OneClipExportRun : public ExportRun {
protected:
    void makeMedia(const fs::path& folder) override {
        testsupport::writeVideoClip(folder / "second.mp4", {.width = 320, .height = 240, .fps = 30, .frameCount = 30});
    }
};

TEST_F(OneClipExportRun, EachShapeComesOutAtItsPixelSize) {
    ASSERT_EQ(model_->timeline()->clips.size(), 1u);
    for (const document::VideoOutputFormat format : document::VideoOutputFormat::allCases()) {
        SCOPED_TRACE(std::string(format.rawValue()));
        model_->setOutputFormat(format);
        // Each format gets its own file name, so no export in the loop meets the movie of an
        // earlier one.
        const fs::path movie = root_ / (std::string(format.rawValue()) + ".mp4");
        ASSERT_TRUE(exportTo(movie));
        // Must stop on failure: plan_ could otherwise be empty or still hold the plan of the
        // previous format.
        ASSERT_EQ(model_->status(), QString::fromStdString("Exported " + movie.filename().string()));
        EXPECT_NEAR(plan_->duration_secs, 1.0, 0.05);
        const auto info = probe(movie);
        EXPECT_EQ(info["streams"][0]["width"], format.pixelSize().width);
        EXPECT_EQ(info["streams"][0]["height"], format.pixelSize().height);
    }
}

TEST_F(ExportRun, AnotherExistingFileIsReplacedOnlyWhenConfirmed) {
    const fs::path existing = root_ / "Trip.mp4";
    // The chooser answers "Trip?", not this file's name, so the model has to ask about the name it
    // really writes to.
    testsupport::writeBytesFile(existing, "old movie");
    chooser_->confirmAnswer = false;
    ASSERT_TRUE(exportTo(root_ / "Trip?"));
    EXPECT_EQ(chooser_->confirmed, std::vector<fs::path>{existing});
    EXPECT_EQ(testsupport::readBytes(existing), "old movie");
    EXPECT_TRUE(recorded_.announced.empty());
}

TEST_F(ExportRun, AFailingPreparationOrMixLeavesItsMessageAndClearsTheFlags) {
    const fs::path movie = root_ / "out.mp4";
    const struct {
        const char* operation;
        const char* message;
    } cases[] = {{"prepareExport", "export plan refused"}, {"mixPreviewAudio", "mix refused"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // The second case also shows that a failed export does not block the next one.
        engine_->failNext(c.operation, c.message);
        ASSERT_TRUE(exportTo(movie));
        EXPECT_EQ(model_->status(), c.message);
        EXPECT_EQ(model_->exportProgress(), 0.0);
        EXPECT_FALSE(model_->isBusy());
        EXPECT_FALSE(model_->isExporting());
        EXPECT_TRUE(recorded_.announced.empty());
        EXPECT_FALSE(fs::exists(movie));
    }
}

// The encoder failing mid-movie and a full disk: the old movie stays as it was, and nothing is
// left beside it or in the temporary folder.
TEST_F(ExportRun, AWriterFailureKeepsTheOldMovieAndLeavesNoTemporaries) {
    const fs::path movie = root_ / "Trip.mp4";
    const fs::path temporaries = root_ / "tmp";
    AppModelTestAccess::autosaveTimer(*model_).stop();  // nothing else writes meanwhile
    enum class Fail { EncoderAtFrame30, FullDisk };
    for (const Fail fail : {Fail::EncoderAtFrame30, Fail::FullDisk}) {
        SCOPED_TRACE(static_cast<int>(fail));
        const TemporaryFolder temp(temporaries);
        testsupport::writeBytesFile(movie, "old movie");
        // Held in an optional so that the limit starts only after the old movie is written and is
        // lifted before the checks.
        std::optional<testsupport::FileSizeLimit> limit;
        if (fail == Fail::EncoderAtFrame30) {
            jobHook_ = [](movie::ExportJob& job) {
                // Lower pts values pass, so the failure comes after encoding has begun.
                job.beforeEncode = [](std::int64_t pts) {
                    if (pts == 30) throw platform::media::MediaError("encoder stopped at frame 30");
                };
            };
        } else {
            // Removes the hook of the previous round, leaving the size limit as the only cause of
            // failure.
            jobHook_ = nullptr;
            limit.emplace(50'000);
        }
        ASSERT_TRUE(exportTo(movie));
        limit.reset();
        const std::string status = model_->status().toStdString();
        if (fail == Fail::EncoderAtFrame30) {
            EXPECT_EQ(status, "encoder stopped at frame 30");
        } else {
            // The path in the message shows that the movie is first written in the temporary
            // folder, not beside its target.
            EXPECT_TRUE(status.starts_with("Could not write " + (temporaries / "corvinelle-").string())) << status;
            EXPECT_TRUE(status.ends_with(".mp4: File too large")) << status;
        }
        EXPECT_FALSE(model_->isBusy());
        EXPECT_FALSE(model_->isExporting());
        EXPECT_EQ(testsupport::readBytes(movie), "old movie");
        EXPECT_TRUE(temp.empty());
        // Looks for hidden files directly in the target's folder, where a half-finished
        // replacement would lie.
        for (const auto& entry : fs::directory_iterator(root_))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
        EXPECT_TRUE(recorded_.announced.empty());
    }
}

TEST_F(ExportRun, DestroyingTheModelMidExportKeepsTheOldMovieAndLeavesNoTemporaries) {
    const TemporaryFolder temp(root_ / "tmp");
    const fs::path movie = root_ / "Trip.mp4";
    testsupport::writeBytesFile(movie, "old movie");
    chooser_->answer = movie;
    model_->exportMovie();
    // Waits until the export has made some progress, so that the model is destroyed while work is
    // under way.
    ASSERT_TRUE(turnEventLoopUntil([&] { return model_->exportProgress() > 0.05; }, std::chrono::seconds(60)));
    model_.reset();
    // The export's thread sees the cancel at its next frame and removes what it wrote.
    EXPECT_TRUE(turnEventLoopUntil([&] { return temp.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(testsupport::readBytes(movie), "old movie");
    EXPECT_TRUE(recorded_.announced.empty());
}

TEST_F(ExportRun, TheCommandDoesNothingWhileItsDialogIsOpen) {
    // The scripted dialog stays open until the test calls pendingExport, so the second command
    // arrives while the first still waits for its answer.
    chooser_->holdExportDialog = true;
    model_->exportMovie();
    model_->exportMovie();
    EXPECT_EQ(chooser_->exportProposals.size(), 1u);
    chooser_->pendingExport(std::nullopt);  // cancelled: the next command asks again
    model_->exportMovie();
    EXPECT_EQ(chooser_->exportProposals.size(), 2u);
    EXPECT_FALSE(model_->isExporting());
}

TEST(ExportWithoutSession, SaysSoInsteadOfDoingNothing) {
    AppModel model([] { return std::shared_ptr<bridge::CorvinelleBridge>(); });
    // The factory yields no bridge. Calling runExport with a path goes past the chooser, which
    // this model was never given.
    runToEnd(model.runExport("/tmp/never.mp4"));
    EXPECT_EQ(model.status(), "Failed to create Corvinelle session");
    EXPECT_FALSE(model.isExporting());
}

}  // namespace
}  // namespace corvinelle::model
