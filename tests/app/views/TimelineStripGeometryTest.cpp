/*
 * Checks the arithmetic behind the timeline strip: track width, shown total, time under a
 * position, ruler ticks and zoom steps. Most cases are tables of inputs with results worked out by
 * hand, and no widget is involved; the ruler is painted once, into an image. The width and the
 * total together set how many points a second takes, which in turn decides the spacing of the
 * ticks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include <QImage>
#include <QPainter>

#include "app/views/timeline/TimeRuler.h"
#include "app/views/timeline/TimelineAxis.h"
#include "app/views/timeline/TimelineLayout.h"
#include "app/views/timeline/ZoomPanMonitor.h"
#include "tests/app/views/LaneFixtures.h"

namespace corvinelle::views {
namespace {

using testing::rangesEndingAt;

TEST(TimelineLayout, TrackWidthFollowsReaderWidthAndZoom) {
    // The track gets the width less 22, times the zoom: 978 × 12 = 11736, and the content adds the
    // 22 again. The floor of 1 applies after the zoom, so a width of 20 gives 1 at zoom 12 as
    // well.
    const struct { double width, zoom, trackW, content; } cases[] = {
        {1000, 1, 978, 1000}, {1000, 12, 11736, 11758}, {20, 1, 1, 23}, {20, 12, 1, 23}, {0, 3, 1, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.width) + " × " + ::testing::PrintToString(c.zoom));
        TimelineLayout layout;
        layout.trackW = TimelineLayout::trackWidth(c.width, c.zoom);
        EXPECT_DOUBLE_EQ(layout.trackW, c.trackW);
        EXPECT_DOUBLE_EQ(layout.contentWidth(), c.content);
    }
}

TEST(TimelineLayout, TotalIsTheClockUnlessTrimming) {
    // Outside a trim the larger of the two values wins, so a clock of 30 does not cut off clips
    // that reach 38. During a trim the clock is ignored.
    EXPECT_DOUBLE_EQ(TimelineLayout::shownTotal(38, 40, false), 40);
    EXPECT_DOUBLE_EQ(TimelineLayout::shownTotal(38, 40, true), 38);
    EXPECT_DOUBLE_EQ(TimelineLayout::shownTotal(38, 30, false), 38);

    bridge::TimelineDTO timeline;
    for (const auto& r : rangesEndingAt({20, 38})) timeline.clips.push_back(r.clip);
    timeline.clips[1].transition_secs = 0;
    const auto layout = TimelineLayout::make(timeline, {}, 1, 40, false, 1000);
    EXPECT_DOUBLE_EQ(layout.total, 40);
    EXPECT_DOUBLE_EQ(TimelineLayout::make(timeline, {}, 1, 40, true, 1000).total, layout.ranges.back().end);
    // Without clips the fallback second keeps the axis finite.
    EXPECT_DOUBLE_EQ(TimelineLayout::make({}, {}, 1, 0, false, 1000).total, 1);
}

TEST(TimelineLayout, TimeAtClampsToTheTrack) {
    EXPECT_DOUBLE_EQ(timeAt(3, 978, 11, 40), 0);
    EXPECT_DOUBLE_EQ(timeAt(2000, 978, 11, 40), 40);
    // The third argument is where the track starts: (500 - 11) / 978 × 40 = 20. The form with
    // three arguments further down has no such offset.
    EXPECT_DOUBLE_EQ(timeAt(11 + 489, 978, 11, 40), 20);
    EXPECT_DOUBLE_EQ(timeAt(489, 978, 40), 20);
}

TEST(TimeRuler, StepKeepsTicksApartUpToTheCap) {
    // Ticks need 56 pt between them: at 112 pt per second half a second is enough, at 100 it gives
    // just 50, so the step becomes 1 s. The step stops at 300 s, however close the ticks then get.
    const struct { double pps, step; } cases[] = {{112, 0.5}, {100, 1}, {56, 1}, {55.9, 2}, {0.1, 300}, {1e-9, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pps);
        EXPECT_DOUBLE_EQ(niceStep(c.pps), c.step);
    }
}

std::vector<QString> labels(const std::vector<RulerTick>& ticks) {
    std::vector<QString> out;
    for (const auto& t : ticks)
        if (t.major) out.push_back(t.label);
    return out;
}

TEST(TimeRuler, TicksAndLabels) {
    // 112 pt per second: a 0.5-s step, a label every 2.5 s.
    const auto halfSteps = rulerTicks(10, 1120, 0, 1120);
    // 10 s in steps of 0.5 s make 20 steps and 21 ticks, both ends counted. Labels drop the half
    // second, so 2.5 s reads 0:02.
    EXPECT_EQ(halfSteps.size(), 21u);
    EXPECT_EQ(labels(halfSteps), (std::vector<QString>{"0:00", "0:02", "0:05", "0:07", "0:10"}));
    // A whole number of steps ends with a tick at the ruler's end.
    EXPECT_DOUBLE_EQ(halfSteps.back().x, 1120);
    EXPECT_TRUE(halfSteps.back().major);

    // A total of zero must not divide by zero or come out empty: one labelled tick at the start
    // remains.
    const auto empty = rulerTicks(0, 978, 0, 978);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], (RulerTick{0, true, "0:00"}));

    // An hour at 1 pt per 3 s: 300-s steps, hours in the labels.
    const auto hour = rulerTicks(3600, 1200, 0, 1200);
    // Every fifth tick is labelled, 5 × 300 s = 25 minutes; the next label would be at 75:00, past
    // the end.
    EXPECT_EQ(labels(hour), (std::vector<QString>{"0:00", "25:00", "50:00"}));
    const auto twoMinuteSteps = rulerTicks(3600, 2400, 0, 2400);
    EXPECT_EQ(twoMinuteSteps.back(), (RulerTick{2400, true, "1:00:00"}));

    // Only the ticks that reach into the stretch, a label's width to its left included.
    const auto stretch = rulerTicks(100, 10000, 5000, 5100);
    ASSERT_FALSE(stretch.empty());
    EXPECT_GE(stretch.front().x, 5000 - 64);
    EXPECT_LE(stretch.back().x, 5100);
}

TEST(TimeRuler, HugeTotalsStayBoundedByTheStretch) {
    // At 300 s a step this total would have over three million ticks on 978 pt, so the number must
    // be limited by the width. The positions still have to rise strictly.
    const auto ticks = rulerTicks(1e9, 978, 0, 978);
    EXPECT_LE(ticks.size(), 1000u);
    EXPECT_EQ(ticks.front().label, "0:00");
    for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i].x, ticks[i - 1].x);

    QImage image(1000, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    const auto start = std::chrono::steady_clock::now();
    paintRuler(p, QRectF(11, 0, 978, 18), 1e9, QRectF(0, 0, 1000, 40), Qt::lightGray, Qt::black);
    // A stall would take minutes; this is not a timing target.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(ZoomPanMonitor, ScrollDeltasToZoomFactors) {
    const auto alt = Qt::KeyboardModifiers(Qt::AltModifier);
    const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
    // The factor is exp(-delta × k), with k 0.045 for wheel lines and 0.0035 for precise deltas,
    // kept within 0.8...1.25. For instance, a precise -100 would give exp(0.35), about 1.42, and
    // is cut to 1.25.
    const struct {
        double dx, dy;
        bool precise;
        Qt::KeyboardModifiers mods;
        std::optional<double> factor;
    } cases[] = {
        {0, 1, false, {}, std::exp(-0.045)},     // one wheel line away: out, about 0.956
        {0, -1, false, ctrl, std::exp(0.045)},  // toward the user: in
        {0, -100, true, {}, 1.25},               // clamped
        {0, 100, true, {}, 0.8},
        {3, 1, true, alt, std::exp(3 * 0.0035)},  // the larger axis, negated
        {2, 2, false, alt, std::exp(-2 * 0.045)},  // a tie goes to dy
        {0.02, 5, true, {}, std::nullopt},         // a plain horizontal part scrolls
        {0.01, 5, true, {}, std::exp(-5 * 0.0035)},
        {0, 0.005, true, ctrl, std::nullopt},  // too small
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.dx) + ", " + ::testing::PrintToString(c.dy));
        const auto factor = ZoomPanMonitor::zoomFactorForScroll(c.dx, c.dy, c.precise, c.mods);
        // Fatal on a mismatch, because the next line reads both optionals.
        ASSERT_EQ(factor.has_value(), c.factor.has_value());
        if (factor) EXPECT_NEAR(*factor, *c.factor, 1e-12);
    }
    EXPECT_NEAR(*ZoomPanMonitor::zoomFactorForScroll(0, 1, false, {}), 0.956, 0.0005);
}

TEST(ZoomPanMonitor, ZoomStepsStayInRangeAndSkipNoChange) {
    // The zoom stays within 1...12. A step that ends where it began gives no value: 12 × 1.1 is
    // cut back to 12, whereas 11.5 × 1.25 is cut to 12 and counts as a change.
    EXPECT_EQ(ZoomPanMonitor::applyZoomFactor(12, 1.1), std::nullopt);
    EXPECT_EQ(ZoomPanMonitor::applyZoomFactor(1, 0.9), std::nullopt);
    EXPECT_EQ(ZoomPanMonitor::applyZoomFactor(11.5, 1.25), 12.0);
    EXPECT_EQ(ZoomPanMonitor::applyZoomFactor(2, 0), std::nullopt);
    EXPECT_EQ(ZoomPanMonitor::applyZoomFactor(2, NAN), std::nullopt);
    // 2 × 1.0002 moves the zoom by 0.0004, too little to count as a change.
    EXPECT_EQ(ZoomPanMonitor::applyZoomFactor(2, 1.0002), std::nullopt);
    EXPECT_DOUBLE_EQ(*ZoomPanMonitor::applyZoomFactor(2, 1.25), 2.5);
}

}  // namespace
}  // namespace corvinelle::views
