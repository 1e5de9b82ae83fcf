/*
 * Checks how the deck settings are limited, read from JSON and written back. The constructor, the
 * reader and the writer limit the two counts, while a direct field store and equality work on
 * whatever the field holds. A missing or null key falls back to its default, but a bad value
 * raises a JsonError that carries the path of the key.
 */
#include "app/motion/DeckOfCardsSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace corvinelle::motion::deck {
namespace {

using bridge::JsonError;
using bridge::JsonView;
using nlohmann::json;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(DeckOfCardsSettings, CountsAreLimitedWithoutOverflow) {
    // One input feeds both limits, so each row shows the two ranges side by side: 3 to 5 for the
    // stack, 2 to 12 for the interval. 7 becomes 5 as a stack but stays 7 as an interval.
    const struct { std::int64_t in, stack, every; } cases[] = {
        {0, 3, 2}, {-7, 3, 2}, {kMin, 3, 2}, {kMax, 5, 12}, {4, 4, 4}, {7, 5, 7}, {13, 5, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DeckOfCardsSettings::clampStack(c.in), c.stack);
        EXPECT_EQ(DeckOfCardsSettings::clampEveryN(c.in), c.every);
    }
}

TEST(DeckOfCardsSettings, TheInitialiserLimitsButAssignmentAndEqualityUseRawFields) {
    const DeckOfCardsSettings low(true, 1, 2);
    EXPECT_EQ(low.everyNSlides, 2);
    EXPECT_EQ(low.stackCount, 3);
    const DeckOfCardsSettings high(false, 99, 9);
    EXPECT_FALSE(high.enabled);
    EXPECT_EQ(high.everyNSlides, 12);
    EXPECT_EQ(high.stackCount, 5);

    EXPECT_EQ(DeckOfCardsSettings::defaults, DeckOfCardsSettings(true, 4, 4));
    EXPECT_EQ(DeckOfCardsSettings{}, DeckOfCardsSettings::defaults);
    DeckOfCardsSettings raw;
    raw.stackCount = 9;  // a plain store: not limited
    EXPECT_EQ(raw.stackCount, 9);
    // Equality sees the raw 9, not the 5 it would be limited to, so the two differ.
    EXPECT_NE(raw, DeckOfCardsSettings(true, 4, 5));

    EXPECT_EQ(DeckOfCardsSettings::stackChoices, (std::array<std::int64_t, 3>{3, 4, 5}));
    // The choices are fewer than the accepted values: 7 and 12 pass the limits without being
    // listed here.
    EXPECT_EQ(DeckOfCardsSettings::everyNChoices, (std::array<std::int64_t, 5>{3, 4, 5, 6, 8}));
}

TEST(DeckOfCardsSettings, ReadingFillsDefaultsAndLimitsCounts) {
    // Null counts as a missing key, 3.0 as the whole number 3, and an unknown key is ignored.
    // Counts out of range are limited rather than refused, so 0 becomes 2 and 100 becomes 5.
    const struct { const char* text; DeckOfCardsSettings expected; } cases[] = {
        {R"({})", DeckOfCardsSettings::defaults},
        {R"({"enabled": false})", DeckOfCardsSettings(false, 4, 4)},
        {R"({"everyNSlides": 0, "stackCount": 100})", DeckOfCardsSettings(true, 2, 5)},
        {R"({"stackCount": 7})", DeckOfCardsSettings(true, 4, 5)},
        {R"({"enabled": null, "everyNSlides": null, "stackCount": null})", DeckOfCardsSettings::defaults},
        {R"({"everyNSlides": 9, "stackCount": 3.0, "other": "x"})", DeckOfCardsSettings(true, 9, 3)},
        {R"({"everyNSlides": -9223372036854775808})", DeckOfCardsSettings(true, 2, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        EXPECT_EQ(readDeckOfCardsSettings(JsonView(value, "deckOfCardsSettings")), c.expected);
    }
}

TEST(DeckOfCardsSettings, ReadingFailsOnTheFirstBadKey) {
    // A wrong JSON type is a mismatch, while a number that is no int64, such as 4.5 or 1e30, is
    // corrupted data. With two bad counts the interval is reported although the stack comes first
    // in the text.
    const struct { const char* text; JsonError::Kind kind; const char* path; } cases[] = {
        {R"({"enabled": "no"})", JsonError::Kind::TypeMismatch, "deckOfCardsSettings.enabled"},
        {R"({"stackCount": 4.5})", JsonError::Kind::DataCorrupted, "deckOfCardsSettings.stackCount"},
        {R"({"stackCount": "4"})", JsonError::Kind::TypeMismatch, "deckOfCardsSettings.stackCount"},
        {R"({"stackCount": 1e30})", JsonError::Kind::DataCorrupted, "deckOfCardsSettings.stackCount"},
        {R"({"stackCount": 4.5, "everyNSlides": 18446744073709551615})", JsonError::Kind::DataCorrupted,
         "deckOfCardsSettings.everyNSlides"},
        {R"([4])", JsonError::Kind::TypeMismatch, "deckOfCardsSettings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        try {
            readDeckOfCardsSettings(JsonView(value, "deckOfCardsSettings"));
            // Without this, a read that throws nothing would pass unnoticed.
            ADD_FAILURE() << "read succeeded";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.path(), c.path);
        }
    }
}

TEST(DeckOfCardsSettings, WritingLimitsTheCountsAndKeepsAllThreeKeys) {
    DeckOfCardsSettings stored(false, 4, 4);
    stored.stackCount = 9;
    // Both stores bypass the limits, so the writer itself has to turn 1 into 2 and 9 into 5.
    stored.everyNSlides = 1;
    const json coded = writeDeckOfCardsSettings(stored);
    EXPECT_EQ(coded, json::parse(R"({"enabled": false, "everyNSlides": 2, "stackCount": 5})"));
    const DeckOfCardsSettings back = readDeckOfCardsSettings(JsonView(coded));
    EXPECT_EQ(back.stackCount, 5);
    EXPECT_NE(back, stored);  // 5 against the stored 9

    const DeckOfCardsSettings inRange(true, 7, 3);
    EXPECT_EQ(readDeckOfCardsSettings(JsonView(writeDeckOfCardsSettings(inRange))), inRange);
}

}  // namespace
}  // namespace corvinelle::motion::deck
