/*
 * Converts the deck setting from and to its JSON form, with both counts limited in either
 * direction.
 */
#include "app/motion/DeckOfCardsSettings.h"

namespace corvinelle::motion::deck {

DeckOfCardsSettings readDeckOfCardsSettings(const bridge::JsonView& value) {
    const bridge::JsonView object = value.asObject();
    // Read in this order so that the first bad key is the one reported.
    const bool enabled = object.optionalBool("enabled").value_or(true);
    const std::int64_t every = object.optionalWholeNumber("everyNSlides").value_or(4);
    const std::int64_t stack = object.optionalWholeNumber("stackCount").value_or(4);
    // The constructor limits the counts, so a spacing of 1 becomes 2 and a stack of 9 becomes 5.
    return DeckOfCardsSettings(enabled, every, stack);
}

nlohmann::json writeDeckOfCardsSettings(const DeckOfCardsSettings& settings) {
    // Pairs led by a string make nlohmann build an object, not an array.
    return nlohmann::json{
        {"enabled", settings.enabled},
        {"everyNSlides", DeckOfCardsSettings::clampEveryN(settings.everyNSlides)},
        {"stackCount", DeckOfCardsSettings::clampStack(settings.stackCount)},
    };
}

}  // namespace corvinelle::motion::deck
