/*
 * Covers the JSON layer in both directions: typed reads through JsonView, encoding to text and
 * parsing from it. A view knows its place in the document, and each step into a key or element
 * extends that path, so an error can say where it happened. Errors arrive as JsonError with a kind
 * for code and a message for people, and the tests compare both. Encoding refuses what JSON cannot
 * carry, and parsing must agree with nlohmann except that it limits nesting.
 */
#include "app/bridge/JsonRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace corvinelle::bridge {
namespace {

using nlohmann::json;
using Kind = JsonError::Kind;

TEST(JsonRead, FailuresNameTheKeyPathAndKind) {
    // Each row parses its text, runs one read that has to fail, and compares kind and message.
    // With {"clips":[{},{},{"transition_secs":null}]}, requireArray gives "clips", element(2)
    // makes it "clips[2]", and requireNumber adds ".transition_secs" before it finds the null.
    const struct {
        const char* name;
        const char* text;
        std::function<void(const JsonView&)> read;
        // A missing key is KeyNotFound, a null is ValueNotFound and another type is TypeMismatch.
        // DataCorrupted means the type was right but the value was not usable: a fraction, a
        // number out of range or an index past the end.
        Kind kind;
        const char* message;
    } cases[] = {
        {"missing required key", R"({"clips":[{},{},{"kind":"fade"}]})",
         [](const JsonView& r) { r.requireArray("clips").element(2).requireNumber("transition_secs"); },
         Kind::KeyNotFound, "clips[2].transition_secs: key not found"},
        {"null required value", R"({"clips":[{},{},{"transition_secs":null}]})",
         [](const JsonView& r) { r.requireArray("clips").element(2).requireNumber("transition_secs"); },
         Kind::ValueNotFound, "clips[2].transition_secs: expected a number, found null"},
        {"string for number", R"({"clips":[{},{},{"transition_secs":"1.5"}]})",
         [](const JsonView& r) { r.requireArray("clips").element(2).requireNumber("transition_secs"); },
         Kind::TypeMismatch, "clips[2].transition_secs: expected a number, found a string"},
        {"number for string", R"({"a":{"b":3}})",
         [](const JsonView& r) { r.requireObject("a").requireString("b"); }, Kind::TypeMismatch,
         "a.b: expected a string, found a number"},
        {"bool as number", R"({"a":true})", [](const JsonView& r) { r.requireNumber("a"); },
         Kind::TypeMismatch, "a: expected a number, found a boolean"},
        {"array for object", R"({"a":[]})", [](const JsonView& r) { r.requireObject("a"); },
         Kind::TypeMismatch, "a: expected an object, found an array"},
        {"top level not an object", R"([1])", [](const JsonView& r) { r.requireString("a"); },
         Kind::TypeMismatch, "expected an object, found an array"},
        {"fractional whole number", R"({"n":4.5})", [](const JsonView& r) { r.requireWholeNumber("n"); },
         Kind::DataCorrupted, "n: expected a whole number, found 4.5"},
        {"huge float whole number", R"({"n":1e30})", [](const JsonView& r) { r.requireWholeNumber("n"); },
         Kind::DataCorrupted,
         "n: expected a whole number from -9223372036854775808 to 9223372036854775807, found 1e+30"},
        {"2^64", R"({"n":18446744073709551616})", [](const JsonView& r) { r.requireWholeNumber("n"); },
         Kind::DataCorrupted,
         "n: expected a whole number from -9223372036854775808 to 9223372036854775807, found "
         "1.8446744073709552e+19"},
        {"2^63 as unsigned", R"({"n":9223372036854775808})",
         [](const JsonView& r) { r.requireWholeNumber("n"); }, Kind::DataCorrupted,
         "n: expected a whole number from -9223372036854775808 to 9223372036854775807, found "
         "9223372036854775808"},
        {"2^63 as float", R"({"n":9.223372036854775808e18})",
         [](const JsonView& r) { r.requireWholeNumber("n"); }, Kind::DataCorrupted,
         "n: expected a whole number from -9223372036854775808 to 9223372036854775807, found "
         "9.223372036854776e+18"},
        {"above the caller's range", R"({"w":4294967296})",
         [](const JsonView& r) { r.requireWholeNumber("w", 0, 4294967295); }, Kind::DataCorrupted,
         "w: expected a whole number from 0 to 4294967295, found 4294967296"},
        {"below the caller's range", R"({"w":-1.0})",
         [](const JsonView& r) { r.requireWholeNumber("w", 0, 10); }, Kind::DataCorrupted,
         "w: expected a whole number from 0 to 10, found -1.0"},
        {"optional present with wrong type", R"({"o":"x"})",
         [](const JsonView& r) { r.optionalBool("o"); }, Kind::TypeMismatch,
         "o: expected a boolean, found a string"},
        {"element past the end", R"({"a":[1]})", [](const JsonView& r) { r.requireArray("a").element(1); },
         Kind::DataCorrupted, "a[1]: index beyond the array's 1 elements"},
        {"while iterating", R"({"clips":[{"transition_secs":1},{"transition_secs":2},{"transition_secs":"x"}]})",
         [](const JsonView& r) {
             // The first two clips read without error and the third fails, so the message must say
             // clips[2]: elements() has to give each view its own index.
             for (const JsonView& clip : r.requireArray("clips").elements()) clip.requireNumber("transition_secs");
         },
         Kind::TypeMismatch, "clips[2].transition_secs: expected a number, found a string"},
        {"deep inside arrays of arrays", R"({"a":[[0,[1,{"b":[true,{"c":"s"}]}]]]})",
         [](const JsonView& r) {
             // An index is appended in brackets without a dot, a key with one. The steps are a,
             // [0], [1], [1], then .b, [1] and .c, which gives "a[0][1][1].b[1].c".
             r.requireArray("a").element(0).element(1).element(1).requireArray("b").element(1).requireBool("c");
         },
         Kind::TypeMismatch, "a[0][1][1].b[1].c: expected a boolean, found a string"},
        {"nested reader given its place", R"({"lensEffects":{"vignette":"yes"}})",
         [](const JsonView& r) { JsonView(r.json().at("lensEffects"), "lensEffects").requireBool("vignette"); },
         Kind::TypeMismatch, "lensEffects.vignette: expected a boolean, found a string"},
        {"map member", R"({"focus":{"/p/a.jpg":{"x":0.5}}})",
         [](const JsonView& r) { r.requireObject("focus").members().at(0).second.requireNumber("y"); },
         Kind::KeyNotFound, "focus./p/a.jpg.y: key not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in a variable so that the document outlives the views made from it.
        const json doc = json::parse(c.text);
        try {
            c.read(JsonView(doc));
            ADD_FAILURE() << "read succeeded";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// What counts is the value, not the notation: 4.0 is accepted as 4 and -0.0 as 0. Both ends of the
// caller's range are included, as the ranges 4 to 4 and 0 to 0 show.
TEST(JsonRead, WholeNumbersAcceptIntegralValuesOfEveryNumberForm) {
    const json doc = json::parse(
        R"({"i":4,"f":4.0,"neg":-7,"negf":-0.0,"max":9223372036854775807,"min":-9223372036854775808,
            "minf":-9.223372036854775808e18})");
    const JsonView r(doc);
    EXPECT_EQ(r.requireWholeNumber("i", 0, 10), 4);
    EXPECT_EQ(r.requireWholeNumber("f", 4, 4), 4);
    EXPECT_EQ(r.requireWholeNumber("neg"), -7);
    EXPECT_EQ(r.requireWholeNumber("negf", 0, 0), 0);
    EXPECT_EQ(r.requireWholeNumber("max"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(r.requireWholeNumber("min"), std::numeric_limits<std::int64_t>::min());
    // -2^63 is exact as a double and is the smallest 64-bit integer, so it is accepted. Its
    // positive counterpart 2^63 is one too large and is refused in the table above.
    EXPECT_EQ(r.requireWholeNumber("minf"), std::numeric_limits<std::int64_t>::min());
}

// Optional readers give no value both for a missing key and for null. A present value of the wrong
// type is still an error, as the "o" row of the failure table shows.
TEST(JsonRead, OptionalReadersTreatNullAndMissingAsAbsent) {
    const json doc = json::parse(R"({"s":null,"b":false,"n":2,"o":{"k":"v"},"a":[true]})");
    const JsonView r(doc);
    EXPECT_FALSE(r.optionalString("s").has_value());
    EXPECT_FALSE(r.optionalString("missing").has_value());
    EXPECT_FALSE(r.optionalObject("s").has_value());
    EXPECT_FALSE(r.has("s"));
    // Presence depends on the key and on null, not on the value: false counts as present.
    EXPECT_TRUE(r.has("b"));
    // An empty optional does not equal false, so this also proves that a value was read.
    EXPECT_EQ(r.optionalBool("b"), false);
    EXPECT_EQ(r.optionalNumber("n"), 2.0);
    EXPECT_EQ(r.optionalWholeNumber("n", 0, 3), 2);
    EXPECT_EQ(r.optionalObject("o")->requireString("k"), "v");
    ASSERT_TRUE(r.optionalArray("a").has_value());
    EXPECT_EQ(r.optionalArray("a")->element(0).asBool(), true);
}

// Left to itself, nlohmann's dump writes a non-finite number as null, which would lose the value
// without notice. The encoders throw instead and name the place, with the path starting at an
// index when the top level is an array.
TEST(JsonRead, EncodeRefusesNonFiniteNumbersAndInvalidUtf8) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The string rows cover different ways to break UTF-8: a stray byte, an encoded surrogate, an
    // overlong form and a sequence cut short. For a bad key the path stops at the object that
    // holds it.
    const struct {
        const char* name;
        json value;
        const char* message;
    } cases[] = {
        {"nan", json{{"dynamics", nan}}, "dynamics: cannot encode a non-finite number (nan)"},
        {"+inf", json{{"playlist", json::array({json{{"duration", inf}}})}},
         "playlist[0].duration: cannot encode a non-finite number (inf)"},
        {"-inf", json::array({1, -inf}), "[1]: cannot encode a non-finite number (-inf)"},
        {"bad string", json{{"folders", json::array({"/ok", "/bad\xff"})}},
         "folders[1]: cannot encode a string that is not valid UTF-8"},
        {"surrogate", json::array({"\xed\xa0\x80"}), "[0]: cannot encode a string that is not valid UTF-8"},
        {"overlong", json::array({"\xc0\xaf"}), "[0]: cannot encode a string that is not valid UTF-8"},
        {"truncated", json::array({"a\xe2\x82"}), "[0]: cannot encode a string that is not valid UTF-8"},
        {"bad key", json{{"m", json{{"k\xfe", 1}}}}, "m: cannot encode a key that is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The unary plus turns the lambda into a plain function pointer, so both entries have the
        // same type, as the braced list requires. Both encoders must refuse each value with the
        // same message.
        for (auto encode : {&encodeCompact, +[](const json& v) { return encodePretty(v); }}) {
            try {
                encode(c.value);
                ADD_FAILURE() << "encoded";
            } catch (const JsonError& e) {
                EXPECT_EQ(e.kind(), Kind::Unencodable);
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

TEST(JsonRead, EncodesCompactAndPrettyText) {
    const json value = {{"b", json::array({1, 2.5, "\xc3\xa9\xf0\x9f\x8e\xb5"})}, {"a", nullptr}};
    EXPECT_EQ(encodeCompact(value), "{\"a\":null,\"b\":[1,2.5,\"\xc3\xa9\xf0\x9f\x8e\xb5\"]}");
    EXPECT_EQ(encodePretty(json{{"a", 1}}), "{\n  \"a\": 1\n}");
    // Encoding and parsing again must give back an equal value.
    EXPECT_EQ(parseJson(encodeCompact(value)), value);
}

TEST(JsonRead, ParseTurnsSyntaxAndEncodingErrorsIntoJsonError) {
    // In order: input that ends early, empty input, a trailing comma, a byte that is not UTF-8,
    // and text after the value. All must surface as JsonError, not as nlohmann's exception.
    for (const char* text : {"{\"a\":", "", "[1,]", "[\"\xff\"]", "{\"a\":1} x"}) {
        SCOPED_TRACE(text);
        try {
            parseJson(text);
            ADD_FAILURE() << "parsed";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.kind(), Kind::Syntax);
            // rfind with position 0 tests only the start of the text, so the parser's own wording
            // after the prefix stays open here.
            EXPECT_EQ(std::string(e.what()).rfind("invalid JSON: ", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(parseJson(R"({"a":[1]})"), json({{"a", json::array({1})}}));
}

TEST(JsonRead, ParseGivesNlohmannsValuesAndMessages) {
    // Includes the largest unsigned 64-bit number, a negative zero and a repeated key, where
    // nlohmann keeps the last value: "k" ends up as {"n":2}.
    for (const char* text : {R"({"a":[1,-2,2.5,"x\u00e9",true,null,{}],"b":{"c":[[],[{}]]},"d":18446744073709551615})",
                             R"({"k":1,"k":{"n":2}})", "[]", "-0", "\"s\""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseJson(text), json::parse(text));
    }
    for (const char* text : {"{\"a\":", "[1,]", "{\"a\":1} x", "[1e999]", "{\"a\" 1}"}) {
        SCOPED_TRACE(text);
        std::string expected;
        try {
            // Parsed only for its exception, whose text is the reference for parseJson.
            [[maybe_unused]] const json parsed = json::parse(text);
        } catch (const json::exception& e) {
            // nlohmann's messages begin with a bracketed id such as
            // "[json.exception.parse_error.101] ". Going two characters past the first "]" skips
            // the bracket and the space, leaving the words that parseJson repeats.
            expected = std::string("invalid JSON: ") + (std::strchr(e.what(), ']') + 2);
        }
        try {
            parseJson(text);
            ADD_FAILURE() << "parsed";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
}

TEST(JsonRead, RefusesNestingDeeperThanTheLimit) {
    // Writes all openings and then all closings: nested(3, "[", "]") gives "[[[]]]".
    const auto nested = [](int levels, const char* open, const char* close) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += open;
        for (int i = 0; i < levels; ++i) text += close;
        return text;
    };
    // The limit itself is allowed. The size is 1 because the outermost array holds just the next
    // one.
    EXPECT_EQ(parseJson(nested(kMaxJsonDepth, "[", "]")).size(), 1u);
    // One level over the limit checks the boundary; 100000 levels check that depth is refused
    // early instead of using up the stack. The object text has no value at its centre, so it must
    // fail for its depth before the parser gets that far.
    for (const std::string& text : {nested(kMaxJsonDepth + 1, "[", "]"), nested(100000, "[", "]"),
                                    "{\"a\":" + nested(100000, "{\"b\":", "}") + "}"}) {
        try {
            parseJson(text);
            // Reports the size only, as the text itself can be hundreds of kilobytes long.
            ADD_FAILURE() << "parsed " << text.size() << " bytes";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.kind(), Kind::Syntax);
            EXPECT_STREQ(e.what(), "invalid JSON: nested deeper than 256 levels");
        }
    }
}

}  // namespace
}  // namespace corvinelle::bridge
