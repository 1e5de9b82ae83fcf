/*
 * Exercises a player that previews one song at a time: starting, pausing, resuming, replaying,
 * switching and giving up on a file that cannot be decoded. A toggle names the track at once while
 * the decode is still under way, so the tests wait for a voice, or for the id to vanish, before
 * they look at samples. They then render a chosen number of frames and compare them exactly with
 * the decoded buffer. The decode count shows whether a song was kept in memory or read again.
 */
#include "app/views/RoyaltyFreeAuditionPlayer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/platform/audio/NullOutput.h"
#include "app/platform/audio/SampleBuffer.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/ViewTesting.h"

namespace fs = std::filesystem;
using corvinelle::testsupport::waitUntil;
using corvinelle::platform::audio::Mixer;
using corvinelle::platform::audio::NullOutput;
using corvinelle::platform::audio::SampleBuffer;
using corvinelle::views::RoyaltyFreeAuditionPlayer;

namespace {

constexpr double kRate = NullOutput::kSampleRateHz;

// The player on a mixer whose null output renders only when the test moves its clock; every
// rendered frame is kept. Decodes go through the real reader and are counted.
class AuditionTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        fs::create_directories(dir());
        using corvinelle::testsupport::GeneratedAudio;
        // 48 kHz float WAVE: the decode hands the samples over unchanged.
        corvinelle::testsupport::writeGeneratedAudio(dir() / "a.wav", GeneratedAudio{{"0.5*sin(2*PI*300*t)"}, 48000, 1.0});
        // A constant level makes mixing visible: a second voice on top would move the samples away
        // from 0.25.
        corvinelle::testsupport::writeGeneratedAudio(dir() / "b.wav", GeneratedAudio{{"0.25"}, 48000, 1.0});
        corvinelle::testsupport::writeGeneratedAudio(dir() / "two.wav", GeneratedAudio{{"0.1+0.1*sin(2*PI*50*t)"}, 48000, 2.0});
        // Plain text under a sound file's extension, so only its content gives it away.
        std::ofstream(dir() / "notes.mp3") << "these are not the songs you are looking for\n";
    }
    static fs::path dir() { return fs::path(CORVINELLE_TEST_TMP) / "royalty-free-audition"; }

    AuditionTest()
        : output_(mixer_, [this] { return clockSecs_; }, true),
          player_(std::make_unique<RoyaltyFreeAuditionPlayer>(mixer_, [this](const fs::path& f) {
              // The count goes up once the real decode has returned; one that throws is not
              // counted.
              auto buffer = RoyaltyFreeAuditionPlayer::defaultDecode()(f);
              ++decodes_;  // the main thread reads it only after the decode's result is in
              return buffer;
          })) {}
    // Takes the player down while the mixer, the output and the counter are still alive.
    ~AuditionTest() override { player_.reset(); }

    // Advances the clock by the given frames and returns just what this call rendered. The time
    // lies half a frame past the running total, clear of a frame boundary where rounding could
    // lose one: 4800 and then 1000 frames put it at 5800.5 frames.
    std::vector<float> pump(std::int64_t frames) {
        frames_ += frames;
        clockSecs_ = (static_cast<double>(frames_) + 0.5) / kRate;
        output_.clearCaptured();
        output_.pump();
        return output_.captured();
    }
    // Also ends the wait when the loaded id is gone, so a failed decode does not have to run into
    // the timeout.
    void toggleAndLoad(const QString& id, const char* file) {
        player_->toggle(id, dir() / file);
        ASSERT_TRUE(waitUntil([&] { return player_->voice() || !player_->loadedId(); }));
    }
    // `from` is the buffer position expected in the first captured frame, for example 4800 after
    // one earlier pump of 4800.
    static void expectSamples(const std::vector<float>& out, const SampleBuffer& buffer, std::size_t from) {
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], buffer.at(from + i)) << i;
    }

    // The declaration order matters: the output and the player are both built on the mixer, and
    // the output's clock reads clockSecs_, so these come first and are destroyed last.
    Mixer mixer_;
    double clockSecs_ = 0.25 / kRate;
    std::int64_t frames_ = 0;
    NullOutput output_;
    std::atomic<int> decodes_{0};
    std::unique_ptr<RoyaltyFreeAuditionPlayer> player_;
};

}  // namespace

TEST_F(AuditionTest, ToggleNamesTheTrackAtOncePlaysItsSamplesAndPausesAndResumesWithoutDecoding) {
    player_->toggle("A", dir() / "a.wav");
    EXPECT_EQ(player_->playingId(), "A");  // before the decode is in
    EXPECT_EQ(player_->loadedId(), "A");
    ASSERT_TRUE(waitUntil([&] { return player_->voice() != nullptr; }));
    const SampleBuffer& a = player_->voice()->buffer();
    ASSERT_EQ(a.size(), 48000U);
    expectSamples(pump(4800), a, 0);

    player_->toggle("A", dir() / "a.wav");
    EXPECT_FALSE(player_->playingId());
    EXPECT_EQ(player_->loadedId(), "A");
    for (float s : pump(1000)) ASSERT_EQ(s, 0.0F);

    player_->toggle("A", dir() / "a.wav");
    EXPECT_EQ(player_->playingId(), "A");
    // Goes on at 4800 and not at 5800, as the 1000 silent frames of the pause do not move the song
    // forward.
    expectSamples(pump(4800), a, 4800);
    EXPECT_EQ(decodes_.load(), 1);
    EXPECT_EQ(player_->voice()->gain(), 1.0F);
}

TEST_F(AuditionTest, AnotherTrackReleasesTheFirstAndAStaleDecodeIsNotInstalled) {
    player_->toggle("A", dir() / "a.wav");
    toggleAndLoad("B", "b.wav");  // A's decode may still be running: it must not land
    // The count rises inside the decode, before its result is handed over. The condition on the
    // next line is never true and so gives A's late result 50 ms to arrive.
    ASSERT_TRUE(waitUntil([&] { return decodes_.load() == 2; }));
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(player_->playingId(), "B");
    EXPECT_EQ(player_->loadedId(), "B");
    for (float s : pump(2000)) ASSERT_EQ(s, 0.25F);  // B alone: A's voice is closed
}

TEST_F(AuditionTest, APlayedOutTrackClearsPlayingIdAndReplaysFromTheStartWithoutDecoding) {
    toggleAndLoad("T", "two.wav");
    const SampleBuffer& t = player_->voice()->buffer();
    ASSERT_EQ(t.size(), 96000U);
    // 480 frames more than the song holds, so it has run out before the end check looks.
    pump(96000 + 480);
    ASSERT_TRUE(waitUntil([&] { return !player_->playingId(); }, 2000));  // the end check runs every 100 ms
    EXPECT_EQ(player_->loadedId(), "T");

    // A toggle after the end starts at sample 0 again, from the buffer that stayed loaded.
    player_->toggle("T", dir() / "two.wav");
    EXPECT_EQ(player_->playingId(), "T");
    expectSamples(pump(2400), t, 0);
    EXPECT_EQ(decodes_.load(), 1);

    // Unlike a pause, stop() lets go of the song, so the next toggle decodes again. `t` is not
    // read beyond this point because its voice is gone.
    player_->stop();
    EXPECT_FALSE(player_->playingId());
    EXPECT_FALSE(player_->loadedId());
    EXPECT_EQ(player_->voice(), nullptr);
    toggleAndLoad("T", "two.wav");
    EXPECT_EQ(decodes_.load(), 2);
}

TEST_F(AuditionTest, AFileThatIsNotSoundLeavesThePlayerIdle) {
    toggleAndLoad("A", "a.wav");
    // N takes over from the loaded A at once. When its decode fails the player must end up empty
    // and silent, not fall back to A.
    player_->toggle("N", dir() / "notes.mp3");
    EXPECT_EQ(player_->playingId(), "N");
    ASSERT_TRUE(waitUntil([&] { return !player_->playingId(); }));
    EXPECT_FALSE(player_->loadedId());
    EXPECT_EQ(player_->voice(), nullptr);
    for (float s : pump(1000)) ASSERT_EQ(s, 0.0F);
}
