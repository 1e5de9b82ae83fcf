/*
 * Checks where a song audition sounds, when it stops and what it does to playback. Audition drives
 * the trim player directly with made-up songs; ControllerAudition goes through the playback
 * controller with a WAV file that it writes and has decoded. A decode finishes only as the event
 * loop turns, so the tests wait on isDecoding before they expect a voice. The output clocks stand
 * still, so a voice's currentTime is the place it was put, while the controller's stop timer runs
 * in real time.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/async/RunDetached.h"
#include "app/platform/audio/NullOutput.h"
#include "app/playback/MusicTrimAuditionPlayer.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::playback {
namespace {

using platform::audio::Mixer;
using platform::audio::NullOutput;
using platform::audio::SampleBuffer;

// Songs "decoded" from their names: "<secs>s" lasts that long at 1 kHz; "gain<g>" carries a
// cached gain; "missing" has no sound.
MusicTrimAuditionPlayer::Decode fakeDecode(std::shared_ptr<int> calls) {
    return [calls](const std::filesystem::path& file) -> MusicTrimAuditionPlayer::Decoded {
        ++*calls;
        const std::string name = file.filename().string();
        if (name == "missing") throw std::runtime_error("no such file");
        // A name that starts with "short" gives 5 samples at 1 kHz; every other one that decodes
        // gives 10,000, which is 10 s.
        const double secs = name.starts_with("short") ? 0.005 : 10.0;
        std::optional<float> gain;
        if (name.starts_with("gain")) gain = std::stof(name.substr(4));
        return {SampleBuffer::fromSamples(std::vector<float>(static_cast<std::size_t>(secs * 1000), 0.25F), 1000), gain};
    };
}

struct Audition : ::testing::Test {
    // Declared ahead of the output and the player, which are built on it and so are destroyed
    // before it.
    Mixer mixer;
    NullOutput output{mixer, [] { return 0.0; }};
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    MusicTrimAuditionPlayer player{mixer, fakeDecode(calls)};

    // The first scrub only starts the decode; the song sounds once it is in.
    void load(const std::string& path) {
        player.scrub(path, 0.0);
        ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return !player.isDecoding(path); }));
    }
};

TEST_F(Audition, ScrubPlacesWithinTheSongAndKeepsSmallMovesPlaying) {
    load("/m/song");
    // Past the end of the 10 s song the voice is put 0.01 s before the end, at 9.99; before the
    // start it is put at 0.
    const struct { double songTime; double at; } places[] = {{3.0, 3.0}, {50.0, 9.99}, {-2.0, 0.0}};
    for (const auto& p : places) {
        // Clears the last place, so the next scrub is a new start and is not judged as a small
        // move.
        player.stop();
        player.scrub("/m/song", p.songTime);
        EXPECT_NEAR(player.voice()->currentTime(), p.at, 1e-9);
        EXPECT_TRUE(player.voice()->isPlaying());
    }
    player.scrub("/m/song", 4.0);
    player.scrub("/m/song", 4.02);  // within 0.03 s of the last place, voice within 0.12 s: left alone
    EXPECT_NEAR(player.lastSongTime(), 4.0, 1e-9);
    // Distance is measured from the last accepted place, 4.0, not from the ignored 4.02: 0.05 s is
    // enough to move.
    player.scrub("/m/song", 4.05);
    EXPECT_NEAR(player.lastSongTime(), 4.05, 1e-9);

    player.stop();
    EXPECT_FALSE(player.voice()->isPlaying());
    // -1 stands for no last place. The decoded song outlives stop: all these scrubs needed one
    // decode.
    EXPECT_EQ(player.lastSongTime(), -1.0);
    EXPECT_EQ(*calls, 1);
}

TEST_F(Audition, GainIsTheCachedOneNeverAboveOneAndTwoSongsStayDecoded) {
    // A cached gain of 2.0 is cut to 1, 0.5 is used as it is, and a song without one plays at 1.
    const struct { const char* path; float volume; } cases[] = {{"/m/gain2.0", 1.0F}, {"/m/gain0.5", 0.5F}, {"/m/plain", 1.0F}};
    for (const auto& c : cases) {
        load(c.path);
        player.scrub(c.path, 1.0);
        ASSERT_NE(player.voice(), nullptr) << c.path;
        EXPECT_FLOAT_EQ(player.voice()->gain(), c.volume) << c.path;
    }
    // Three songs have been loaded by now and two are kept: gain0.5 and plain.
    const int before = *calls;
    player.scrub("/m/gain0.5", 1.0);  // still decoded: sounds at once
    EXPECT_TRUE(player.voice()->isPlaying());
    player.scrub("/m/gain2.0", 1.0);  // the oldest of three was dropped: decoded again
    EXPECT_EQ(player.voice(), nullptr);
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return !player.isDecoding("/m/gain2.0"); }));
    EXPECT_EQ(*calls, before + 1);
}

TEST_F(Audition, AMissingOrTinySongNeverSounds) {
    load("/m/missing");
    player.scrub("/m/missing", 1.0);
    EXPECT_EQ(player.voice(), nullptr);
    EXPECT_FALSE(player.isDecoding("/m/missing"));  // the failure is remembered
    load("/m/short");
    player.scrub("/m/short", 0.0);
    ASSERT_NE(player.voice(), nullptr);
    // A 0.005 s song is shorter than the 0.01 s margin kept before the end, so it gets a voice
    // that is not started.
    EXPECT_FALSE(player.voice()->isPlaying());
}

// A soundtrack of a constant level, so the project's own sound can be watched.
struct SoundtrackModel : FakeTransportModel {
    // Replaces the base model's throw, so the controller gets a soundtrack: 10 s make 480,000
    // samples at 48 kHz.
    async::Task<bridge::Pcm> mixPreviewAudio(double secs) override {
        co_return bridge::Pcm{std::vector<float>(static_cast<std::size_t>(secs * 48000), 0.1F), 48000};
    }
};

// The controller's auditions over a real decode of a 10 s tone song.
struct ControllerAudition : ::testing::Test {
    FakeClock clock;
    SoundtrackModel model;
    std::unique_ptr<PlaybackController> controller;
    QUuid id;
    std::string song;

    void SetUp() override {
        // One file per test: ctest runs the tests side by side, and a song rewritten under a
        // running decode would come out cut short.
        song = std::string(CORVINELLE_TEST_TMP) + "/audition-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
        std::vector<float> tone(480000);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3F * static_cast<float>(std::sin(2 * M_PI * 440 * i / 48000.0));
        writeWav(song, tone);
        bridge::TimelineDTO t = threeClips();
        model.timeline_ = t;
        // The 2.0 is the in point: with the show starting at 0, show time t sounds at song time 2
        // + t.
        bridge::PlaylistItem item(std::filesystem::path(song), 10.0, 2.0);
        id = item.id();
        model.playlist_ = {item};
        controller = std::make_unique<PlaybackController>(clock.fn(), silentOutput());
        controller->attach(model);
        // Only the set is filled; selectedPlaylistItemId_ stays empty, so these tests run without
        // a primary selection.
        model.selectedPlaylistItemIds_ = {id};
        controller->musicSelectionDidChange();  // decodes ahead, silently
        ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return !controller->musicTrimAudition().isDecoding(song); }));
        EXPECT_EQ(controller->musicTrimAudition().voice(), nullptr);
    }
    void TearDown() override {
        controller.reset();
        // The soundtrack's mix and file jobs resume on the main thread: let them, before the end.
        async::jobPool().waitForDone();
        // Comes after waitForDone, when the finished jobs have queued what is left for the main
        // thread.
        QCoreApplication::processEvents();
    }
    static void writeWav(const std::string& path, const std::vector<float>& samples);
    const platform::audio::Mixer::Voice* voice() const { return controller->musicTrimAudition().voice(); }
};

void ControllerAudition::writeWav(const std::string& path, const std::vector<float>& samples) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // WAV fields are little-endian and this writes the host's own byte order, so the test relies
    // on a little-endian machine.
    const auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 4);
    // The 36 counts what lies between the size field and the samples: 4 for WAVE, 24 for the fmt
    // chunk and 8 for the data header. For 480,000 samples the field holds 1,920,036.
    f.write("RIFF", 4); u32(36 + bytes); f.write("WAVEfmt ", 8); u32(16);
    // Format 3 is IEEE float, followed by mono, 48 kHz, 192,000 bytes a second, 4 bytes a frame
    // and 32 bits a sample.
    u16(3); u16(1); u32(48000); u32(48000 * 4); u16(4); u16(32);
    f.write("data", 4); u32(bytes);
    f.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

TEST_F(ControllerAudition, APlayheadDragSoundsFromItsSecondPositionAndStopsAfterIt) {
    controller->beginPlayheadScrub();
    controller->seek(1.0);
    EXPECT_FALSE(controller->isMusicSelectionAuditioning());  // the first position is silent
    controller->seek(2.0);
    ASSERT_TRUE(controller->isMusicSelectionAuditioning());
    ASSERT_NE(voice(), nullptr);
    EXPECT_TRUE(voice()->isPlaying());
    EXPECT_NEAR(voice()->currentTime(), 2.0 + 2.0, 0.01);  // musicInSecs + t - start
    // One single-shot 50 ms stop, restarted by every position; the sound goes on meanwhile.
    const QTimer& stop = PlaybackTestAccess::auditionStop(*controller);
    EXPECT_TRUE(stop.isSingleShot());
    EXPECT_EQ(stop.interval(), 50);
    EXPECT_EQ(stop.timerType(), Qt::PreciseTimer);
    for (const double t : {2.3, 2.6, 2.9}) {
        testsupport::waitUntil([] { return false; }, 20);
        controller->seek(t);
        EXPECT_TRUE(stop.isActive());
        // After the 20 ms wait above, at most 30 of the 50 ms could be left, so a larger value
        // proves that the seek restarted the timer.
        EXPECT_GT(stop.remainingTime(), 30);
        EXPECT_TRUE(voice()->isPlaying());
        EXPECT_NEAR(controller->musicTrimAudition().lastSongTime(), 2.0 + t, 1e-9);
    }
    testsupport::waitUntil([] { return false; }, 20);
    const double before = controller->musicTrimAudition().lastSongTime();
    controller->seek(2.9005);  // too small to re-audition, but the stop is pushed back
    EXPECT_EQ(controller->musicTrimAudition().lastSongTime(), before);
    EXPECT_GT(stop.remainingTime(), 30);
    // No further position arrives, so the timer ends the sound while the drag itself is still
    // open.
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return !controller->isMusicSelectionAuditioning(); },
                                                std::chrono::seconds(2)));
    EXPECT_FALSE(voice()->isPlaying());
    controller->endPlayheadScrub();
}

TEST_F(ControllerAudition, SelectingWithNothingMovingIsSilentAndPlayingStopsAnAudition) {
    controller->musicSelectionDidChange();
    EXPECT_FALSE(controller->isMusicSelectionAuditioning());
    controller->scrubPreview(3.0);  // a hover sounds at the hover time
    ASSERT_TRUE(controller->isMusicSelectionAuditioning());
    EXPECT_NEAR(voice()->currentTime(), 5.0, 0.01);
    controller->play();
    EXPECT_FALSE(controller->isMusicSelectionAuditioning());
    EXPECT_FALSE(voice()->isPlaying());
}

TEST_F(ControllerAudition, TwoSelectedWithoutAPrimaryAuditionTheFirstInPlaylistOrder) {
    const bridge::PlaylistItem missing(std::filesystem::path(std::string(CORVINELLE_TEST_TMP) + "/no-such-song.wav"), 10.0);
    const bridge::PlaylistItem present = model.playlist_[0];
    model.playlist_ = {missing, present};
    // The set is ordered by id and stays as it is; only the playlist is reordered further down, so
    // playlist order is what changes the outcome.
    model.selectedPlaylistItemIds_ = {id, missing.id()};
    controller->musicSelectionDidChange();
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return !controller->musicTrimAudition().isDecoding(missing.url().string()); }));
    controller->scrubPreview(3.0);  // the missing song comes first: nothing sounds, nothing breaks
    EXPECT_EQ(voice(), nullptr);
    controller->endScrubPreview();

    model.playlist_ = {present, missing};
    controller->scrubPreview(3.0);
    ASSERT_NE(voice(), nullptr);
    EXPECT_TRUE(voice()->isPlaying());
    EXPECT_EQ(controller->musicTrimAudition().loadedPath(), song);
    EXPECT_NEAR(voice()->currentTime(), 5.0, 0.01);
}

TEST_F(ControllerAudition, ATrimDragPausesPlaybackAndResumesItAfterwards) {
    std::vector<std::string> crumbs;
    controller->setBreadcrumbHook([&](std::string_view m, std::string_view) { crumbs.emplace_back(m); });
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return controller->previewAudio().hasAudio(); }));
    const auto soundtrack = [&] { return controller->previewAudio().voice(); };
    controller->play();
    // The two frames with 1.5 s between them carry the playhead to 1.5 before the drag begins.
    PlaybackTestAccess::frame(*controller);
    clock.advance(1.5);
    PlaybackTestAccess::frame(*controller);
    controller->auditionMusicTrim(song, 6.0);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_NEAR(controller->playhead(), 1.5, 1e-9);
    // This pause belongs to the drag, so it leaves no playback_pause breadcrumb.
    EXPECT_EQ(std::ranges::count(crumbs, "playback_pause"), 0);
    EXPECT_FALSE(soundtrack()->isPlaying());
    ASSERT_NE(voice(), nullptr);
    EXPECT_NEAR(voice()->currentTime(), 6.0, 0.01);
    // Playback resumes because it was running when the drag began; the second half starts from
    // pause and ends paused.
    controller->endMusicTrimAudition();
    EXPECT_FALSE(voice()->isPlaying());
    EXPECT_TRUE(controller->isPlaying());

    EXPECT_TRUE(soundtrack()->isPlaying());

    // While paused the project stays paused, its soundtrack placed at the media time.
    controller->pause();
    controller->seek(4.0);
    controller->auditionMusicTrim(song, 3.0);
    EXPECT_TRUE(voice()->isPlaying());
    EXPECT_FALSE(soundtrack()->isPlaying());
    // The soundtrack follows the show time, 4.0, while the audition is at 3.0 in the song.
    EXPECT_NEAR(soundtrack()->currentTime(), 4.0, 1e-3);
    controller->endMusicTrimAudition();
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(soundtrack()->isPlaying());
    EXPECT_NEAR(soundtrack()->currentTime(), 4.0, 1e-3);
}

}  // namespace
}  // namespace corvinelle::playback
