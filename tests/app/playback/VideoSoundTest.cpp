#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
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
#include "tests/app/support/VideoFixtures.h"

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

    // The first card of four, by its numbers: silent before its window, half-loud 0.25 s in,
    // whole and 4 s into its source once presented; the music ducks over its window only.
    EXPECT_NEAR(t.audible()[0].start, s + 1.08, 1e-9);
    EXPECT_NEAR(t.audible()[0].end, s + 4.58, 1e-9);
    EXPECT_TRUE(activeAt(t, s + 1.0).empty());
    const auto rising = activeAt(t, s + 1.33);
    ASSERT_EQ(rising.size(), 1U);
    EXPECT_NEAR(rising[0].volume, 0.5, 1e-6);
    const auto presented = activeAt(t, s + 3.08);
    ASSERT_EQ(presented.size(), 1U);
    EXPECT_NEAR(presented[0].volume, 1.0, 1e-6);
    EXPECT_NEAR(presented[0].mediaTime, 4.0, 1e-9);
    EXPECT_EQ(t.musicGain(s + 0.5), 1.0F);
}

// Retimed, a table equals one built afresh on the new times, without asking any path again; a
// card whose window a shorter length closes leaves the table and comes back with its length.
TEST(VideoSoundTable, RetimingKeepsTheKindsAndPlacesTheClipsAgain) {
    auto card = clip("card0", "/p/c.mp4", 16.28, 0, 2.0);
    card.deckStackCount = 4;
    card.transition = std::string(motion::deck::transitionKind);
    const auto timeline = [&](double stillSecs, double videoSecs, double trimIn, double cardSecs) {
        auto video = clip("v", "/p/v.mp4", videoSecs, 1, trimIn);
        auto muted = clip("m", "/p/m.mp4", 3, 0.5);
        auto c = card;
        c.duration_secs = cardSecs;
        return motion::TimelineMath::ranges(
            bridge::TimelineDTO{{clip("s", "/p/s.jpg", stillSecs, 0), video, muted, c}, 0});
    };
    const auto text = [](const VideoSoundTable& t) {
        std::string out;
        for (const auto& c : t.clips()) {
            out += c.id + " " + c.path + " " + std::to_string(c.start) + "-" + std::to_string(c.end) + " " +
                   std::to_string(c.length) + " in " + std::to_string(c.trimIn) + (c.audible ? " on" : " off") +
                   " deck " + std::to_string(c.deckIndex) + "/" + std::to_string(c.deckCount) + "; ";
        }
        for (const auto& i : t.audible()) out += "[" + std::to_string(i.start) + ", " + std::to_string(i.end) + "]";
        return out;
    };
    int asked = 0;
    const std::set<std::string> mutedPaths = {"/p/m.mp4"};
    const auto build = [&](const std::vector<motion::ClipRange>& ranges) {
        return VideoSoundTable::build(
            ranges, [&](const std::string& p) { return ++asked, p.ends_with(".mp4"); },
            [&](const std::string& p) { return ++asked, !mutedPaths.contains(p); });
    };
    const auto start = timeline(4, 5, 0, 16.28);
    VideoSoundTable retimed = build(start);
    ASSERT_EQ(retimed.clips().size(), 3U);
    const int askedAtBuild = asked;
    for (const auto& ranges : {timeline(6, 2, 1.5, 16.28), timeline(6, 2, 1.5, 0.001), timeline(1, 8, 0, 16.28)}) {
        retimed.retime(ranges);
        const int before = asked;
        EXPECT_EQ(text(retimed), text(build(ranges)));
        asked = before;
    }
    EXPECT_EQ(asked, askedAtBuild);
    retimed.retime(timeline(4, 5, 0, 0.001));
    EXPECT_EQ(retimed.clips().size(), 2U);  // the card's window closed
}

// A short H.264 clip with an AAC tone (or no sound), its copy made by the real loudness cache.
struct VideoSoundPlayer : ::testing::Test {
    QTemporaryDir dir;
    Mixer mixer;
    NullOutput output{mixer, [] { return 0.0; }};

    std::string writeClip(const std::string& name, bool withSound) {
        const auto path = std::filesystem::path(dir.path().toStdString()) / name;
        if (withSound) testsupport::writeSoundingClip(path, testsupport::ClipSound::Tone1kHz);
        else testsupport::writeBarCodeClip(path);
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

    // A new path whose copy is not known yet: silent, the clip's old voice paused, not dropped.
    player.sync(std::vector<ActiveVideoSound>{{"v", path + ".unknown", at, 1.0F}}, true);
    ASSERT_NE(player.voice("v"), nullptr);
    EXPECT_FALSE(player.voice("v")->isPlaying());
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return player.requestsInFlight() == 0; }));
    player.sync(active, true);
    EXPECT_TRUE(player.voice("v")->isPlaying());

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

TEST_F(VideoSoundPlayer, CopiesAreAskedOffTheMainThreadOncePerPathAtATime) {
    struct Seen {
        std::atomic<int> calls{0}, running{0}, most{0};
        std::atomic<bool> onMain{false};
    };
    auto seen = std::make_shared<Seen>();
    const auto mainThread = QThread::currentThread();
    PreviewVideoAudioPlayer player(mixer, [seen, mainThread](const std::string&) -> std::optional<std::filesystem::path> {
        ++seen->calls;
        seen->most = std::max(seen->most.load(), ++seen->running);
        if (QThread::currentThread() == mainThread) seen->onMain = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        --seen->running;
        return std::nullopt;  // no copy: asked again by a later sync
    });
    const std::vector<ActiveVideoSound> active = {{"v", "/p/none.mp4", 0.0, 1.0F}};
    for (int i = 0; i < 5; ++i) player.sync(active, true);
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return player.requestsInFlight() == 0; }));
    EXPECT_EQ(seen->calls, 1);
    player.sync(active, true);
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return player.requestsInFlight() == 0; }));
    EXPECT_EQ(seen->calls, 2);
    EXPECT_EQ(seen->most, 1);
    EXPECT_FALSE(seen->onMain);
    EXPECT_FALSE(player.hasSlot("v"));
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

// What is heard: the controller plays a constant 0.5 soundtrack over a timeline with a silent
// video at 3-7 and a 1 kHz video at 9-13, and the null output keeps every frame the mixer made
// while the clock and the output advance together, one display refresh at a time.
struct HeardModel : FakeTransportModel {
    async::Task<bridge::Pcm> mixPreviewAudio(double secs) override {
        co_return bridge::Pcm{std::vector<float>(static_cast<std::size_t>(secs * 48000), 0.5F), 48000};
    }
};

// The amplitude of the hz component of samples [from, from + n), their mean taken out.
double amplitudeAt(const std::vector<float>& x, std::size_t from, std::size_t n, double hz) {
    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) mean += x[from + i];
    mean /= static_cast<double>(n);
    double c = 0.0, s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / 48000.0;
        c += (x[from + i] - mean) * std::cos(phase);
        s += (x[from + i] - mean) * std::sin(phase);
    }
    return 2.0 * std::hypot(c, s) / static_cast<double>(n);
}

TEST_F(VideoSoundPlayer, TheMixHeardIsTheDuckedMusicPlusTheVideosOwnSound) {
    const auto silent = std::filesystem::path(dir.path().toStdString()) / "silent.mp4";
    const auto tone = std::filesystem::path(dir.path().toStdString()) / "tone.mp4";
    testsupport::writeSoundingClip(silent, testsupport::ClipSound::Silence);
    testsupport::writeSoundingClip(tone, testsupport::ClipSound::Tone1kHz);

    FakeClock clock;
    auto audioSecs = std::make_shared<double>(0.0);
    NullOutput* heard = nullptr;
    HeardModel model;
    bridge::TimelineDTO timeline;
    timeline.clips = {clip("p0", "/p/a.jpg", 4, 0), clip("vs", silent.string(), 4, 1), clip("p1", "/p/b.jpg", 4, 1),
                      clip("vt", tone.string(), 4, 1), clip("p2", "/p/c.jpg", 4, 1)};
    timeline.total_duration_secs = 16;
    model.timeline_ = timeline;
    model.playlist_ = {bridge::PlaylistItem("/m/constant.wav", 16.0)};
    PlaybackController controller(clock.fn(), [&](Mixer& m) {
        auto out = std::make_unique<NullOutput>(m, [audioSecs] { return *audioSecs; }, true);
        heard = out.get();
        return out;
    });
    controller.setPreviewSink([](double) {});
    controller.attach(model);
    // Both copies are made by the real cache before anything is heard.
    for (const double t : {5.0, 11.0}) {
        controller.seek(t);
        ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return controller.previewVideoAudio().requestsInFlight() == 0; },
                                                    std::chrono::seconds(30)));
    }
    ASSERT_TRUE(controller.previewVideoAudio().readyNormalized().contains(silent.string()));
    ASSERT_TRUE(controller.previewVideoAudio().readyNormalized().contains(tone.string()));
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return controller.previewAudio().hasAudio(); }, std::chrono::seconds(30)));

    controller.seek(0.0);
    controller.play();
    ASSERT_NE(heard, nullptr);
    heard->pump();
    heard->clearCaptured();  // frame 0 of the capture is media time 0
    constexpr double tick = 1.0 / 120.0;
    while (PlaybackTestAccess::mediaTime(controller) < 14.0) {
        PlaybackTestAccess::frame(controller);
        clock.advance(tick);
        *audioSecs += tick;
        heard->pump();
    }
    const auto& x = heard->captured();
    const auto at = [](double secs) { return static_cast<std::size_t>(secs * 48000); };
    ASSERT_GE(x.size(), at(14.0));

    // Outside any video the music is whole; over the silent video's plateau it is ducked to 0.33.
    for (std::size_t i = at(1.0); i < at(2.5); ++i) ASSERT_NEAR(x[i], 0.5, 1e-3) << i;
    const double rampEnd = 3.0 + motion::MusicDucking::rampSecs + tick;
    for (std::size_t i = at(rampEnd); i < at(7.0 - motion::MusicDucking::rampSecs - tick); ++i)
        ASSERT_NEAR(x[i], 0.165, 1e-3) << i;

    // No tone before the tone video; 1 kHz, and nothing beside it, from its start on.
    constexpr std::size_t window = 960;  // 20 ms: whole periods of 500 Hz, 1 kHz and 1.5 kHz
    EXPECT_LT(amplitudeAt(x, at(8.5), window, 1000), 1e-3);
    for (const double from : {9.0 + tick, 9.5, 11.0, 12.5}) {
        SCOPED_TRACE(from);
        const double a = amplitudeAt(x, at(from), window, 1000);
        EXPECT_GT(a, 0.05);
        EXPECT_LT(amplitudeAt(x, at(from), window, 500), a / 10);
        EXPECT_LT(amplitudeAt(x, at(from), window, 1500), a / 10);
    }
    controller.pause();
}

}  // namespace
}  // namespace corvinelle::playback
