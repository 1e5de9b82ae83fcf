/*
 * Checks, table by table, the arithmetic that fits a picture into a container, places its focus
 * point and turns a click into a position on the picture. aspectFitRect gives a rectangle in
 * container coordinates; focusPoint maps fractions of such a rectangle to a point, and tapPoint
 * goes the other way. The tables mix ordinary sizes with missing, tiny and not-a-number input,
 * where a fallback value is expected instead of an error.
 */
#include "app/views/CloseUpGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>


namespace corvinelle::views::CloseUpGeometry {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The first row traced: 400 x 300 into 200 x 200 scales by the smaller of 200/400 and 200/300, so
// by 0.5. That gives 200 x 150, and the 50 left over in height is split into 25 above and 25
// below.
TEST(CloseUpGeometry, AspectFitCentresOnTheShortAxisAndFallsBackToTheContainer) {
    struct Case {
        QSizeF image, container;
        QRectF expected;
    };
    const Case cases[] = {
        {{400, 300}, {200, 200}, {0, 25, 200, 150}},    // wider: bands above and below
        {{300, 400}, {200, 200}, {25, 0, 150, 200}},    // taller: bands left and right
        {{100, 100}, {300, 200}, {50, 0, 200, 200}},    // scaled up
        {{1, 300}, {200, 200}, {0, 0, 200, 200}},       // a side of 1: the whole container
        {{400, 300}, {200, 0.5}, {0, 0, 200, 0.5}},     // a flat container
        {{nan, 300}, {200, 200}, {0, 0, 200, 200}},     // not a number
        {{400, 300}, {nan, 200}, {0, 0, nan, 200}},
    };
    for (const Case& c : cases) {
        const QRectF r = aspectFitRect(c.image, c.container);
        SCOPED_TRACE(::testing::Message() << c.image.width() << "x" << c.image.height() << " in " << c.container.width()
                                          << "x" << c.container.height());
        EXPECT_DOUBLE_EQ(r.x(), c.expected.x());
        EXPECT_DOUBLE_EQ(r.y(), c.expected.y());
        // NaN equals nothing, itself included, so an equality check would fail even on the right
        // answer. The last row expects the container's NaN width to come back unchanged.
        if (std::isnan(c.expected.width())) EXPECT_TRUE(std::isnan(r.width()));
        else EXPECT_DOUBLE_EQ(r.width(), c.expected.width());
        EXPECT_DOUBLE_EQ(r.height(), c.expected.height());
    }
}

// For {0.25} the x is 10 + 0.25 * 200 = 60, and the missing y counts as 0.5, giving 20 + 50 = 70.
// A third value is ignored, and NaN is treated as missing.
TEST(CloseUpGeometry, FocusPointFillsMissingValuesWithTheCentreAndClamps) {
    const QRectF picture(10, 20, 200, 100);
    struct Case {
        std::optional<std::vector<double>> focus;
        QPointF expected;
    };
    const Case cases[] = {
        {std::nullopt, {110, 70}},
        {std::vector<double>{}, {110, 70}},
        {std::vector<double>{0.25}, {60, 70}},
        {std::vector<double>{-1, 2}, {10, 120}},  // left edge, bottom
        {std::vector<double>{0.75, 0.25, 9}, {160, 45}},
        {std::vector<double>{nan, 0.0}, {110, 20}},
    };
    for (const Case& c : cases) EXPECT_EQ(focusPoint(c.focus, picture), c.expected);
}

TEST(CloseUpGeometry, TapPointCountsHalfAPointOutsideAndNothingFarther) {
    const QRectF picture(0, 25, 200, 150);
    struct Case {
        QPointF p;
        std::optional<QPointF> expected;
    };
    const Case cases[] = {
        {{0, 25}, QPointF(0, 0)},
        {{100, 100}, QPointF(0.5, 0.5)},
        {{200, 175}, QPointF(1, 1)},
        {{-0.4, 100}, QPointF(0, 0.5)},    // clamped
        {{100, 175.4}, QPointF(0.5, 1)},
        {{-0.6, 100}, std::nullopt},
        {{100, 24.4}, std::nullopt},
        {{100, 10}, std::nullopt},          // the black band
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p.x() << ", " << c.p.y());
        const auto got = tapPoint(c.p, picture);
        // Stops here on a mismatch, because the block below dereferences the expected value
        // whenever a result came back.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(got->x(), c.expected->x(), 1e-12);
            EXPECT_NEAR(got->y(), c.expected->y(), 1e-12);
        }
    }
    // A picture with a side of 1 or less takes no clicks, even at a point inside it.
    EXPECT_EQ(tapPoint({0.5, 0.5}, QRectF(0, 0, 1, 100)), std::nullopt);
    EXPECT_EQ(tapPoint({0.5, 0.5}, QRectF(0, 0, 100, 0.5)), std::nullopt);
}

}  // namespace
}  // namespace corvinelle::views::CloseUpGeometry
