/*
 * Checks how a PlaybackController shows a hovered time or a trim frame without moving the
 * playhead. The fixture seeks to 5.0 on a ten-second timeline whose first clip is a title, records
 * drawn times through the preview sink and counts willChange. The tests start a preview, compare
 * what it shows with the playhead, then end it, which draws the playhead's time again. A hover is
 * ignored during playback, while a trim preview stops playback itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/looks/TitleSlide.h"
#include "tests/app/playback/PlaybackFixtures.h"

namespace corvinelle::playback {
namespace {

using Access = PlaybackTestAccess;

struct Scrubbing : ::testing::Test {
    FakeClock clock;
    FakeTransportModel model;
    PlaybackController controller{clock.fn(), silentOutput()};
    std::vector<double> drawn;
    int announced = 0;

    void SetUp() override {
        auto timeline = threeClips();
        timeline.clips[0].id = std::string(looks::TitleSlide::clipId);  // the title shows 0–4
        timeline.clips[0].asset_path = std::string(looks::TitleSlide::assetPath);
        model.timeline_ = timeline;
        controller.setPreviewSink([this](double t) { drawn.push_back(t); });
        controller.attach(model);
        controller.seek(5.0);
        // Connected after attach and seek, with drawn emptied last, so both records hold only what
        // a test causes.
        QObject::connect(&controller, &PlaybackController::willChange, &controller, [this] { ++announced; });
        drawn.clear();
    }
};

TEST_F(Scrubbing, HoverShowsAClampedTimeAndLeavesThePlayhead) {
    const struct { double x, shows; } cases[] = {{-2, 0}, {50, 10}, {8.25, 8.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        controller.scrubPreview(c.x);
        EXPECT_TRUE(controller.isPreviewScrubbing());
        EXPECT_EQ(controller.currentTime(), c.shows);
        EXPECT_EQ(drawn.back(), c.shows);
        EXPECT_EQ(controller.playhead(), 5.0);
    }
    controller.endScrubPreview();
    EXPECT_FALSE(controller.isPreviewScrubbing());
    EXPECT_EQ(controller.currentTime(), 5.0);
    EXPECT_EQ(drawn.back(), 5.0);  // back to the playhead's time
}

TEST_F(Scrubbing, IgnoredWhilePlaying) {
    controller.play();
    // Drops what play() may have drawn, so the empty check below speaks for the hover alone.
    drawn.clear();
    controller.scrubPreview(2.0);
    EXPECT_FALSE(controller.isPreviewScrubbing());
    EXPECT_FALSE(Access::scrubPreviewTime(controller));
    EXPECT_TRUE(drawn.empty());
}

TEST_F(Scrubbing, OnlyTitleCrossingsAfterTheFirstHoverAnnounceAChange) {
    controller.scrubPreview(1.0);  // on the title: sets isPreviewScrubbing, one announcement
    EXPECT_EQ(announced, 1);
    controller.scrubPreview(2.0);
    EXPECT_EQ(announced, 1);
    controller.scrubPreview(5.0);  // off the title
    EXPECT_EQ(announced, 2);
    controller.scrubPreview(6.0);
    EXPECT_EQ(announced, 2);
    controller.scrubPreview(3.5);  // the title still shows, but the later clip has begun
    EXPECT_EQ(announced, 2);
    // 3.5 already counted as off the title, since the side changes where the later clip begins, so
    // going back to 0.5 is a crossing although the title shows at both times.
    controller.scrubPreview(0.5);
    EXPECT_EQ(announced, 3);
}

TEST_F(Scrubbing, HoveringOffTheTitleEndsItsInPlaceEditing) {
    controller.setTitleInPlaceEditorActive(true);
    controller.scrubPreview(1.0);
    EXPECT_TRUE(controller.titleInPlaceEditorActive());
    controller.scrubPreview(8.0);
    EXPECT_FALSE(controller.titleInPlaceEditorActive());
}

TEST_F(Scrubbing, EndingWhatNeverBeganDoesNothing) {
    controller.endScrubPreview();
    controller.endPlayheadScrub();
    controller.endVideoTrimPreview();
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(announced, 0);
}

TEST_F(Scrubbing, TrimEdgePreviewPublishesOnlyNewFramesAndEndsOnThePlayhead) {
    int published = 0;
    QObject::connect(&controller, &PlaybackController::videoTrimPreviewChanged, &controller, [&] { ++published; });
    controller.play();
    controller.previewVideoTrimEdge("/v.mp4", -1.0);
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_EQ(controller.videoTrimPreview(), (VideoTrimPreview{"/v.mp4", 0.0}));
    // The count starts at 1 because the -1.0 above, clamped to 0.0, was already published. 0.0004
    // s is too near the kept 0.0 to be a new frame, 0.0005 s is enough, and another path at the
    // same second publishes again.
    const struct { const char* path; double secs; int published; } steps[] = {
        {"/v.mp4", 0.0004, 1}, {"/v.mp4", 0.0005, 2}, {"/w.mp4", 0.0005, 3}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.secs);
        controller.previewVideoTrimEdge(s.path, s.secs);
        EXPECT_EQ(published, s.published);
        if (s.published == 1) {
            // A step that is not published must leave the stored time alone too.
            EXPECT_EQ(controller.videoTrimPreview()->mediaSecs, 0.0);
        }
    }
    drawn.clear();
    controller.endVideoTrimPreview();
    EXPECT_FALSE(controller.videoTrimPreview());
    // Comparing the whole vector proves a single draw, not just a right last one.
    EXPECT_EQ(drawn, std::vector<double>{controller.mediaTime()});
}

}  // namespace
}  // namespace corvinelle::playback
