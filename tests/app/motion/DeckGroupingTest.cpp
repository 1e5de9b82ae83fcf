#include "app/motion/DeckGrouping.h"

#include <gtest/gtest.h>

#include "tests/app/motion/TimelineFixtures.h"

namespace corvinelle::motion::deck {
namespace {

TEST(DeckGrouping, ACardNeedsTheDeckKindAndAStackOfThree) {
    EXPECT_EQ(transitionKind, "deck_of_cards");
    const struct { const char* kind; std::int64_t count; bool card; } cases[] = {
        {"deck_of_cards", 3, true},  {"deck_of_cards", 5, true},   {"deck_of_cards", 2, false},
        {"deck_of_cards", 0, false}, {"deck_of_cards", -4, false}, {"deck_flip", 4, false},
        {"Deck_of_cards", 4, false}, {"", 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " x" << c.count);
        bridge::ClipDTO clip = testing::clip("c", "/c", 4.0, 1.0, c.kind);
        clip.deckStackCount = c.count;
        EXPECT_EQ(isDeckClip(clip), c.card);
    }
}

}  // namespace
}  // namespace corvinelle::motion::deck
