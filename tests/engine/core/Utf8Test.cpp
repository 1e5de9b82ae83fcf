/*
 * Checks checkUtf8, requireUtf8 and utf8Lossy against tables of raw bytes. The first returns a
 * fault only for malformed text, the second throws an Error with that fault's message, and the
 * third puts U+FFFD (EF BF BD) in place of what is malformed. Indexes in the messages count bytes
 * from 0, not characters.
 */
#include "engine/core/Utf8.h"

#include <gtest/gtest.h>

#include "engine/core/Error.h"

using namespace tessaline;

TEST(Utf8, ReportsTheFirstFaultWithItsTexts) {
    // A sequence cut off by the end of the text is "incomplete", while one broken by a wrong byte
    // is "invalid" with the length of its usable start. F0 9F 98 alone is incomplete, but followed
    // by `a` it is invalid for 3 bytes.
    const struct { std::string bytes; const char* message; } cases[] = {
        {"ab\xFF" "cd", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"ab\xC3", "incomplete utf-8 byte sequence from index 2"},
        {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
        {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},       // overlong lead
        {"\xE0\x80\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},   // overlong 3-byte
        {"x\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},  // surrogate
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
        {"\xF0\x9F\x98" "a", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFE", "invalid utf-8 sequence of 1 bytes from index 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto fault = checkUtf8(c.bytes);
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->message(), c.message);
        try {
            requireUtf8(c.bytes);
            ADD_FAILURE() << "no throw";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), Error::Kind::Message);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Utf8, AcceptsWellFormedText) {
    // ED 9F BF is U+D7FF, the last code point before the surrogates, and F4 8F BF BF is U+10FFFF.
    // The explicit length 10 keeps the text after the embedded NUL.
    for (std::string_view ok : std::initializer_list<std::string_view>{"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                                "\xED\x9F\xBF", std::string_view("nul\0inside", 10)}) {
        EXPECT_FALSE(checkUtf8(ok)) << ok;
        EXPECT_EQ(utf8Lossy(ok), ok);
    }
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpartOnce) {
    const struct { std::string in, out; } cases[] = {
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82x", "\xEF\xBF\xBDx"},                            // one subpart of two bytes
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // two subparts
        {"ab\xC3", "ab\xEF\xBF\xBD"},                              // incomplete tail
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is three faults
        {"/ph\xC3\xA9/x\xC3(.jpg", "/ph\xC3\xA9/x\xEF\xBF\xBD(.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8Lossy(c.in), c.out) << c.in;
}
