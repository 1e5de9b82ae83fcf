#include "app/views/VideoPlayBadge.h"

#include <gtest/gtest.h>

#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

QImage badgeImage(std::optional<double> diameter) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    if (diameter) paintVideoPlayBadge(p, QPointF(20, 20), *diameter);
    else paintVideoPlayBadge(p, QPointF(20, 20));
    return image;
}

double alphaAt(const QImage& image, int x, int y) { return image.pixelColor(x, y).alphaF(); }

// Columns of the centre row dense enough to be the disc rather than its shadow.
int discWidth(const QImage& image) {
    int width = 0;
    for (int x = 0; x < image.width(); ++x) width += alphaAt(image, x, 20) > 0.4 ? 1 : 0;
    return width;
}

TEST(VideoPlayBadge, WhiteTriangleOnATranslucentDiscWithASoftShadow) {
    const QImage badge = badgeImage(std::nullopt);
    testsupport::saveGrab(badge.scaled(160, 160), QStringLiteral("views"), QStringLiteral("play-badge"));

    const QColor centre = badge.pixelColor(20, 20);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_GT(centre.lightness(), 245);

    // The disc left of the triangle: black, at its own opacity with the shadow beneath it.
    const QColor disc = badge.pixelColor(14, 20);
    EXPECT_LT(disc.lightness(), 10);
    EXPECT_GE(disc.alphaF(), 0.55 - 0.01);
    EXPECT_LE(disc.alphaF(), 0.7);

    // One pixel beyond the rim only the shadow shows, fainter than the disc; most of it below.
    for (const QPoint outside : {QPoint(20, 30), QPoint(30, 20), QPoint(9, 20), QPoint(20, 9)}) {
        SCOPED_TRACE(::testing::Message() << outside.x() << ", " << outside.y());
        EXPECT_GT(alphaAt(badge, outside.x(), outside.y()), 0.0);
        EXPECT_LT(alphaAt(badge, outside.x(), outside.y()), 0.4);
    }
    auto rowAlpha = [&](int y) {
        double sum = 0;
        for (int x = 0; x < 40; ++x) sum += alphaAt(badge, x, y);
        return sum;
    };
    EXPECT_GT(rowAlpha(29) + rowAlpha(30), rowAlpha(9) + rowAlpha(10));
    EXPECT_EQ(alphaAt(badge, 0, 0), 0.0);

    EXPECT_EQ(badge, badgeImage(18.0));
    EXPECT_EQ(discWidth(badge), 18);
    EXPECT_EQ(discWidth(badgeImage(22.0)), 22);
    EXPECT_EQ(discWidth(badgeImage(14.0)), 14);
}

TEST(VideoPlayBadge, ShadowKeepsItsSizeInPointsAtAnyDiameterAndRatio) {
    // The margin holds the same blur at every diameter; at twice the pixels it doubles.
    const QImage small = VideoPlayBadge::picture(14, 1.0);
    const QImage large = VideoPlayBadge::picture(40, 1.0);
    EXPECT_EQ(small.width() - 14, large.width() - 40);
    const QImage sharp = VideoPlayBadge::picture(14, 2.0);
    EXPECT_EQ(sharp.width(), 28 + 2 * VideoPlayBadge::margin(2.0));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);

    // On a 2x device the badge covers the same points.
    QImage retina(80, 80, QImage::Format_ARGB32_Premultiplied);
    retina.setDevicePixelRatio(2.0);
    retina.fill(Qt::transparent);
    {
        QPainter p(&retina);
        paintVideoPlayBadge(p, QPointF(20, 20));
    }
    int opaque = 0;
    for (int x = 0; x < 80; ++x) opaque += retina.pixelColor(x, 40).alphaF() > 0.4 ? 1 : 0;
    EXPECT_EQ(opaque, 36);
}

}  // namespace
}  // namespace corvinelle::views
