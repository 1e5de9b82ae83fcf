#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/looks/TitleSlide.h"
#include "app/motion/DeckSound.h"
#include "app/motion/TimelineMath.h"
#include "app/platform/audio/NullOutput.h"
#include "app/playback/PreviewVideoAudioPlayer.h"
#include "app/playback/VideoSoundTable.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/RunTask.h"

namespace corvinelle::playback {
namespace {

using platform::audio::Mixer;
using platform::audio::NullOutput;

bridge::ClipDTO clip(std::string id, std::string path, double secs, double transition, double trimIn = 0.0) {
    bridge::ClipDTO c;
    c.id = std::move(id);
    c.asset_path = std::move(path);
    c.duration_secs = secs;
    c.transition_secs = transition;
    c.trim_in_secs = trimIn;
    return c;
}

motion::ClipRange placed(bridge::ClipDTO c, double start, double end) { return {std::move(c), start, end}; }

VideoSoundTable table(const std::vector<motion::ClipRange>& ranges, std::set<std::string> muted = {}) {
    return VideoSoundTable::build(
        ranges, [](const std::string& p) { return p.ends_with(".mp4"); },
        [muted](const std::string& p) { return !muted.contains(p); });
}

std::vector<ActiveVideoSound> activeAt(const VideoSoundTable& t, double at) {
    std::vector<ActiveVideoSound> out;
    t.active(at, out);
    return out;
}

TEST(VideoSoundTable, OrdinaryClipsSoundAtTheirSourceTimeAndDuckTheMusic) {
    const std::vector<motion::ClipRange> ranges = {
        placed(clip("title", std::string(looks::TitleSlide::assetPath), 4, 0), 0, 4),
        placed(clip("still", "/p/a.jpg", 6, 1), 3, 10),
        placed(clip("v1", "/p/v1.mp4", 4, 1, 5.0), 10, 14),
        placed(clip("v2", "/p/v2.mp4", 4, 1), 13, 17),
    };
    const auto t = table(ranges);
    const auto at12 = activeAt(t, 12.0);
    ASSERT_EQ(at12.size(), 1U);
    EXPECT_EQ(at12[0], (ActiveVideoSound{"v1", "/p/v1.mp4", 7.0, 1.0F}));
    EXPECT_FLOAT_EQ(t.musicGain(12.0), motion::MusicDucking::gain(12.0, std::vector<motion::MusicDucking::Interval>{{10, 14}}));
    EXPECT_NEAR(t.musicGain(12.0), 0.33, 1e-6);

    // Title and stills neither sound nor duck; both ends of a clip count as on screen.
    EXPECT_TRUE(activeAt(t, 2.0).empty());
    EXPECT_EQ(t.musicGain(2.0), 1.0F);
    EXPECT_EQ(activeAt(t, 10.0).size(), 1U);
    EXPECT_EQ(activeAt(t, 17.0).size(), 1U);

    // Two on screen at once: 0.7 each, and a muted one is listed silent but still counts.
    const auto both = activeAt(t, 13.5);
    ASSERT_EQ(both.size(), 2U);
    EXPECT_FLOAT_EQ(both[0].volume, 0.7F);
    EXPECT_FLOAT_EQ(both[1].volume, 0.7F);
    const auto mutedOne = activeAt(table(ranges, {"/p/v2.mp4"}), 13.5);
    ASSERT_EQ(mutedOne.size(), 2U);
    EXPECT_FLOAT_EQ(mutedOne[0].volume, 0.7F);
    EXPECT_FLOAT_EQ(mutedOne[1].volume, 0.0F);

    // Muted alone: listed at 0, and the music is not ducked.
    const auto silent = table(ranges, {"/p/v1.mp4", "/p/v2.mp4"});
    ASSERT_EQ(activeAt(silent, 12.0).size(), 1U);
    EXPECT_EQ(activeAt(silent, 12.0)[0].volume, 0.0F);
    EXPECT_EQ(silent.musicGain(12.0), 1.0F);
}

TEST(VideoSoundTable, DeckCardsSoundOnlyInTheirWindow) {
    auto card = clip("card0", "/p/c.mp4", 16.28, 0, 2.0);
    card.deckStackIndex = 0;
    card.deckStackCount = 4;
    card.transition = std::string(motion::deck::transitionKind);
    const double s = 20.0, length = 16.28;
    const auto t = table({placed(card, s, s + length)});
    const auto window = motion::deck::videoAudioWindow(0, length, 4);
    ASSERT_TRUE(window);
    ASSERT_EQ(t.audible().size(), 1U);
    EXPECT_DOUBLE_EQ(t.audible()[0].start, s + window->presentStart);
    EXPECT_DOUBLE_EQ(t.audible()[0].end, s + window->audibleEnd);

    for (const double local : {0.5, window->presentStart + 0.25, window->presentStart + 2.0}) {
        SCOPED_TRACE(local);
        const auto active = activeAt(t, s + local);
        const float volume = motion::deck::videoAudioVolume(0, local, length, 4);
        if (volume <= VideoSoundTable::minDeckVolume) {
            EXPECT_TRUE(active.empty());
            continue;
        }
        ASSERT_EQ(active.size(), 1U);
        EXPECT_FLOAT_EQ(active[0].volume, volume);
        EXPECT_DOUBLE_EQ(active[0].mediaTime, motion::deck::videoMediaTime(local, 2.0, 0, length, 4));
    }
    EXPECT_TRUE(table({placed(card, s, s + length)}, {"/p/c.mp4"}).clips().empty());  // a muted card
}

// A short H.264 clip with an AAC tone (or silence), its copy made by the real loudness cache.
struct VideoSoundPlayer : ::testing::Test {
    QTemporaryDir dir;
    Mixer mixer;
    NullOutput output{mixer, [] { return 0.0; }};

    std::string writeClip(const std::string& name, bool withSound) {
        const auto path = std::filesystem::path(dir.path().toStdString()) / name;
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc2=size=64x48:rate=25:duration=4"};
        if (withSound) {
            for (const char* arg : {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=4", "-c:a", "aac"})
                argv.emplace_back(arg);
        }
        for (const char* arg : {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-shortest"}) argv.emplace_back(arg);
        argv.push_back(path.string());
        testsupport::runProgram(argv);
        return path.string();
    }
};

TEST_F(VideoSoundPlayer, VoicesFollowTheEntriesAndSeekOnlyOnJumps) {
    const auto path = writeClip("tone.mp4", true);
    PreviewVideoAudioPlayer player(mixer);

    // Before the copy is known the clip is silent, and only one request is made.
    std::vector<ActiveVideoSound> active = {{"v", path, 1.0, 1.0F}};
    player.sync(active, true);
    player.sync(active, true);
    EXPECT_FALSE(player.hasSlot("v"));
    EXPECT_TRUE(player.isResolving(path));
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return player.requestsInFlight() == 0; }));
    ASSERT_TRUE(player.readyNormalized().contains(path));

    player.sync(active, true);
    ASSERT_NE(player.voice("v"), nullptr);
    EXPECT_NEAR(player.voice("v")->currentTime(), 1.0, 1.0 / 48000);
    EXPECT_TRUE(player.voice("v")->isPlaying());
    const int first = player.seekCount();

    const struct { bool playing; double step; int seeks; } cases[] = {
        {true, 0.1, 0}, {true, 0.2, 1}, {false, 0.02, 0}, {false, 0.05, 1}};
    double at = 1.0;
    int seeks = first;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.playing << " +" << c.step);
        active[0].mediaTime = at;
        player.sync(active, c.playing);
        seeks = player.seekCount();
        at += c.step;
        active[0].mediaTime = at;
        player.sync(active, c.playing);
        EXPECT_EQ(player.seekCount() - seeks, c.seeks);
        EXPECT_EQ(player.voice("v")->isPlaying(), c.playing);
    }

    // Volume 0 is placed but not run; leaving the screen drops the voice.
    active[0].volume = 0.0F;
    player.sync(active, true);
    EXPECT_FALSE(player.voice("v")->isPlaying());
    player.sync({}, true);
    EXPECT_FALSE(player.hasSlot("v"));
}

TEST_F(VideoSoundPlayer, AVideoWithoutSoundGetsNoVoiceAndIsAskedAgainLater) {
    const auto path = writeClip("mute.mp4", false);
    PreviewVideoAudioPlayer player(mixer);
    const std::vector<ActiveVideoSound> active = {{"v", path, 0.0, 1.0F}};
    player.sync(active, true);
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return player.requestsInFlight() == 0; }));
    EXPECT_FALSE(player.readyNormalized().contains(path));
    player.sync(active, true);
    EXPECT_FALSE(player.hasSlot("v"));
    EXPECT_TRUE(player.isResolving(path));  // asked again by the next sync that lists it
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return player.requestsInFlight() == 0; }));
}

// The controller on a model whose one video sounds: the music is ducked under it, and closing
// the timeline silences the video and restores the music.
struct MutingModel : FakeTransportModel {
    std::set<std::string> muted;
    bool isVideoAudioAudible(const std::filesystem::path& p) const override { return !muted.contains(p.string()); }
};

TEST_F(VideoSoundPlayer, TheControllerDucksTheMusicAndFollowsMutes) {
    const auto path = writeClip("clip.mp4", true);
    FakeClock clock;
    MutingModel model;
    bridge::TimelineDTO timeline;
    timeline.clips = {clip("p", "/p/a.jpg", 4, 0), clip("v", path, 4, 1)};
    timeline.total_duration_secs = 7;
    model.timeline_ = timeline;
    PlaybackController controller(clock.fn(), silentOutput());
    controller.attach(model);
    controller.seek(5.0);
    EXPECT_TRUE(testsupport::turnEventLoopUntil([&] { return controller.previewVideoAudio().requestsInFlight() == 0; }));
    controller.seek(5.5);
    ASSERT_NE(controller.previewVideoAudio().voice("v"), nullptr);
    EXPECT_NEAR(controller.previewVideoAudio().voice("v")->currentTime(), 2.5, 1e-3);
    EXPECT_NEAR(controller.previewAudio().musicGain(), motion::MusicDucking::duckedGain, 1e-6);

    model.muted.insert(path);
    emit model.videoMutedPathsChanged();
    EXPECT_EQ(controller.previewVideoAudio().voice("v")->gain(), 0.0F);

    model.setTimeline(std::nullopt);
    controller.syncDuration(false);
    EXPECT_EQ(controller.previewVideoAudio().slotCount(), 0U);
    EXPECT_EQ(controller.previewAudio().musicGain(), 1.0F);
}

}  // namespace
}  // namespace corvinelle::playback
