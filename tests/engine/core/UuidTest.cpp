/*
 * Exercises Uuid through its three ways in and out: random generation, lower-case text from
 * toString, and parse, which gives an empty result for bad text and can write the reason to a
 * string passed by pointer. Text always has to survive the round trip back to equal bytes.
 */
#include "engine/core/Uuid.h"

#include <gtest/gtest.h>

#include <set>

using tessaline::Uuid;

TEST(Uuid, RandomIsVersion4AndRoundTripsThroughLowerCaseText) {
    std::set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        const Uuid u = Uuid::random();
        EXPECT_EQ(u.bytes[6] >> 4, 4);           // version 4
        // The mask keeps the top two bits, which must be 10, so byte 8 lies between 0x80 and 0xBF.
        EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);      // RFC 4122 variant
        const std::string text = u.toString();
        ASSERT_EQ(text.size(), 36u);
        for (char c : text) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-') << text;
        EXPECT_EQ(Uuid::parse(text), u);
        seen.insert(u);
    }
    // A repeated value would collapse in the set and leave fewer than 100.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ParsesHyphenatedFormInEitherCase) {
    const auto lower = Uuid::parse("0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7");
    const auto upper = Uuid::parse("0123ABCD-4567-89EF-A0B1-C2D3E4F5A6B7");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->bytes[0], 0x01);
    EXPECT_EQ(lower->bytes[15], 0xb7);
    EXPECT_EQ(lower->toString(), "0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7");
    EXPECT_TRUE(Uuid::parse("00000000-0000-0000-0000-000000000000")->isNil());
}

TEST(Uuid, RejectsOtherFormsWithAReason) {
    // Length is judged before characters, so 32 bare digits fail by length. Characters are then
    // read from the left: in the last case index 23 should be a hyphen but holds `c`, and the
    // hyphen at 24 is not reached.
    const struct { const char* text; const char* reason; } cases[] = {
        {"", "invalid length: expected 36 characters in the form xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, found 0"},
        {"0123abcd456789efa0b1c2d3e4f5a6b7",
         "invalid length: expected 36 characters in the form xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, found 32"},
        {"{123abcd-4567-89ef-a0b1-c2d3e4f5a6b}", "invalid character at index 0: expected a hexadecimal digit, found `{`"},
        {"0123abcd_4567-89ef-a0b1-c2d3e4f5a6b7", "invalid character at index 8: expected `-`, found `_`"},
        {"0123abcd-4567-89ef-a0b1-c2d3e4f5a6bg", "invalid character at index 35: expected a hexadecimal digit, found `g`"},
        {"0123abcd-4567-89ef-a0b1-c2d3e4f5a6b\xff", "invalid character at index 35: expected a hexadecimal digit, found byte 0xff"},
        {"0123abcd-4567-89ef-a0b1c-2d3e4f5a6b7", "invalid character at index 23: expected `-`, found `c`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string reason;
        EXPECT_FALSE(Uuid::parse(c.text, &reason));
        EXPECT_EQ(reason, c.reason);
    }
}
