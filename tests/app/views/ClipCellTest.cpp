/*
 * Checks the captions of clip cells, the layout of deck members, and the widths from which the
 * duration chip and the mute circle appear. Captions and rectangles are compared as values. The
 * rest is painted onto a small white image and judged by lightness, comparing a cell at the limit
 * with one just below it, so the tests need no exact colours or letter shapes.
 */
#include <gtest/gtest.h>

#include "app/views/timeline/ClipCellPainter.h"
#include "app/views/timeline/DeckStripPainter.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

bridge::ClipDTO clip(std::string transition, std::int64_t deckCount = 0) {
    bridge::ClipDTO c;
    c.transition = std::move(transition);
    c.deckStackCount = deckCount;
    return c;
}

TEST(ClipCellPainter, CaptionsNameTheTransition) {
    // Underscores separate words, empty pieces vanish and two words at most remain: "_a__b_c"
    // becomes "a b". A deck is named by its number of cards instead, shortened to "×4" just below
    // 34 pixels. In the last two rows the stored count and the number of paths disagree: 0 with
    // two paths reads 3, and 8 with five paths reads 5.
    const struct { const char* kind; std::int64_t count; std::size_t paths; double width; const char* caption; } cases[] = {
        {"ken_burns_subject", 0, 0, 100, "ken burns"},
        {"crossfade_depth", 0, 0, 100, "crossfade depth"},
        {"deck_flip", 0, 0, 100, "deck flip"},
        {"slide_rotate_bounce", 0, 0, 100, "slide rotate"},
        {"zoom_burst", 0, 0, 100, "zoom burst"},
        {"_a__b_c", 0, 0, 100, "a b"},
        {"fade", 0, 0, 100, "fade"},
        {"", 0, 0, 100, ""},
        {"deck_of_cards", 4, 4, 34, "deck of 4"},
        {"deck_of_cards", 4, 4, 33.9, "×4"},
        {"deck_of_cards", 0, 2, 100, "deck of 3"},
        {"deck_of_cards", 8, 5, 100, "deck of 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::vector<std::string> paths(c.paths, "/p.jpg");
        EXPECT_EQ(ClipCellPainter::shortTransition(clip(c.kind, c.count), paths, c.width), QString::fromUtf8(c.caption));
    }
}

TEST(DeckStripPainter, MembersShareTheWidthAfterTheSeparators) {
    // One pixel goes to each separator: (120 - 3) / 4 = 29.25 and (33 - 1) / 2 = 16. Five members
    // in 4 pixels would get 0 and are held at 1; without members the whole width comes back.
    const struct { std::size_t n; double width, member; } cases[] = {{4, 120, 29.25}, {2, 33, 16}, {5, 4, 1}, {0, 50, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_DOUBLE_EQ(DeckStripPainter::deckMemberWidth(c.n, c.width), c.member);
    }
    const auto rects = DeckStripPainter::memberRects(QRectF(10, 0, 33, 72), 2);
    ASSERT_EQ(rects.size(), 2u);
    // The second member starts after the first and its separator: 10 + 16 + 1 = 27.
    EXPECT_EQ(rects[1], QRectF(27, 0, 16, 72));
    EXPECT_EQ(DeckStripPainter::badgeDiameter(40), 14);
    EXPECT_EQ(DeckStripPainter::badgeDiameter(39.9), 11);
}


// Every path a mid-grey video that is not muted.
ClipCellPainter::Pictures greyVideos() {
    // Static because the callback hands out a reference, which has to outlive this function.
    static const QImage grey = [] {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(QColor(160, 160, 160));
        return image;
    }();
    return {.image = [](const std::string&) -> const QImage& { return grey; },
            .isVideo = [](const std::string&) { return true; },
            .isMuted = [](const std::string&) { return false; }};
}

// A picture of `width` × 72 drawn by `paint` at the origin, on white.
template <typename Paint>
QImage painted(double width, Paint paint) {
    // The image stays 80 wide whatever the cell's width, so a fixed spot can be read in each of
    // them; a cell beyond 80 would be cut off.
    QImage image(80, 72, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    paint(p, QRectF(0, 0, width, 72));
    return image;
}

TEST(ClipCellPainter, TheDurationChipShowsFrom34Pixels) {
    bridge::ClipDTO photo = clip("fade");
    photo.duration_secs = 3;
    ClipCellPainter::CellLook look;
    look.clip = &photo;
    const auto chipCorner = [&](double width) {
        const QImage image = painted(width, [&](QPainter& p, const QRectF& cell) {
            ClipCellPainter::paint(p, cell, look, greyVideos());
        });
        return testsupport::pixelAt(image, {28.5, 66.5}).lightness();  // inside a chip ending at 31
    };
    // Both cells have the same grey under the spot, so a drop of more than 25 in lightness comes
    // from the chip and not from the picture.
    EXPECT_LT(chipCorner(34), chipCorner(33.9) - 25);
}

TEST(DeckStripPainter, AVideoMemberHasItsMuteCircleFrom28Pixels) {
    // Two members of 28 (57 wide) and of 27.9 (56.8 wide); the spot lies on the first's circle.
    const auto circleSpot = [](double width) {
        const QImage image = painted(width, [](QPainter& p, const QRectF& cell) {
            const std::vector<std::string> paths{"/v.mp4", "/v.mp4"};
            DeckStripPainter::paint(p, cell, paths, greyVideos());
        });
        return testsupport::pixelAt(image, {11.5, 11}).lightness();
    };
    // The circle's centre is (17, 11) and its radius 8, so the spot at x = 11.5 lies inside it,
    // 5.5 left of the centre.
    EXPECT_LT(circleSpot(57), circleSpot(56.8) - 40);
    // The circle keeps 3 pixels from the top and right edges: 28 - 3 - 16 = 9.
    EXPECT_EQ(ClipCellPainter::muteCircle(QRectF(0, 0, 28, 72)), QRectF(9, 3, 16, 16));
}

// Captions are laid out once and kept: a narrower cell wraps the same words onto two lines, and a
// wider one painted after it draws its one line again, not the narrow layout.
TEST(ClipCellPainter, KeptCaptionsFollowTheCellWidth) {
    // On a black picture only the caption is light enough to pass the threshold of 150 used below.
    static const QImage black = [] {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::black);
        return image;
    }();
    const ClipCellPainter::Pictures pictures{.image = [](const std::string&) -> const QImage& { return black; },
                                             .isVideo = [](const std::string&) { return false; },
                                             .isMuted = [](const std::string&) { return false; }};
    bridge::ClipDTO photo = clip("slide_left");
    ClipCellPainter::CellLook look;
    look.clip = &photo;
    const auto drawn = [&](double width) {
        return painted(width, [&](QPainter& p, const QRectF& cell) { ClipCellPainter::paint(p, cell, look, pictures); });
    };
    // The rows holding caption ink, left of where a duration chip could be.
    const auto inkRows = [](const QImage& image) {
        // Without any ink the result is negative, -1 - 72 + 1 = -72, so a narrow cell that lost
        // its caption fails the comparison. The columns scanned end at 25, inside even the 30-wide
        // cell, so the white canvas beside it is not taken for ink.
        int first = image.height(), last = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 2; x < 26; ++x) {
                if (image.pixelColor(x, y).lightness() > 150) {
                    first = std::min(first, y);
                    last = std::max(last, y);
                }
            }
        }
        return last - first + 1;
    };
    const QImage wide = drawn(80);
    const QImage narrow = drawn(30);
    // The second line has to add more than 5 rows, which tells wrapping from small shifts of a
    // single line.
    EXPECT_GT(inkRows(narrow), inkRows(wide) + 5);
    // Comparing whole images catches a kept narrow layout reused at the old width; the next line
    // repeats the check the other way round.
    EXPECT_EQ(drawn(80), wide);
    EXPECT_EQ(inkRows(drawn(30)), inkRows(narrow));
}

}  // namespace
}  // namespace corvinelle::views
