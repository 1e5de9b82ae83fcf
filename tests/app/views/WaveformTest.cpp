/*
 * Checks the bars, rails and image cache of an audio track cell. waveformBars takes the peaks and
 * the in and out points as fractions of the track and returns two layers: whole, with the peaks of
 * the full track, and kept, with those inside the trim stretched over the same width.
 * WaveformCache hands back a drawn image until the size or trim asked for changes.
 */
#include "app/views/timeline/Waveform.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/views/timeline/AudioTrackCellPainter.h"

namespace corvinelle::views {
namespace {

constexpr double W = 100;
constexpr double H = 40;
constexpr double mid = H / 2;

TEST(Waveform, NoPeaksDrawNothing) {
    const auto bars = waveformBars({}, 0, 1, W, H);
    EXPECT_TRUE(bars.whole.empty());
    EXPECT_TRUE(bars.kept.empty());
}

// The step is 100 / 4 = 25: whole bars start at 0, 25 and so on, kept bars half a step later, from
// 12.5. Both are 25 * 0.7 = 17.5 wide.
TEST(Waveform, TheWholeTrackKeptShiftsTheBrightBarsByHalfAStep) {
    const std::vector<float> peaks{0.2f, 0.5f, 1.0f, 0.3f};
    const auto bars = waveformBars(peaks, 0, 1, W, H);
    ASSERT_EQ(bars.whole.size(), 4u);
    ASSERT_EQ(bars.kept.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(bars.whole[i].x(), double(i) * W / 4);
        EXPECT_DOUBLE_EQ(bars.kept[i].x(), bars.whole[i].x() + W / 8);
        EXPECT_DOUBLE_EQ(bars.kept[i].width(), W / 4 * 0.7);  // m = n
        EXPECT_DOUBLE_EQ(bars.kept[i].width(), bars.whole[i].width());
    }
    EXPECT_DOUBLE_EQ(bars.keptRadius, 0.35 * W / 4 * 0.7);
}

// Peak i is centred at (i + 0.5) / 1000, so the range 0.5 to 0.501 holds only i = 500. A single
// kept bar has a step of 100, and the shift by half a step puts it at 50.
TEST(Waveform, AnEmptyTrimKeepsAThousandthStretchedOverTheWidth) {
    std::vector<float> peaks(1000, 0.5f);
    const auto bars = waveformBars(peaks, 0.5, 0.5, W, H);
    ASSERT_EQ(bars.kept.size(), 1u);  // only the peak centred at 0.5005
    EXPECT_NEAR(bars.kept[0].x(), W / 2, 1e-6);
    EXPECT_EQ(bars.whole.size(), 1000u);

    // An out point before the in point is raised to in + 0.001.
    const auto reversed = waveformBars(peaks, 0.6, 0.2, W, H);
    const auto raised = waveformBars(peaks, 0.6, 0.601, W, H);
    EXPECT_EQ(reversed.kept, raised.kept);
    EXPECT_FALSE(reversed.kept.empty());
}

// A peak of 0 still draws a bar: 0.06 * 20 * 0.935 = 1.122 high in the whole layer and 0.12 * 20 =
// 2.4 in the kept one.
TEST(Waveform, BarHeightsFollowThePeaksWithAFloorAndBarsStayOnePointWide) {
    const std::vector<float> peaks{0.0f, 1.0f};
    const auto bars = waveformBars(peaks, 0, 1, W, H);
    EXPECT_NEAR(bars.whole[0].height(), 0.06 * mid * 0.935, 1e-6);
    EXPECT_NEAR(bars.whole[0].center().y(), mid, 1e-9);
    EXPECT_NEAR(bars.kept[0].height(), 0.12 * mid, 1e-6);
    EXPECT_DOUBLE_EQ(bars.kept[1].top(), 0);
    EXPECT_DOUBLE_EQ(bars.kept[1].height(), H);

    const std::vector<float> dense(10000, 0.5f);
    // 10000 peaks over 100 pt leave a step of 0.01, so the least width of 1 decides.
    const auto thin = waveformBars(dense, 0.25, 0.75, W, H);
    for (const auto* layer : {&thin.whole, &thin.kept}) {
        ASSERT_FALSE(layer->empty());
        for (const auto& bar : *layer) ASSERT_GE(bar.width(), 1.0);
    }
}

TEST(Waveform, RailGripsAndWidths) {
    EXPECT_NEAR(railGeometry(48, 8, true).capsuleHeight, 27.84, 1e-9);
    EXPECT_DOUBLE_EQ(railGeometry(20, 4, true).capsuleHeight, 14);
    EXPECT_GT(railGeometry(48, 8, true).railOpacity, railGeometry(48, 8, false).railOpacity);

    const struct {
        double width, rail;
    } cases[] = {{10, 4}, {20, 4}, {21, 7}, {100, 8}, {125, 10}, {400, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(AudioTrackCellPainter::edgeRailWidth(c.width), c.rail);
    }
}

TEST(Waveform, CacheKeepsAtMostSixtyFourAndRedrawsOnANewTrim) {
    WaveformCache cache;
    const std::vector<float> peaks(320, 0.5f);
    const QUuid id = QUuid::createUuid();
    const QImage& first = cache.image(id, {90, 28}, 1, 0, 1, peaks, Qt::blue);
    // The key is copied at once, as first refers to an image held by the cache and later calls may
    // drop it. An equal key afterwards means the same image data and no redraw.
    const qint64 key = first.cacheKey();
    EXPECT_EQ(cache.image(id, {90, 28}, 1, 0, 1, peaks, Qt::blue).cacheKey(), key);
    EXPECT_NE(cache.image(id, {90, 28}, 1, 0.1, 1, peaks, Qt::blue).cacheKey(), key);
    EXPECT_EQ(cache.size(), 2u);
    // A hundred widths make more entries than the cache may hold, so older ones have to go.
    for (int w = 1; w <= 100; ++w) cache.image(id, {double(w), 28}, 1, 0, 1, peaks, Qt::blue);
    EXPECT_EQ(cache.size(), WaveformCache::capacity);
}

}  // namespace
}  // namespace corvinelle::views
