#pragma once

// The project's deck-of-cards setting: whether interludes of card stacks are inserted into the
// timeline, how many ordinary slides pass between two of them and how many cards one holds.
//
// The fields are plain stored values: assigning one does not limit it. Every consumer limits the
// counts again before use (grouping, timing, the writer), so an out-of-range value behaves as its
// limited value everywhere except in equality, which compares what is stored.
//
// Threads: values and pure functions; any thread may call.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>

#include "app/bridge/JsonRead.h"

namespace corvinelle::motion::deck {

struct DeckOfCardsSettings {
    static constexpr std::int64_t minEveryN = 2;
    static constexpr std::int64_t maxEveryN = 12;
    static constexpr std::int64_t minStack = 3;
    static constexpr std::int64_t maxStack = 5;

    bool enabled = true;
    std::int64_t everyNSlides = 4;  // ordinary slides before each interlude
    std::int64_t stackCount = 4;    // cards (consecutive clips) in one interlude

    // Limits both counts; a later assignment to a field does not.
    constexpr explicit DeckOfCardsSettings(bool enabled = true, std::int64_t everyNSlides = 4,
                                           std::int64_t stackCount = 4)
        : enabled(enabled), everyNSlides(clampEveryN(everyNSlides)), stackCount(clampStack(stackCount)) {}

    // Plain comparisons, so the whole int64 range is safe (no arithmetic that could overflow).
    static constexpr std::int64_t clampEveryN(std::int64_t n) {
        return n < minEveryN ? minEveryN : (n > maxEveryN ? maxEveryN : n);
    }
    static constexpr std::int64_t clampStack(std::int64_t n) {
        return n < minStack ? minStack : (n > maxStack ? maxStack : n);
    }

    // What the deck pickers offer, in order: a subset of what the limits allow, so a spacing of
    // 7 read from a document stays in force and the picker shows no matching entry.
    static constexpr std::array<std::int64_t, 3> stackChoices{3, 4, 5};
    static constexpr std::array<std::int64_t, 5> everyNChoices{3, 4, 5, 6, 8};

    // Enabled, every 4 slides, stacks of 4: a new project and a document without the setting.
    static const DeckOfCardsSettings defaults;

    constexpr bool operator==(const DeckOfCardsSettings&) const = default;
};
inline constexpr DeckOfCardsSettings DeckOfCardsSettings::defaults{};

// Coded form in the project document: {"enabled": bool, "everyNSlides": int, "stackCount": int}.
// Each key is optional and null counts as missing (true, 4, 4); counts are limited after reading;
// other keys are ignored. Fails with JsonError, naming the key, for a value that is not an object,
// a non-boolean "enabled", or a count that is not a whole number within the 64-bit range
// (4.0 passes; 4.5, "4" and 1e30 fail). Nothing partial is returned.
DeckOfCardsSettings readDeckOfCardsSettings(const bridge::JsonView& value);

// All three keys, the counts limited: a stored 20 is written as 12, a stored 1 as 3.
nlohmann::json writeDeckOfCardsSettings(const DeckOfCardsSettings& settings);

}  // namespace corvinelle::motion::deck
