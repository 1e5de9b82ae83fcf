/*
 * Checks playing, pausing and seeking of a PlaybackController against a fake clock, so that no
 * test waits for real time. A test moves the clock and runs a display frame by hand through
 * tick(), then reads the media time, the playhead, the drawn times and the breadcrumbs. The fake
 * model holds a ten-second timeline and records the selection calls it receives. After play() the
 * first frame only sets the starting point for measuring time, so tests run one tick before the
 * tick that should advance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "tests/app/playback/PlaybackFixtures.h"

namespace corvinelle::playback {
namespace {

using Access = PlaybackTestAccess;

struct Transport : ::testing::Test {
    FakeClock clock;
    FakeTransportModel model;
    PlaybackController controller{clock.fn(), silentOutput()};
    std::vector<double> drawn;
    std::vector<std::string> crumbs;

    void SetUp() override {
        model.timeline_ = threeClips();
        controller.setPreviewSink([this](double t) { drawn.push_back(t); });
        controller.setBreadcrumbHook([this](std::string_view m, std::string_view c) {
            crumbs.push_back(std::string(m) + "/" + std::string(c));
        });
        controller.attach(model);
    }
    // The clock moves before the frame runs, so the frame sees the whole step.
    void tick(double advanceSecs = 0.0) {
        clock.advance(advanceSecs);
        Access::frame(controller);
    }
};

// Counts posts of one notification name while it lives.
struct PostCount {
    // The hub is one shared instance that outlives this object, so the connection is bound to
    // context and ends with it; otherwise a later post would write to a dead count.
    explicit PostCount(QLatin1StringView name) {
        QObject::connect(&bridge::NotificationHub::instance(), &bridge::NotificationHub::posted, &context,
                         [this, n = QString(name)](const QString& posted) { count += posted == n; });
    }
    QObject context;
    int count = 0;
};

TEST_F(Transport, PlayStartsOverOnlyWithinTheLastTwentiethOfASecond) {
    // With the end at 10, 9.985 leaves 0.015 s and starts over at 0, while 9.97 leaves 0.03 s and
    // plays on from there. The limit lies between those two distances.
    const struct { double at, startsFrom; } cases[] = {{9.985, 0.0}, {9.97, 9.97}, {10.0, 0.0}, {0.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        controller.seek(c.at);
        controller.play();
        EXPECT_TRUE(controller.isPlaying());
        EXPECT_TRUE(Access::hasDisplayLink(controller));
        EXPECT_EQ(controller.playhead(), c.startsFrom);
        EXPECT_EQ(drawn.back(), c.startsFrom);
        controller.pause();
    }
}

TEST_F(Transport, ATimelineTooShortOrMissingDoesNotPlayButStillClearsTheViewState) {
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing);
        auto shortOne = threeClips();
        shortOne.clips.resize(1);
        shortOne.clips[0].duration_secs = 0.01;
        model.setTimeline(missing ? std::nullopt : std::optional(shortOne));
        // These three calls set up the view state that play() has to clear even though it then
        // refuses to start.
        controller.setInspectClipId("c1");
        controller.previewVideoTrimEdge("/v.mp4", 1.0);
        controller.scrubPreview(0.005);
        crumbs.clear();

        controller.play();
        // The play breadcrumb is left before the refusal, and no pause breadcrumb follows it.
        EXPECT_EQ(crumbs, std::vector<std::string>{"playback_play/playback"});
        EXPECT_FALSE(controller.isPlaying());
        EXPECT_FALSE(Access::hasDisplayLink(controller));
        EXPECT_FALSE(controller.inspectClipId());
        EXPECT_FALSE(controller.videoTrimPreview());
        EXPECT_FALSE(controller.isPreviewScrubbing());
    }
}

TEST_F(Transport, TicksAdvanceByHostTimeAndStopExactlyAtTheEnd) {
    controller.seek(8.0);
    controller.play();
    tick(0.3);  // anchors: adds nothing
    EXPECT_EQ(controller.mediaTime(), 8.0);
    tick(0.5);
    EXPECT_DOUBLE_EQ(controller.mediaTime(), 8.5);
    crumbs.clear();
    // 8.5 + 5.0 would be 13.5; the time is cut to exactly 10, and the controller pauses itself,
    // which leaves the pause breadcrumb checked below.
    tick(5.0);
    EXPECT_EQ(controller.mediaTime(), 10.0);
    EXPECT_EQ(controller.playhead(), 10.0);
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_FALSE(PlaybackController::playbackActive());
    EXPECT_FALSE(Access::hasDisplayLink(controller));
    EXPECT_EQ(drawn.back(), 10.0);
    EXPECT_EQ(crumbs, std::vector<std::string>{"playback_pause/playback"});
    tick(1.0);  // a late tick after the end changes nothing
    EXPECT_EQ(controller.mediaTime(), 10.0);
}

TEST_F(Transport, SeeksClampIntoTheTimelineAndPlayingGoesOnFromThere) {
    // NAN needs its own case: it compares false with both limits, so a plain clamp would let it
    // through.
    const struct { double to, lands; } cases[] = {{-3, 0}, {11, 10}, {NAN, 0}, {4.5, 4.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        controller.seek(c.to);
        EXPECT_EQ(controller.mediaTime(), c.lands);
        EXPECT_EQ(controller.playhead(), c.lands);
        EXPECT_EQ(drawn.back(), c.lands);
    }
    controller.play();
    tick();
    tick(1.0);
    // Playback had reached 5.5. Unlike after play(), the next tick counts in full after this seek:
    // 2.0 + 0.25 = 2.25.
    controller.seek(2.0);
    EXPECT_TRUE(controller.isPlaying());
    tick(0.25);
    EXPECT_DOUBLE_EQ(controller.mediaTime(), 2.25);
}

TEST_F(Transport, TheTickThrottlesThePlayheadAndTheSelection) {
    model.keepsSelection = false;
    std::vector<double> published;
    // Records the clock's time at each signal, not the playhead's value, because the spacing of
    // the signals is under test.
    QObject::connect(&controller, &PlaybackController::playheadChanged, &controller,
                     [&] { published.push_back(*clock.secs); });
    controller.play();
    const double start = *clock.secs;
    // What play() itself published and selected is dropped, so only the ticks are measured.
    published.clear();
    model.selectCalls.clear();
    std::vector<double> selections;
    // Two seconds at 120 ticks per second. Each time is computed from start rather than added to
    // the last, so rounding errors do not pile up and shift a tick across a throttle limit.
    for (int k = 0; k <= 240; ++k) {
        *clock.secs = start + k / 120.0;
        const auto before = model.selectCalls.size();
        Access::frame(controller);
        if (model.selectCalls.size() > before) selections.push_back(k / 120.0);
    }
    // One signal in four ticks gives about 60; without this floor the loop below would pass on an
    // empty list.
    ASSERT_GT(published.size(), 50u);
    for (std::size_t i = 1; i < published.size(); ++i) {
        SCOPED_TRACE(i);
        // Every fourth tick exactly: neither closer than 1/30 s nor a tick late.
        EXPECT_NEAR(published[i] - published[i - 1], 4 / 120.0, 1e-9);
    }
    ASSERT_GT(selections.size(), 10u);
    // 0.125 s is 15 ticks. The tolerance is half a tick, so a call one tick early or late fails.
    for (std::size_t i = 1; i < selections.size(); ++i) EXPECT_NEAR(selections[i] - selections[i - 1], 0.125, 1 / 240.0);
}

// Seeking, ticking and pausing can each select the clip under the playhead, so the test goes
// through all of them with a playlist item selected.
TEST_F(Transport, AMusicSelectionIsNeverReplacedByTheClipUnderThePlayhead) {
    model.selectedPlaylistItemIds_ = {QUuid::createUuid()};
    controller.seek(5.0);
    controller.play();
    tick();
    tick(0.5);
    controller.pause();
    EXPECT_TRUE(model.selectCalls.empty());
}

TEST_F(Transport, PlayingAcrossADeckDropsTheSelectionAndPausingOnItSelectsTheCard) {
    auto timeline = threeClips();
    timeline.clips[1].transition = std::string(motion::deck::transitionKind);
    timeline.clips[1].deckStackCount = 3;
    model.setTimeline(timeline);
    controller.seek(2.0);  // selects c0
    ASSERT_EQ(model.selectedClipId_, "c0");
    PostCount dismiss(bridge::corvinelleControlsMenusShouldDismiss);
    controller.play();
    // play() may post the dismissal too, so the count is taken here and only the posts made while
    // ticking are compared.
    const int afterPlay = dismiss.count;
    tick();
    tick(2.5);  // 4.5: the card's slide
    EXPECT_FALSE(model.selectedClipId_);
    EXPECT_EQ(model.clearSelectionCalls, 1);
    EXPECT_EQ(dismiss.count - afterPlay, 1);
    tick(0.5);
    EXPECT_EQ(model.clearSelectionCalls, 1);  // nothing left to drop
    // The playhead is at 5.0, still on the card. Pausing brings back a selection that playing had
    // dropped.
    controller.pause();
    EXPECT_EQ(model.selectedClipId_, "c1");
}

TEST_F(Transport, SeekToClipPausesOnTheSlideStartAndSelects) {
    controller.play();
    controller.setInspectClipId("c0");
    controller.seekToClip("c2", SelectionClickMode::toggle);
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_EQ(controller.playhead(), 7.0);  // the end of the clip before it
    ASSERT_FALSE(model.selectCalls.empty());
    // The caller's click mode must reach the model unchanged.
    EXPECT_EQ(model.selectCalls.back(), std::pair(std::string("c2"), SelectionClickMode(SelectionClickMode::toggle)));
    EXPECT_FALSE(controller.inspectClipId());
}

TEST_F(Transport, SeekToAnUnknownClipPausesAndClearsButKeepsTheTime) {
    controller.seek(3.5);
    controller.play();
    controller.setInspectClipId("c0");
    // Forgets the selections made by the seek and play above.
    model.selectCalls.clear();
    controller.seekToClip("nope");
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_FALSE(controller.inspectClipId());
    EXPECT_EQ(controller.mediaTime(), 3.5);
    // Pausing may still select the clip under the playhead, so the test forbids only the unknown
    // id rather than any call.
    EXPECT_FALSE(std::ranges::any_of(model.selectCalls, [](const auto& c) { return c.first == "nope"; }));

    // Again with playback already stopped: the unknown id still ends a trim preview, and the time
    // stays at 3.5.
    controller.previewVideoTrimEdge("/v.mp4", 2.0);
    controller.seekToClip("nope");
    EXPECT_FALSE(controller.videoTrimPreview());
    EXPECT_EQ(controller.mediaTime(), 3.5);
}

TEST_F(Transport, SeekToClipOnAZeroLengthTimelineLandsWithinAMillisecond) {
    auto timeline = threeClips();
    // With lengths and overlaps all 0, the clips start together at 0, so c2 has no later time to
    // seek to.
    for (auto& clip : timeline.clips) clip.duration_secs = 0.0, clip.transition_secs = 0.0;
    timeline.total_duration_secs = 0.0;
    model.setTimeline(timeline);
    controller.syncDuration();
    controller.seekToClip("c2");
    EXPECT_GE(controller.playhead(), 0.0);
    EXPECT_LE(controller.playhead(), 0.001);
}

TEST_F(Transport, SyncDurationFollowsTheTimeline) {
    controller.seek(8.0);
    model.setTimeline(std::nullopt);
    controller.syncDuration();
    EXPECT_EQ(controller.duration(), 0.0);
    // A missing timeline sets the duration to 0 but does not pull the playhead to it. The 8.0 kept
    // here is what the shorter timeline below then cuts to 7.0.
    EXPECT_EQ(controller.playhead(), 8.0);  // left where it was

    auto shorter = threeClips();
    shorter.clips.resize(2);  // ends at 7
    model.setTimeline(shorter);
    controller.syncDuration();
    EXPECT_EQ(controller.duration(), 7.0);
    EXPECT_EQ(controller.mediaTime(), 7.0);
    EXPECT_EQ(controller.playhead(), 7.0);
    EXPECT_EQ(drawn.back(), 7.0);
}

TEST_F(Transport, EveryAssignmentAnnouncesAndOnlyDifferencesSignal) {
    int announced = 0, moved = 0;
    QObject::connect(&controller, &PlaybackController::willChange, &controller, [&] { ++announced; });
    QObject::connect(&controller, &PlaybackController::playheadChanged, &controller, [&] { ++moved; });
    controller.seek(0.0);  // the playhead is already 0
    // willChange comes even when the value stays the same, while playheadChanged needs a real
    // difference: 0 to 0 gives none, 0 to 1 gives one.
    EXPECT_GT(announced, 0);
    EXPECT_EQ(moved, 0);
    controller.seek(1.0);
    EXPECT_EQ(moved, 1);
}

}  // namespace
}  // namespace corvinelle::playback
