/*
 * Runs the playback controller against the real model through the model's transport, with a clock
 * fixed at zero and an output that plays nothing, so positions come from seeks alone. Timelines
 * are set on the model, and the controller gets its length and changes the selection through the
 * transport. Muting, its signals and the error for a lacking session are checked on the transport
 * directly.
 */
#include "app/model/AppModel.h"
#include "app/model/AppModelTransport.h"

#include "app/platform/audio/NullOutput.h"
#include "app/playback/PlaybackController.h"
#include "tests/app/model/SignalCount.h"
#include "tests/app/support/RunTask.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace corvinelle::model {
namespace {

// Clips at 0–4, 3–7 and 6–10.
bridge::TimelineDTO threeClips(int count = 3) {
    bridge::TimelineDTO t;
    for (int i = 0; i < count; ++i) {
        bridge::ClipDTO clip;
        clip.id = "c" + std::to_string(i);
        clip.asset_path = "/nowhere/" + clip.id + ".jpg";
        clip.duration_secs = 4.0;
        // Clip i starts at 3·i, because each later clip overlaps the one before by 1 s; the first
        // has nothing to overlap. Two clips therefore end at 7 s.
        clip.transition_secs = i == 0 ? 0.0 : 1.0;
        t.clips.push_back(clip);
    }
    return t;
}

TEST(AppModelTransport, TheTransportFollowsTheRealModel) {
    AppModel m;
    m.setTimeline(threeClips());
    // A clock that stands still and sound that goes nowhere: no sound server is asked.
    playback::PlaybackController controller([] { return 0.0; }, [](platform::audio::Mixer& m) {
        return std::make_unique<platform::audio::NullOutput>(m, [] { return 0.0; });
    });
    controller.attach(m.transport());
    EXPECT_EQ(controller.duration(), 10.0);

    controller.seek(5.0);  // on the second slide: it becomes the selection
    EXPECT_EQ(m.selectedClipId(), "c1");
    controller.seekToClip("c2", SelectionClickMode::replace);
    EXPECT_EQ(m.selectedClipId(), "c2");
    // c2 starts at 6 s, but the seek lands 1 s later, where its transition is over and the slide
    // stands alone.
    EXPECT_EQ(controller.playhead(), 7.0);

    m.setTimeline(threeClips(2));  // the transport re-places the clips on the change
    controller.syncDuration();
    EXPECT_EQ(controller.duration(), 7.0);
    m.setTimeline(std::nullopt);
    controller.syncDuration();
    EXPECT_EQ(controller.duration(), 0.0);
}

TEST(AppModelTransport, PassesMutingAndItsSignals) {
    AppModel m;
    auto& transport = m.transport();
    SignalCount timelines(&transport, &playback::TransportModel::timelineChanged);
    SignalCount muted(&transport, &playback::TransportModel::videoMutedPathsChanged);
    m.setTimeline(threeClips());
    EXPECT_TRUE(transport.isVideoAudioAudible("/v/a.mp4"));
    m.toggleVideoMute("/v/a.mp4");
    EXPECT_FALSE(transport.isVideoAudioAudible("/v/a.mp4"));
    EXPECT_EQ(timelines.count(), 1);
    EXPECT_EQ(muted.count(), 1);
}

TEST(AppModelTransport, MixingWithoutASessionFailsWithTheSessionError) {
    AppModel m([]() -> std::shared_ptr<bridge::CorvinelleBridge> { throw std::runtime_error("no engine"); });
    try {
        testsupport::runToEnd(m.transport().mixPreviewAudio(1.0));
        FAIL() << "mixed without a session";
    } catch (const std::exception& e) {
        // The factory's own message does not come through; the model reports its session error
        // instead.
        EXPECT_STREQ(e.what(), "Failed to create Corvinelle session");
    }
}

}  // namespace
}  // namespace corvinelle::model
