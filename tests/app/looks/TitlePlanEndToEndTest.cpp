// The title slide and the plan realignment on the engine's own output: photos written here go
// through the real engine and bridge, and the plan that comes back is injected and realigned as
// the model does when it adopts a timeline.
#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/bridge/CorvinelleBridge.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/TimelineMath.h"

namespace corvinelle::looks {
namespace {

namespace fs = std::filesystem;

// Noise, so that no two photos look alike to the engine's duplicate check.
void writeNoisePhoto(const fs::path& path, quint32 seed) {
    QImage image(640, 480, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPG", 90)) << path;
}

TEST(TitlePlanEndToEnd, EnginePlanTakesTheTitleAndFollowsTheInjectedTimeline) {
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "title-plan-end-to-end";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (quint32 i = 0; i < 3; ++i) writeNoisePhoto(dir / ("photo-" + std::to_string(i) + ".jpg"), 17 + i);

    const auto engine = bridge::CorvinelleBridge::create();
    ASSERT_EQ(engine->addFolder(dir.string()), 3);
    engine->buildTimeline();
    const bridge::TimelineDTO timeline = engine->timeline();
    ASSERT_EQ(timeline.clips.size(), 3U);
    const bridge::RenderPlanDTO plan = engine->renderPlan(1920, 1080, 30.0);
    ASSERT_EQ(plan.layers.size(), 3U);

    const bridge::TimelineDTO injected = TitleSlide::injectTitleClip(timeline, true, 0.6);
    const bridge::RenderPlanDTO withTitle = TitleSlide::injectTitleLayer(plan, injected);
    const bridge::RenderPlanDTO out = motion::TimelineMath::realignPlan(withTitle, injected);

    const auto ranges = motion::TimelineMath::ranges(injected);
    ASSERT_EQ(ranges.size(), 4U);
    ASSERT_EQ(out.layers.size(), 4U);
    EXPECT_EQ(out.width, 1920U);
    EXPECT_EQ(out.height, 1080U);
    EXPECT_EQ(out.fps, 30.0);

    const bridge::LayerDTO& title = out.layers[0];
    EXPECT_EQ(title.asset_path, TitleSlide::assetPath);
    EXPECT_EQ(title.start_secs, 0.0);
    EXPECT_NEAR(title.end_secs, 4.46, 1e-9);
    EXPECT_EQ(title.z_index, 0);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out.layers[i].clip_id, ranges[i].id());
        EXPECT_EQ(out.layers[i].asset_path, ranges[i].clip.asset_path);
        EXPECT_EQ(out.layers[i].start_secs, ranges[i].start);
        EXPECT_EQ(out.layers[i].end_secs, ranges[i].end);
        EXPECT_EQ(out.layers[i].z_index, static_cast<std::int64_t>(i));
        EXPECT_TRUE(out.layers[i].ken_burns.has_value());
        EXPECT_TRUE(out.layers[i].transition_in.has_value());
    }
    // The photos keep the engine's look: their Ken Burns moves are the plan's own.
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        const auto& source = plan.layers[i - 1];
        SCOPED_TRACE(source.asset_path);
        const auto it = std::find_if(out.layers.begin(), out.layers.end(),
                                     [&](const bridge::LayerDTO& l) { return l.asset_path == source.asset_path; });
        ASSERT_NE(it, out.layers.end());
        EXPECT_EQ(it->ken_burns->start.x, source.ken_burns->start.x);
        EXPECT_EQ(it->ken_burns->end.w, source.ken_burns->end.w);
        EXPECT_EQ(it->transition_in->kind, source.transition_in->kind);
    }

    EXPECT_EQ(out.duration_secs, ranges.back().end);
    ASSERT_FALSE(out.frame_times.empty());
    for (std::size_t k = 0; k < out.frame_times.size(); ++k) {
        ASSERT_EQ(out.frame_times[k], static_cast<double>(k) / 30.0) << k;
    }
    EXPECT_LE(out.frame_times.back(), out.duration_secs + 1e-6);
    EXPECT_GT(out.frame_times.back() + 1.0 / 30.0, out.duration_secs + 1e-6);  // none missing at the end
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvinelle::looks
