/*
 * Holds cells drawn through ClipCellCache against the same cells painted directly by
 * ClipCellPainter, then checks how much the cache keeps. The first test paints every case onto two
 * equal canvases under the same offset and counts the pixels that differ. The second paints many
 * clips through one cache and watches its bytes and its number of entries.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>

#include "app/views/timeline/ClipCellCache.h"

namespace corvinelle::views {
namespace {

// Two contrasting colours with an edge between them, so that a shifted picture shows up as well as
// a wrong one.
QImage picture(QColor a, QColor b) {
    QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.fillRect(image.rect(), a);
    p.fillRect(QRect(16, 12, 32, 24), b);
    return image;
}

struct Canvas {
    QImage image;
    // The size is in device pixels: scale 2 gives 480 x 200, and the device pixel ratio lets the
    // painter go on using 240 x 100 coordinates.
    explicit Canvas(double scale) : image(int(240 * scale), int(100 * scale), QImage::Format_ARGB32_Premultiplied) {
        image.setDevicePixelRatio(scale);
        image.fill(QColor(236, 236, 236));
    }
};

// Pixels whose channels differ by more than a rounding step of the antialiasing.
int differing(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > 8) ++n;
        }
    }
    return n;
}

// A kept cell lands on the pixels a straight paint fills, wherever the cell and the painter's
// offset put it inside a pixel, and a change of look or picture is never answered by a stale
// image.
TEST(ClipCellCache, BlitsMatchTheStraightPaint) {
    bridge::ClipDTO clip;
    clip.id = "c1";
    clip.asset_path = "/p/one.jpg";
    clip.transition = "crossfade_depth";
    clip.duration_secs = 3.5;
    QImage shown = picture(Qt::darkRed, Qt::yellow);
    // The callback returns a reference to `shown`, so assigning to that variable changes the
    // picture for both ways of painting.
    ClipCellPainter::Pictures pictures{.image = [&](const std::string&) -> const QImage& { return shown; },
                                       .isVideo = [](const std::string&) { return false; },
                                       .isMuted = [](const std::string&) { return false; }};
    ClipCellCache cache;
    // Row 3 repeats row 1 exactly. Row 2 puts the left edge at 20.25 - 3.5 = 16.75, between
    // pixels; rows 4 and 5 stay there and change only the selection, then only the picture. The
    // last two rows take a narrow cell at scale 1 and, selected, at scale 2.
    const struct {
        double x, width, offset, scale;
        bool selected;
        bool swapPicture;
    } cases[] = {
        {20, 57.3, 0, 1, false, false},       {20.25, 57.3, -3.5, 1, false, false},
        {20, 57.3, 0, 1, false, false},       {20.25, 57.3, -3.5, 1, true, false},
        {20.25, 57.3, -3.5, 1, true, true},   {41.73, 12.4, 0.4, 1, false, false},
        {41.73, 12.4, 0.4, 2, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.width << " " << c.offset << " " << c.scale);
        // The path and the address of the image stay the same, so neither is enough for the cache
        // to notice the change.
        if (c.swapPicture) shown = picture(Qt::darkBlue, Qt::green);
        const QRectF cell(c.x, 10, c.width, 72);
        const ClipCellPainter::CellLook look{.clip = &clip, .isSelected = c.selected};
        Canvas straight(c.scale);
        Canvas kept(c.scale);
        {
            QPainter p(&straight.image);
            p.translate(c.offset, 0);
            ClipCellPainter::paint(p, cell, look, pictures);
        }
        {
            QPainter p(&kept.image);
            p.translate(c.offset, 0);
            cache.paint(p, cell, look, pictures);
        }
        // A cell put off by a pixel, or drawn with another look, differs along its whole edge.
        EXPECT_LE(differing(straight.image, kept.image), 4);
    }
    // Seven paints less one hit leave six entries, so the image made before the picture was
    // swapped still counts as one.
    EXPECT_EQ(cache.size(), 6u);  // the third case was a hit
}

TEST(ClipCellCache, StaysWithinItsBudgetAndLeavesHugeCellsUnkept) {
    QImage shown = picture(Qt::gray, Qt::white);
    ClipCellPainter::Pictures pictures{.image = [&](const std::string&) -> const QImage& { return shown; },
                                       .isVideo = [](const std::string&) { return false; },
                                       .isMuted = [](const std::string&) { return false; }};
    ClipCellCache cache;
    QImage target(400, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    // Sized once, so the pointers to its elements handed to the cache stay valid. At four bytes a
    // pixel a 200 x 72 image takes 57,600 bytes, about 69 MB for all 1200.
    std::vector<bridge::ClipDTO> clips(1200);
    for (std::size_t i = 0; i < clips.size(); ++i) {
        clips[i].id = "clip-" + std::to_string(i);
        cache.paint(p, QRectF(0, 0, 200, 72), {.clip = &clips[i]}, pictures);
        // Checked after every paint, so the budget may not be exceeded even for a moment between
        // two cells.
        ASSERT_LE(cache.bytes(), ClipCellCache::byteBudget);
    }
    EXPECT_LT(cache.size(), clips.size());
    // The lower bound rules out a cache that meets its budget by keeping next to nothing.
    EXPECT_GT(cache.size(), 100u);

    const std::size_t before = cache.size();
    // The cell is 20000 wide on a target of 400. An unchanged count means it was not added and did
    // not push the kept cells out.
    cache.paint(p, QRectF(-10000, 0, 20000, 72), {.clip = &clips[0]}, pictures);
    EXPECT_EQ(cache.size(), before);
}

}  // namespace
}  // namespace corvinelle::views
