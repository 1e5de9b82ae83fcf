/*
 * Checks how an export plan joins a timeline with a music mix, and the metadata JSON written from
 * it. The helpers make timelines of identical photos and playlists of constant tone, so the length
 * of the picture and of the sound can be set apart. The tests cover no sound, a mix shorter than
 * the plan, one longer than it, and a plan of no length. Where samples matter, the mix is computed
 * again on its own and compared with the plan's samples at chosen positions.
 */
#include "engine/core/Exporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/TimelineBuilder.h"

using namespace tessaline;
namespace AP = tessaline::AudioProcessor;

namespace {

// These values reappear word for word in the JSON expected by the first test.
ExportSettings settings() {
    ExportSettings s;
    s.output_path = "/movies/show.mp4";
    s.fps = 30.0;
    s.width = 1920;
    s.height = 1080;
    return s;
}

Timeline photos(int count) {
    std::vector<Asset> assets;
    for (int i = 0; i < count; ++i) {
        Asset a;
        a.id = Uuid::random();
        a.path = "/photos/" + std::to_string(i) + ".jpg";
        a.width = 4000;
        a.height = 3000;
        assets.push_back(a);
    }
    return TimelineBuilder::build(assets, 0.6);
}

struct Music {
    AudioPlaylist playlist;
    // Ten seconds at 48000 samples per second, 480000 in all. The level is constant and not zero,
    // so silence in a plan can come only from mixing, padding or fading.
    std::vector<float> ten = std::vector<float>(10 * 48000, 0.1f);
    std::vector<GatheredTrack> gathered;

    explicit Music(int tracks) {
        for (int i = 0; i < tracks; ++i) {
            playlist.tracks.push_back({"/music/" + std::to_string(i) + ".mp3", 10, 0, 0});
            gathered.push_back({playlist.tracks.back(), ten, 48000});
        }
    }
};

}  // namespace

TEST(Exporter, WithoutSoundTheMetadataSaysSo) {
    const Timeline empty;
    const ExportPlan plan = Exporter::build_plan(empty, settings(), AudioPlaylist{}, {});
    EXPECT_TRUE(plan.pcm.empty());
    EXPECT_FALSE(plan.has_audio);
    // The whole text is compared, so key order and number format (30.0, not 30) are fixed too. An
    // empty timeline still lists one frame time, 0.0, and the sample rate is given even without
    // sound.
    EXPECT_EQ(std::string(Exporter::plan_metadata_json(plan).view()),
              R"({"render":{"width":1920,"height":1080,"fps":30.0,"duration_secs":0.0,)"
              R"("layers":[],"frame_times":[0.0]},"output_path":"/movies/show.mp4",)"
              R"("pcm_sample_rate":48000,"pcm_sample_count":0,"has_audio":false})");

    // A playlist whose tracks have no decoded sound is silent too.
    const Music music(2);
    const ExportPlan undecoded = Exporter::build_plan(photos(3), settings(), music.playlist, {});
    EXPECT_TRUE(undecoded.pcm.empty());
    EXPECT_FALSE(undecoded.has_audio);
    EXPECT_EQ(undecoded.pcm_sample_rate, 48000u);
}

TEST(Exporter, ShortMixIsPaddedToThePlanAndClosed) {
    const Timeline timeline = photos(3);
    const Music music(2);  // a 17 s mix
    const ExportPlan plan =
        Exporter::build_plan_with_dynamics(timeline, settings(), music.playlist, music.gathered, 0.6);
    EXPECT_NEAR(plan.render.duration_secs, 17.5724, 1e-9);
    // 17.5724 s * 48000 = 843475.2, rounded up to 843476 so that the sound is not shorter than the
    // picture.
    ASSERT_EQ(plan.pcm.size(), 843476u);
    EXPECT_TRUE(plan.has_audio);
    EXPECT_EQ(plan.output_path, "/movies/show.mp4");

    const auto mix = AP::mix_playlist(music.playlist, music.gathered, 48000);
    // The fade is placed from the end of the plan, not of the mix: it starts at sample 723476,
    // while the mix runs on to 17 * 48000 = 816000. Sample 800000 therefore lies inside both and
    // must be quieter but not silent; from 816000 on there is only padding.
    const std::size_t fade_start = 843476 - 120000;  // the closing fade: 2.5 s
    for (std::size_t j : {std::size_t{0}, std::size_t{500000}, fade_start - 1, fade_start})
        EXPECT_EQ(plan.pcm[j], mix[j]) << j;  // untouched up to the fade's first sample
    EXPECT_LT(plan.pcm[800000], mix[800000]);
    EXPECT_GT(plan.pcm[800000], 0.0f);
    for (std::size_t j = 816000; j < plan.pcm.size(); ++j) ASSERT_EQ(plan.pcm[j], 0.0f) << j;

    const std::string json(Exporter::plan_metadata_json(plan).view());
    EXPECT_NE(json.find(R"(,"pcm_sample_count":843476,"has_audio":true})"), std::string::npos);
}

TEST(Exporter, LongMixIsCutAtThePlanEndAndFadedToZero) {
    const Timeline timeline = photos(1);
    const Music music(2);
    const ExportPlan plan = Exporter::build_plan(timeline, settings(), music.playlist, music.gathered);
    const std::size_t n = AP::ceil_samples(plan.render.duration_secs, 48000);
    // Makes sure that the plan really ends before the 17 s mix, or nothing would be cut. The
    // indices below also need n above 120000, as the subtraction is unsigned.
    ASSERT_LT(n, 816000u);
    ASSERT_EQ(plan.pcm.size(), n);
    const auto mix = AP::mix_playlist(music.playlist, music.gathered, 48000);
    const std::size_t m = 120000;
    EXPECT_EQ(plan.pcm[n - m - 1], mix[n - m - 1]);
    // Halfway through the fade the gain is about one half; the tolerance absorbs the small offset
    // that comes from the last sample being exactly zero.
    EXPECT_NEAR(plan.pcm[n - m / 2], mix[n - m / 2] * 0.5f, 1e-4);
    EXPECT_EQ(plan.pcm.back(), 0.0f);
}

TEST(Exporter, PlanOfNoLengthHasNoSamplesButStillHadAudio) {
    const Music music(1);
    const ExportPlan plan = Exporter::build_plan(Timeline{}, settings(), music.playlist, music.gathered);
    EXPECT_EQ(plan.render.duration_secs, 0.0);
    EXPECT_TRUE(plan.pcm.empty());
    // The flag follows the decoded tracks, not the sample count, so it stays true with no samples.
    EXPECT_TRUE(plan.has_audio);
    const std::string json(Exporter::plan_metadata_json(plan).view());
    EXPECT_NE(json.find(R"("pcm_sample_count":0,"has_audio":true})"), std::string::npos);
}

TEST(Exporter, DynamicsDoNotChangeThePlan) {
    // One timeline serves all the builds, because photos() draws new random ids on each call.
    const Timeline timeline = photos(2);
    const Music music(1);
    const auto plain = Exporter::build_plan(timeline, settings(), music.playlist, music.gathered);
    for (double d : {0.0, 0.6, 1.0}) {
        EXPECT_EQ(Exporter::build_plan_with_dynamics(timeline, settings(), music.playlist,
                                                     music.gathered, d),
                  plain);
    }
}
