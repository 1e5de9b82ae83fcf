#pragma once

#include <string_view>

#include "app/bridge/TimelineDTO.h"

// Which clips of a timeline are cards of a deck-of-cards interlude. The marks live in the clip
// records themselves, so every consumer reads a card's group from the clip.
namespace corvinelle::motion::deck {

// The transition kind of every card of a deck.
inline constexpr std::string_view transitionKind = "deck_of_cards";

// Both marks are needed: the deck kind with a count below 3, or a count with another kind, is
// an ordinary clip.
bool isDeckClip(const bridge::ClipDTO& clip);

}  // namespace corvinelle::motion::deck
