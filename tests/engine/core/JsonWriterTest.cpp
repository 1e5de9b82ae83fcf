/*
 * Pins the exact text JsonWriter emits and who owns it afterwards. Small helpers put one number
 * through a fresh writer, so the number tests compare bare text, while the later tests drive
 * strings, nesting and separators through a single writer. The finished document then passes from
 * the writer to a JsonText, and from there to a raw pointer freed by hand.
 */
#include "engine/core/JsonWriter.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

using namespace tessaline;

namespace {

// The text is copied into a string before the local writer, whose contents it views, is destroyed.
std::string f64Text(double v) {
    JsonWriter w;
    w.f64(v);
    return std::string(w.view());
}

std::string f32Text(float v) {
    JsonWriter w;
    w.f32(v);
    return std::string(w.view());
}

}  // namespace

TEST(JsonWriter, FloatsAreShortestAtTheirOwnWidthWithAFraction) {
    const double inf = std::numeric_limits<double>::infinity();
    // Whole values gain ".0" unless an exponent is written, the sign of zero survives, and NaN and
    // infinities become null. The widened 0.97f needs its double digits, 0.9700000286102295,
    // whereas the float table below expects just 0.97.
    const struct { double value; const char* text; } f64s[] = {
        {0.0, "0.0"}, {-0.0, "-0.0"}, {3.0, "3.0"}, {0.1, "0.1"}, {17.5724, "17.5724"},
        {59.0 / 30.0, "1.9666666666666666"}, {1e21, "1e+21"}, {1e-7, "1e-07"}, {123456789012.0, "123456789012.0"},
        {std::nan(""), "null"}, {inf, "null"}, {-inf, "null"},
        {static_cast<double>(0.97f), "0.9700000286102295"},
    };
    for (const auto& c : f64s) EXPECT_EQ(f64Text(c.value), c.text) << c.text;
    const struct { float value; const char* text; } f32s[] = {
        {0.97f, "0.97"}, {1.0f, "1.0"}, {0.050000012f, "0.050000012"}, {9.0f, "9.0"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"}, {std::nanf(""), "null"},
    };
    for (const auto& c : f32s) EXPECT_EQ(f32Text(c.value), c.text) << c.text;
}

TEST(JsonWriter, FloatTextsReadBackToTheSameValue) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Raw random bits reach exponents across the whole double range; NaN and infinity patterns
        // are skipped because their text is null.
        const auto bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        const std::string text = f64Text(d);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(back, d) << text;
        // At most 999999 scaled by a power of two fits a float's 24-bit significand, so the cast
        // loses nothing.
        const float f = static_cast<float>(std::ldexp(static_cast<double>(bits % 1000000), -int(bits % 40)));
        const std::string ftext = f32Text(f);
        float fback = 0;
        std::from_chars(ftext.data(), ftext.data() + ftext.size(), fback);
        ASSERT_EQ(fback, f) << ftext;
    }
}

TEST(JsonWriter, EscapesQuoteBackslashAndControlsOnly) {
    JsonWriter w;
    // Slash, the two UTF-8 bytes and 0x7f must pass through unchanged.
    w.string("q\"b\\n\nt\tr\rf\fb\b\x01\x1f/\xC3\xA9\x7f");
    EXPECT_EQ(w.view(), "\"q\\\"b\\\\n\\nt\\tr\\rf\\fb\\b\\u0001\\u001f/\xC3\xA9\x7f\"");
}

TEST(JsonWriter, PlacesSeparatorsAndHandsOverAMallocText) {
    JsonWriter w(1);  // forces growth
    w.beginObject();
    w.key("a"), w.beginArray(), w.u64(18446744073709551615ull), w.i64(-5), w.boolean(true), w.null();
    w.beginObject(), w.endObject(), w.beginArray(), w.endArray(), w.endArray();
    w.key("b"), w.string("");
    w.endObject();
    JsonText text = w.finish();
    EXPECT_STREQ(text.c_str(), "{\"a\":[18446744073709551615,-5,true,null,{},[]],\"b\":\"\"}");
    EXPECT_EQ(text.size(), std::strlen(text.c_str()));
    // After release the caller owns the buffer, and the JsonText reads as an empty string.
    char* raw = text.release();
    EXPECT_EQ(text.c_str()[0], '\0');
    std::free(raw);  // the C interface's callers free it the same way
}
