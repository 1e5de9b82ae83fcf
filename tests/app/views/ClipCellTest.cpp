#include <gtest/gtest.h>

#include "app/views/timeline/ClipCellPainter.h"
#include "app/views/timeline/DeckStripPainter.h"

namespace corvinelle::views {
namespace {

bridge::ClipDTO clip(std::string transition, std::int64_t deckCount = 0) {
    bridge::ClipDTO c;
    c.transition = std::move(transition);
    c.deckStackCount = deckCount;
    return c;
}

TEST(ClipCellPainter, CaptionsNameTheTransition) {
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
    const struct { std::size_t n; double width, member; } cases[] = {{4, 120, 29.25}, {2, 33, 16}, {5, 4, 1}, {0, 50, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_DOUBLE_EQ(DeckStripPainter::deckMemberWidth(c.n, c.width), c.member);
    }
    const auto rects = DeckStripPainter::memberRects(QRectF(10, 0, 33, 72), 2);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[1], QRectF(27, 0, 16, 72));
    EXPECT_EQ(DeckStripPainter::badgeDiameter(40), 14);
    EXPECT_EQ(DeckStripPainter::badgeDiameter(39.9), 11);
}

}  // namespace
}  // namespace corvinelle::views
