#pragma once

#include <string_view>

#include "app/bridge/TimelineDTO.h"
#include "app/motion/DeckOfCardsSettings.h"

// Which clips of a timeline are cards of a deck-of-cards interlude. The marks live in the clip
// records themselves, so every consumer reads a card's group from the clip.
namespace corvinelle::motion::deck {

// The transition kind of every card of a deck.
inline constexpr std::string_view transitionKind = "deck_of_cards";

// True for exactly the deck kind.
bool isDeckTransition(std::string_view kind);

// Both marks are needed: the deck kind with a count below 3, or a count with another kind, is
// an ordinary clip.
bool isDeckClip(const bridge::ClipDTO& clip);

// The timeline with every old deck mark cleared and, when the settings are enabled, new groups
// marked: after every everyNSlides ordinary clips come stackCount cards (the title clip is never
// a card and is not counted); a tail too short for a whole group stays ordinary. All cards of a
// group get the group's window as duration and start together, 1.08 s before the previous clip
// ends; the clip after a group overlaps its end by 0.35...1.2 s. A cleared card keeps its
// duration, so callers hand in clips with their own display durations. The total duration is
// recomputed from the clips (the incoming total is kept only for a timeline without clips).
// Pure: no state, no errors.
bridge::TimelineDTO decorate(const bridge::TimelineDTO& timeline, const DeckOfCardsSettings& settings);

}  // namespace corvinelle::motion::deck
