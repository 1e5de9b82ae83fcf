/*
 * Checks how title slide settings travel between JSON, the in-memory fields and the values derived
 * from them. The tests parse literal JSON through fromJson, compare the outcome with a default
 * object changed in a few fields, and write settings out again with toJson. The fields keep
 * whatever number they were given, even one out of range; limiting happens on the way out in
 * textColor, while cacheKey prints the stored numbers. The last test pins the stored texts, the
 * labels and the Qt flags of the two enumerations.
 */
#include "app/looks/TitleSlideSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "app/bridge/JsonRead.h"

namespace corvinelle::looks {
namespace {

using bridge::JsonError;
using nlohmann::json;

TitleSlideSettings read(const char* text) {
    return TitleSlideSettings::fromJson(bridge::parseJson(text), "titleSlideSettings");
}

// Turns the outcome of a read into a value: the thrown JsonError is copied out so that its kind,
// path and message can be checked after the catch block. An empty result means the text was
// accepted. An exception of another type is not caught and fails the calling test.
std::optional<JsonError> readError(const char* text) {
    try {
        read(text);
    } catch (const JsonError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(TitleSlideSettings, MissingAndNullKeysTakeTheDefaults) {
    EXPECT_EQ(read("{}"), TitleSlideSettings{});
    // An explicit null counts as a missing key, and a key the settings don't know is skipped
    // whatever its type, so only the alignment differs from the defaults here.
    const TitleSlideSettings s = read(R"({"fontSizePoints": null, "alignment": "right", "other": [1]})");
    TitleSlideSettings expected;
    expected.alignment = TitleSlideAlignment::right;
    EXPECT_EQ(s, expected);
    EXPECT_EQ(read(R"({"decorationStyle": "flourish"})").decorationStyle, TitleSlideDecorationStyle::flourish);
    EXPECT_EQ(read(R"({"decorationStyle": "line"})").decorationStyle, TitleSlideDecorationStyle::line);
}

TEST(TitleSlideSettings, WrongTypesAndUnknownTextsFailNamingTheKey) {
    // A text of the right type but outside the enumeration is DataCorrupted, while a value of the
    // wrong JSON type is TypeMismatch. Matching is exact: a capital letter or a leading space is
    // enough to fail. No conversion takes place either, so "1" is not a number and 1 is not a
    // boolean.
    const struct { const char* text; JsonError::Kind kind; const char* path; } cases[] = {
        {R"({"alignment": "Center"})", JsonError::Kind::DataCorrupted, "titleSlideSettings.alignment"},
        {R"({"alignment": " center"})", JsonError::Kind::DataCorrupted, "titleSlideSettings.alignment"},
        {R"({"decorationStyle": "Floral"})", JsonError::Kind::DataCorrupted, "titleSlideSettings.decorationStyle"},
        {R"({"textColorR": "1"})", JsonError::Kind::TypeMismatch, "titleSlideSettings.textColorR"},
        {R"({"animationEnabled": 1})", JsonError::Kind::TypeMismatch, "titleSlideSettings.animationEnabled"},
        {R"({"fontFamily": 3})", JsonError::Kind::TypeMismatch, "titleSlideSettings.fontFamily"},
        {R"({"alignment": 0})", JsonError::Kind::TypeMismatch, "titleSlideSettings.alignment"},
        {R"([])", JsonError::Kind::TypeMismatch, "titleSlideSettings"},
        // Read in field order: the first bad key is named.
        {R"({"decorationStyle": "x", "textColorB": false})", JsonError::Kind::TypeMismatch,
         "titleSlideSettings.textColorB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto e = readError(c.text);
        // Must be an ASSERT, because the next lines dereference the optional and would be
        // undefined on an empty one.
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->kind(), c.kind);
        EXPECT_EQ(e->path(), c.path);
    }
    // The message quotes the rejected text, so the cause can be read without looking up the input.
    EXPECT_NE(std::string(readError(R"({"alignment": "Center"})")->what()).find("\"Center\""), std::string::npos);
}

TEST(TitleSlideSettings, WritesAllTenKeysAndReadsBackOutOfRangeValuesUnchanged) {
    const json defaults = TitleSlideSettings{}.toJson();
    EXPECT_EQ(defaults, json::parse(R"({"fontFamily": "System", "fontSizePoints": 0, "textColorR": 1,
        "textColorG": 1, "textColorB": 1, "textColorA": 0.96, "alignment": "center",
        "animationEnabled": true, "decorationEnabled": true, "decorationStyle": "flourish"})"));

    // Aggregate initialisation fills the fields in declaration order, so reordering them in the
    // struct changes what this line means. The size and two of the colour parts lie outside their
    // usual range on purpose.
    const TitleSlideSettings s{"Noto Serif", -4.0, 1.5, -0.25, 0.5, 0.75, TitleSlideAlignment::left, false,
                               false, TitleSlideDecorationStyle::line};
    // Goes through encoded text rather than handing the json object straight back, so the numbers
    // also have to survive printing and parsing.
    const json written = bridge::parseJson(bridge::encodeCompact(s.toJson()));
    EXPECT_EQ(written.size(), 10U);
    EXPECT_EQ(written["textColorR"], 1.5);
    const TitleSlideSettings back = TitleSlideSettings::fromJson(written, "titleSlideSettings");
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.textColorR, 1.5);
    EXPECT_EQ(back.fontSizePoints, -4.0);
}

TEST(TitleSlideSettings, TextColorIsLimitedButTheFieldsAreNot) {
    TitleSlideSettings s;
    s.textColorR = 1.5;
    s.textColorG = -0.2;
    s.textColorB = NAN;
    s.textColorA = 0.4;
    // Each part is limited to 0 ... 1 separately: 1.5 becomes 1, -0.2 becomes 0 and NaN becomes 0,
    // while 0.4 passes unchanged. The next check shows that the stored field still holds 1.5.
    EXPECT_EQ(s.textColor(), (Rgba{1.0, 0.0, 0.0, 0.4}));
    EXPECT_EQ(s.textColorR, 1.5);
    EXPECT_EQ(TitleSlideSettings{}.textColor(), (Rgba{1.0, 1.0, 1.0, 0.96}));
}

TEST(TitleSlideSettings, CacheKeyJoinsSixPartsWithStoredNumbers) {
    // The parts are family, size with two decimals, four colour numbers with three decimals,
    // alignment, the decoration switch as 0 or 1, and decoration style. Colour counts as one part
    // because commas join its numbers.
    EXPECT_EQ(TitleSlideSettings{}.cacheKey(), "System|0.00|1.000,1.000,1.000,0.960|center|1|flourish");

    TitleSlideSettings s;
    // A separator inside the family name goes into the key unescaped.
    s.fontFamily = "A|B";
    s.fontSizePoints = -4.0;
    s.textColorR = 1.5;
    s.textColorA = 0.9995;  // rounds like %.3f
    s.alignment = TitleSlideAlignment::right;
    s.decorationEnabled = false;
    s.decorationStyle = TitleSlideDecorationStyle::line;
    EXPECT_EQ(s.cacheKey(), "A|B|-4.00|1.500,1.000,1.000,1.000|right|0|line");

    // The animation switch is left out of the key, so two settings can share a key and still be
    // unequal.
    TitleSlideSettings animated = s;
    animated.animationEnabled = !s.animationEnabled;
    EXPECT_EQ(animated.cacheKey(), s.cacheKey());
    EXPECT_FALSE(animated == s);
}

TEST(TitleSlideSettings, CacheKeyHoldsTheWidestDoubles) {
    TitleSlideSettings s;
    s.fontSizePoints = 1e308;
    s.textColorR = -1.7976931348623157e308;
    const std::string key = s.cacheKey();
    // "System|" takes seven characters, so the size starts at index 7 and runs to the next
    // separator. 1e308 has 309 digits before the point, and ".00" adds three. A fixed buffer sized
    // for ordinary numbers would cut this off.
    const std::string size = key.substr(7, key.find('|', 7) - 7);
    EXPECT_EQ(size.size(), 309U + 3U);
    EXPECT_EQ(size.substr(0, 3), "100");
    EXPECT_EQ(size.substr(size.size() - 3), ".00");
    const std::size_t colour = key.find('|', 7) + 1;
    EXPECT_EQ(key.substr(colour, 4), "-179");
    EXPECT_NE(key.find(".000,1.000,1.000,0.960|center|1|flourish"), std::string::npos);
}

TEST(TitleSlideSettings, EqualityComparesFamiliesInNormalFormCAndNumbersByValue) {
    TitleSlideSettings composed, decomposed;
    composed.fontFamily = "Caf\u00e9 Sans";
    decomposed.fontFamily = "Cafe\u0301 Sans";
    EXPECT_EQ(composed, decomposed);

    TitleSlideSettings badA, badB;
    // Neither byte is valid UTF-8. Comparing only the decoded texts would make the two names
    // equal, since both turn into the same replacement character.
    badA.fontFamily = "\xff";
    badB.fontFamily = "\xfe";  // both decode to U+FFFD; still different names
    EXPECT_FALSE(badA == badB);
    EXPECT_EQ(badA, badA);

    TitleSlideSettings zero, negativeZero;
    negativeZero.fontSizePoints = -0.0;
    EXPECT_EQ(zero, negativeZero);
    // Numbers compare as doubles do: -0.0 equals 0.0, but NaN differs from itself, so settings
    // holding a NaN are unequal even to themselves.
    TitleSlideSettings nan;
    nan.textColorG = NAN;
    EXPECT_FALSE(nan == nan);
}

TEST(TitleSlideSettings, EnumerationsListTheirCasesTextsAndLabels) {
    // AlignAbsolute stops Qt from swapping left and right in a right-to-left layout; centre has no
    // side to swap and goes without it.
    const struct { TitleSlideAlignment a; const char* raw; const char* label; Qt::Alignment qt; } alignments[] = {
        {TitleSlideAlignment::left, "left", "Left", Qt::AlignLeft | Qt::AlignAbsolute},
        {TitleSlideAlignment::center, "center", "Center", Qt::AlignHCenter},
        {TitleSlideAlignment::right, "right", "Right", Qt::AlignRight | Qt::AlignAbsolute},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = alignments[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allTitleSlideAlignments[i], c.a);
        EXPECT_EQ(rawValue(c.a), c.raw);
        EXPECT_EQ(label(c.a), c.label);
        EXPECT_EQ(qtAlignment(c.a), c.qt);
        EXPECT_EQ(titleSlideAlignmentFromRawValue(c.raw), c.a);
    }
    EXPECT_EQ(allTitleSlideDecorationStyles[0], TitleSlideDecorationStyle::line);
    EXPECT_EQ(allTitleSlideDecorationStyles[1], TitleSlideDecorationStyle::flourish);
    EXPECT_EQ(rawValue(TitleSlideDecorationStyle::line), "line");
    EXPECT_EQ(label(TitleSlideDecorationStyle::line), "Line");
    EXPECT_EQ(rawValue(TitleSlideDecorationStyle::flourish), "flourish");
    EXPECT_EQ(label(TitleSlideDecorationStyle::flourish), "Floral");
    // The label "Floral" differs from the stored text "flourish", and labels are not accepted when
    // reading.
    EXPECT_EQ(titleSlideDecorationStyleFromRawValue("Floral"), std::nullopt);
    EXPECT_EQ(titleSlideAlignmentFromRawValue("Left"), std::nullopt);
}

}  // namespace
}  // namespace corvinelle::looks
