#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <memory>
#include <vector>

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/motion/EndFade.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/audio/NullOutput.h"
#include "app/playback/PreviewAudioPlayer.h"
#include "app/playback/SoundtrackToken.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::playback {
namespace {

using platform::audio::Mixer;
using platform::audio::NullOutput;
using platform::audio::SampleBuffer;

std::vector<float> sine(double secs, double hz, std::uint32_t rate = 48000) {
    std::vector<float> out(static_cast<std::size_t>(secs * rate));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.5F * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
    return out;
}

// Sync against a voice that moves only when the test pumps the output.
struct SoundtrackSync : ::testing::Test {
    std::shared_ptr<double> secs = std::make_shared<double>(0.0);
    Mixer mixer;
    NullOutput output{mixer, [s = secs] { return *s; }};
    PreviewAudioPlayer player{mixer};

    // A 90 s soundtrack at 1 kHz: seeks land on whole milliseconds.
    void load(double fileSecs = 90.0) {
        std::vector<float> samples(static_cast<std::size_t>(fileSecs * 1000), 0.1F);
        player.install({QString(), SampleBuffer::fromSamples(std::move(samples), 1000)});
    }
    double at() const { return player.voice()->currentTime(); }
};

TEST_F(SoundtrackSync, PlacesWithinTheFileAndLeavesSmallDriftAlone) {
    load();
    player.sync(120.0, false);
    EXPECT_NEAR(at(), 89.99, 1e-9);
    player.sync(-1.0, false);
    EXPECT_EQ(at(), 0.0);

    const struct { bool playing; double offBy; bool moves; } cases[] = {
        {true, 0.1, false}, {true, 0.13, true}, {false, 0.03, true}, {false, 0.015, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.playing << " " << c.offBy);
        player.sync(10.0, c.playing);  // starts it when playing
        ASSERT_EQ(player.voice()->isPlaying(), c.playing);
        player.sync(10.0 + c.offBy, c.playing);
        EXPECT_NEAR(at(), c.moves ? 10.0 + c.offBy : 10.0, 1e-9);
        player.sync(10.0, false);
    }
}

TEST_F(SoundtrackSync, ATinyFileIsNeverStartedAndGainsClamp) {
    load(0.01);
    player.sync(0.0, true);
    EXPECT_FALSE(player.voice()->isPlaying());
    player.setGain(1.7F);
    EXPECT_EQ(player.musicGain(), 1.0F);
    player.setGain(-0.2F);
    EXPECT_EQ(player.musicGain(), 0.0F);
    load();
    EXPECT_EQ(player.musicGain(), 1.0F);  // every load starts at full volume
}

TEST(SoundtrackFile, HoldsTheFadedMixAsFloatMonoAndTheNextLoadDeletesIt) {
    QTemporaryDir tmp;
    qputenv("TMPDIR", tmp.path().toUtf8());
    auto samples = sine(3.0, 440.0);
    auto prepared = PreviewAudioPlayer::prepare(samples, 48000);
    qunsetenv("TMPDIR");
    EXPECT_TRUE(QFileInfo(prepared.path).fileName().contains(
        QRegularExpression("^corvinelle-preview-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$")));
    EXPECT_EQ(QFileInfo(prepared.path).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());

    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate", "-of", "csv=p=0",
                            prepared.path});
    ASSERT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), "pcm_f32le,48000,1");

    motion::EndFade::applyAudioFadeOut(samples, 48000);
    ASSERT_EQ(prepared.buffer->size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(prepared.buffer->at(i), samples[i]) << i;
    EXPECT_TRUE(QDir(tmp.path()).entryList({"*.tmp-*", ".*.tmp-*"}, QDir::Files | QDir::Hidden).isEmpty());

    Mixer mixer;
    const QString first = prepared.path;
    {
        PreviewAudioPlayer player(mixer);
        EXPECT_FALSE(player.install(std::move(prepared)));
        EXPECT_EQ(player.install(PreviewAudioPlayer::prepare(sine(1.0, 220.0), 48000)), first);  // to delete
        QFile::remove(first);
        ASSERT_TRUE(player.tempPath());
        EXPECT_TRUE(QFile::exists(*player.tempPath()));
        const QString second = *player.tempPath();
        player.clear();
        EXPECT_FALSE(QFile::exists(second));
    }
}

// A model whose mix is the engine's, of two tones, through a real session.
class ToneModel final : public FakeTransportModel {
public:
    std::shared_ptr<bridge::CorvinelleBridge> session = bridge::CorvinelleBridge::create();
    int mixes = 0;
    bool failNextMix = false;

    ToneModel() {
        session->setDecodedAudio("/music/a.m4a", sine(6.0, 440.0), 48000);
        session->setDecodedAudio("/music/b.m4a", sine(6.0, 660.0), 48000);
        playlist_ = {{"/music/a.m4a", 6.0}, {"/music/b.m4a", 6.0}};
        pushPlaylist();
    }
    void pushPlaylist() {
        std::vector<std::string> paths;
        std::vector<double> durations, ins, outs;
        for (const auto& item : playlist_) {
            paths.push_back(item.url().string());
            durations.push_back(item.duration);
            ins.push_back(item.musicInSecs);
            outs.push_back(item.effectiveOutSecs());
        }
        session->setPlaylist(paths, durations, ins, outs);
    }
    async::Task<bridge::Pcm> mixPreviewAudio(double secs) override {
        ++mixes;
        auto s = session;
        if (!s) throw Error::session();
        const bool fail = std::exchange(failNextMix, false);
        auto job = [s, secs, fail] {
            if (fail) {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));  // fails after newer mixes
                throw std::runtime_error("mix failed");
            }
            return s->mixPreviewAudio(secs);
        };
        co_return co_await async::runDetached(job);
    }
};

struct Reload : ::testing::Test {
    QTemporaryDir tmp;
    FakeClock clock;
    std::shared_ptr<double> audioSecs = std::make_shared<double>(0.0);
    NullOutput* output = nullptr;
    ToneModel model;
    std::unique_ptr<PlaybackController> controller;

    void SetUp() override {
        qputenv("TMPDIR", tmp.path().toUtf8());
        model.timeline_ = threeClips();
        controller = std::make_unique<PlaybackController>(clock.fn(), [this](Mixer& m) {
            auto out = std::make_unique<NullOutput>(m, [s = audioSecs] { return *s; }, true);
            output = out.get();
            return out;
        });
    }
    void TearDown() override {
        controller.reset();
        // A mix or a file write still running on the pool resumes its cancelled chain on the main
        // thread: it must find the application there, not the suite's end.
        async::jobPool().waitForDone();
        QCoreApplication::processEvents();
        qunsetenv("TMPDIR");
    }
    // Lets late results arrive.
    void settle() { testsupport::waitUntil([] { return false; }, 700); }
    bool loaded() { return testsupport::waitUntil([&] { return controller->previewAudio().hasAudio(); }, 20000); }
    QStringList files() const { return QDir(tmp.path()).entryList({"corvinelle-preview-*.wav"}, QDir::Files); }
    // The file a load replaced is deleted by a pool job after the load: it may still be on its way.
    bool oneFileLeft() const { return testsupport::waitUntil([&] { return files().size() == 1; }, 5000); }
};

TEST_F(Reload, MixesOnlyWhenTheTokenChangesOrWhenForced) {
    controller->attach(model);  // a new token, then a forced reload: two mixes
    ASSERT_TRUE(loaded());
    settle();
    EXPECT_EQ(model.mixes, 2);
    EXPECT_EQ(controller->audioLoadToken().toStdString(), SoundtrackToken::make(model.playlist_, 10.0));
    controller->syncDuration();  // unchanged: no mix
    controller->syncDuration();
    settle();
    EXPECT_EQ(model.mixes, 2);
    bridge::NotificationHub::instance().post(QString(bridge::corvinellePreviewAudioNeedsReload));  // forced
    settle();
    EXPECT_EQ(model.mixes, 3);
    EXPECT_TRUE(oneFileLeft());  // each load deleted the file before it
}

TEST_F(Reload, AShowTooShortOrNoMusicClearsWithoutMixing) {
    model.playlist_.clear();
    controller->attach(model);
    settle();
    EXPECT_EQ(model.mixes, 0);
    EXPECT_EQ(controller->audioLoadToken(), "#" "#10.000");
    EXPECT_FALSE(controller->previewAudio().hasAudio());
}

TEST_F(Reload, OnlyTheMixWhoseTokenStillHoldsLoads) {
    controller->attach(model);  // its mix starts
    model.playlist_[0].musicOutSecs = 4.0;  // trimmed before the first mix returns
    model.pushPlaylist();
    controller->syncDuration();  // a new token: a second mix
    ASSERT_TRUE(loaded());
    // On a busy machine the trim's mix may start only after the earlier ones have returned.
    testsupport::waitUntil([&] { return model.mixes >= 3; }, 20000);
    settle();
    EXPECT_EQ(model.mixes, 3);  // two at attach, one after the trim
    EXPECT_TRUE(oneFileLeft());
    EXPECT_EQ(controller->audioLoadToken().toStdString(), SoundtrackToken::make(model.playlist_, 10.0));
}

TEST_F(Reload, WithoutASessionTheSoundtrackClearsAndTheTokenStays) {
    model.session.reset();
    controller->attach(model);
    settle();
    EXPECT_EQ(model.mixes, 2);
    EXPECT_FALSE(controller->previewAudio().hasAudio());
    EXPECT_FALSE(controller->audioLoadToken().isEmpty());
}

TEST_F(Reload, AStaleFailureDoesNotSilenceANewerSoundtrack) {
    model.failNextMix = true;
    controller->attach(model);  // this mix will fail, late
    model.playlist_[1].musicInSecs = 1.0;
    model.pushPlaylist();
    controller->syncDuration();  // the newer mix succeeds
    ASSERT_TRUE(loaded());
    settle();
    EXPECT_TRUE(controller->previewAudio().hasAudio());
    EXPECT_TRUE(oneFileLeft());
}

TEST_F(Reload, TheLastFileGoesWithTheController) {
    controller->attach(model);
    ASSERT_TRUE(loaded());  // the second mix of attach may still be on its way
    controller.reset();
    // A cancelled chain resumes once its job has ended, and deletes what it wrote.
    EXPECT_TRUE(testsupport::waitUntil([&] { return files().isEmpty(); }, 5000));
}

TEST_F(Reload, PlayingHearsTheSoundtrackAtTheClock) {
    controller->attach(model);
    ASSERT_TRUE(loaded());
    const QString path = *controller->previewAudio().tempPath();
    const auto wav = SampleBuffer::mapWav(path);
    controller->seek(2.0);
    controller->play();
    output->pump();
    output->clearCaptured();
    *audioSecs += 0.5;
    output->pump();
    const auto& heard = output->captured();
    ASSERT_EQ(heard.size(), 24000u);
    for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_NEAR(heard[i], wav->at(96000 + i), 1e-6) << i;
}

}  // namespace
}  // namespace corvinelle::playback
