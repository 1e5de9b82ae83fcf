/*
 * Pins down the stored texts, labels and numeric parameters of the look style enumerations, and
 * how they are read from JSON. One shared helper takes each enumeration through text, label and
 * JSON and back, while separate tables hold the parameters. The border style is tested apart from
 * the rest because it accepts older and unknown texts, where the other styles report an error.
 * Stored texts end up in saved data, so a failure here can mean that existing data would be read
 * differently.
 */
#include "app/looks/LookStyles.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace corvinelle::looks {
namespace {

using bridge::JsonError;
using bridge::JsonView;
using nlohmann::json;
using Texts = std::array<std::pair<std::string_view, std::string_view>, 3>;  // stored text, label

// Runs the callable and hands back the JsonError it threw, or nullopt if it threw nothing. The
// error is copied out, so its kind, path and message can be checked after the handler has ended.
// An exception of another type is not caught and fails the test.
template <class F>
std::optional<JsonError> thrown(F&& f) {
    try {
        f();
    } catch (const JsonError& e) {
        return e;
    }
    return std::nullopt;
}

// Checks one enumeration against its expected rows; returns how many stored texts it checked.
template <class E>
int expectCases(const Texts& expected) {
    // Names the enumeration in failure messages, since the same checks run for all of them.
    SCOPED_TRACE(LookStyleTable<E>::typeName);
    // The fixed size of three means that an enumeration with another number of cases needs a
    // change here and in Texts.
    const std::array<E, 3> cases = allCases<E>();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const E c = cases[i];
        // The index serves as the enumerator's numeric value, so reordering an enumeration fails
        // here even if its texts are still right.
        EXPECT_EQ(static_cast<std::size_t>(c), i) << "allCases out of declaration order";
        EXPECT_EQ(rawValue(c), expected[i].first);
        EXPECT_EQ(id(c), expected[i].first);
        EXPECT_EQ(label(c), expected[i].second);
        EXPECT_EQ(fromRawValue<E>(expected[i].first), c);
        // The written form must be the bare text, and reading it back must give the same case, so
        // a saved style survives a round trip.
        const json coded = writeLookStyle(c);
        EXPECT_EQ(coded, json(expected[i].first));
        EXPECT_EQ(readLookStyle<E>(JsonView(coded, "style")), c);
    }
    return static_cast<int>(cases.size());
}

TEST(LookStyles, StoredTextsAndLabelsRoundTripInCaseOrder) {
    int texts = 0;
    texts += expectCases<PhotoBorderStyle>({{{"none", "None"}, {"white", "White"}, {"black", "Black"}}});
    texts += expectCases<PhotoCurlStyle>({{{"none", "None"}, {"subtle", "Subtle Curl"}, {"light", "Light Curl"}}});
    texts += expectCases<PhotoTornEdgeStyle>({{{"none", "None"}, {"delicate", "Soft"}, {"rough", "Rough"}}});
    texts += expectCases<PhotoShadowStyle>(
        {{{"none", "None"}, {"soft", "Soft Shadow"}, {"strong", "Strong Shadow"}}});
    texts += expectCases<EntryGlowStyle>({{{"none", "None"}, {"soft", "Soft Glow"}, {"strong", "Strong Glow"}}});
    texts += expectCases<LightLeakStyle>(
        {{{"none", "None"}, {"subtleWarm", "Subtle Warm Leak"}, {"softColored", "Soft Colored Leak"}}});
    texts += expectCases<WindEffectStyle>({{{"none", "None"}, {"gentle", "Gentle Wind"}, {"light", "Light Wind"}}});
    // The arrows are spelled as UTF-8 bytes, which keeps the literals independent of the encoding
    // of the source file.
    texts += expectCases<WindDirection>({{{"horizontal", "Horizontal"},
                                          {"diagonalUp", "Diagonal \xE2\x86\x97"},
                                          {"diagonalDown", "Diagonal \xE2\x86\x98"}}});
    // Eight enumerations with three cases each; a call dropped from the list above would lower the
    // total.
    EXPECT_EQ(texts, 24);
    // The size counts bytes, not characters: "Diagonal " has 9 and the arrow 3, which makes 12.
    EXPECT_EQ(label(WindDirection::diagonalUp).size(), 12U);
    EXPECT_EQ(label(WindDirection::diagonalDown).size(), 12U);
}

TEST(LookStyles, ParametersMatchTheirTables) {
    // Exact comparison is fine for these doubles, because the table and the code under test are
    // expected to hold the same literals and no arithmetic comes between. The none row checks that
    // a style switched off contributes zero.
    const struct { PhotoCurlStyle s; double lift, falloff, shade; } curls[] = {
        {PhotoCurlStyle::none, 0, 0, 0},
        {PhotoCurlStyle::subtle, 0.012, 0.14, 0.1},
        {PhotoCurlStyle::light, 0.022, 0.18, 0.16}};
    for (const auto& c : curls) {
        SCOPED_TRACE(rawValue(c.s));
        EXPECT_EQ(liftFraction(c.s), c.lift);
        EXPECT_EQ(edgeFalloffFraction(c.s), c.falloff);
        EXPECT_EQ(shadeStrength(c.s), c.shade);
    }

    // The rough edge has the larger amplitude but the smaller soft falloff, 0.72 against 1.25, so
    // the values do not all grow with the strength of the style.
    const struct { PhotoTornEdgeStyle s; double amp, soft, rim, hi, sh; } edges[] = {
        {PhotoTornEdgeStyle::none, 0, 0, 0, 0, 0},
        {PhotoTornEdgeStyle::delicate, 4.5, 1.25, 1.35, 0.22, 0.18},
        {PhotoTornEdgeStyle::rough, 16, 0.72, 3.1, 0.34, 0.4}};
    for (const auto& c : edges) {
        SCOPED_TRACE(rawValue(c.s));
        EXPECT_EQ(amplitudePoints(c.s), c.amp);
        EXPECT_EQ(softFalloffPoints(c.s), c.soft);
        EXPECT_EQ(rimRadiusPoints(c.s), c.rim);
        EXPECT_EQ(highlightOpacity(c.s), c.hi);
        EXPECT_EQ(shadowOpacity(c.s), c.sh);
    }

    // The member named opacity and the function of the same name do not clash: the call below
    // finds the function, while c.opacity reads the expected value.
    const struct { PhotoShadowStyle s; double opacity, blur, x, y; } shadows[] = {
        {PhotoShadowStyle::none, 0, 0, 0, 0},
        {PhotoShadowStyle::soft, 0.2, 18, 2, 10},
        {PhotoShadowStyle::strong, 0.34, 32, 4, 16}};
    for (const auto& c : shadows) {
        SCOPED_TRACE(rawValue(c.s));
        EXPECT_EQ(opacity(c.s), c.opacity);
        EXPECT_EQ(blurRadius(c.s), c.blur);
        EXPECT_EQ(offsetX(c.s), c.x);
        EXPECT_EQ(offsetY(c.s), c.y);
    }

    EXPECT_EQ(peakIntensity(EntryGlowStyle::none), 0.0);
    EXPECT_EQ(peakIntensity(EntryGlowStyle::soft), 0.2);
    EXPECT_EQ(peakIntensity(EntryGlowStyle::strong), 0.42);

    // The falloffs 18 and 30 are the feather widths that the light leak tests expect on a canvas
    // whose short side is 1080.
    const struct { LightLeakStyle s; double peak, falloff; bool teal; } leaks[] = {
        {LightLeakStyle::none, 0, 0, false},
        {LightLeakStyle::subtleWarm, 0.12, 18, false},
        {LightLeakStyle::softColored, 0.32, 30, true}};
    for (const auto& c : leaks) {
        SCOPED_TRACE(rawValue(c.s));
        EXPECT_EQ(peakOpacity(c.s), c.peak);
        EXPECT_EQ(falloffPoints(c.s), c.falloff);
        EXPECT_EQ(usesTealAccent(c.s), c.teal);
    }

    // With no wind the amplitude is zero but the period is still 5, so code that divides by the
    // period does not meet a zero.
    const struct { WindEffectStyle s; double amp; PeriodRange period; } winds[] = {
        {WindEffectStyle::none, 0, {5, 5}},
        {WindEffectStyle::gentle, 7, {5, 6}},
        {WindEffectStyle::light, 13, {4, 5.2}}};
    for (const auto& c : winds) {
        SCOPED_TRACE(rawValue(c.s));
        EXPECT_EQ(amplitudePoints(c.s), c.amp);
        EXPECT_EQ(periodRange(c.s), c.period);
    }

    // Not normalised: the sway divides by the length itself.
    EXPECT_EQ(unit(WindDirection::horizontal), (WindUnit{1, 0.12}));
    // The length is the root of 0.82² + 0.57² = 0.9973, close to 1 but not equal to it. The two
    // diagonals differ only in the sign of the second component.
    EXPECT_EQ(unit(WindDirection::diagonalUp), (WindUnit{0.82, 0.57}));
    EXPECT_EQ(unit(WindDirection::diagonalDown), (WindUnit{0.82, -0.57}));
}

TEST(LookStyles, BorderReadsOlderTextsAndUnknownTextsAsNoneWithoutError) {
    // Each style is listed with its own text and an older one that still maps to it. Matching is
    // case-sensitive, so "White" counts as unknown and falls back to none, as does the empty text.
    const struct { const char* text; PhotoBorderStyle style; } cases[] = {
        {"none", PhotoBorderStyle::none},       {"off", PhotoBorderStyle::none},
        {"white", PhotoBorderStyle::white},     {"softMatte", PhotoBorderStyle::white},
        {"black", PhotoBorderStyle::black},     {"subtleShadow", PhotoBorderStyle::black},
        {"whatever", PhotoBorderStyle::none},   {"White", PhotoBorderStyle::none},
        {"", PhotoBorderStyle::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const json value = c.text;
        EXPECT_EQ(readLookStyle<PhotoBorderStyle>(JsonView(value, "photoBorder")), c.style);
    }
    // The older texts are read, never written, and unknown to the plain lookup.
    const json matte = "softMatte";
    // Reading and writing back turns an older text into the current one, so saving replaces
    // "softMatte" with "white".
    EXPECT_EQ(writeLookStyle(readLookStyle<PhotoBorderStyle>(JsonView(matte, "photoBorder"))), json("white"));
    EXPECT_EQ(fromRawValue<PhotoBorderStyle>("softMatte"), std::nullopt);
    EXPECT_EQ(fromRawValue<PhotoBorderStyle>("off"), std::nullopt);

    // The picker list leaves out none, so it is shorter than allCases and must not be used to walk
    // through the whole enumeration.
    EXPECT_EQ(pickerCases<PhotoBorderStyle>(),
              (std::array<PhotoBorderStyle, 2>{PhotoBorderStyle::white, PhotoBorderStyle::black}));
}

// The leniency covers unknown texts, not other JSON types: a number, a boolean or an array is an
// error even if the array holds a valid text.
TEST(LookStyles, BorderOfAnotherJsonTypeFails) {
    for (const json& value : {json(3), json(true), json::array({"white"})}) {
        SCOPED_TRACE(value.dump());
        const auto error = thrown([&] { readLookStyle<PhotoBorderStyle>(JsonView(value, "photoBorder")); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), JsonError::Kind::TypeMismatch);
        EXPECT_EQ(error->path(), "photoBorder");
    }
}

TEST(LookStyles, OtherStylesAcceptOnlyTheirOwnExactTexts) {
    using Reader = void (*)(const JsonView&);
    // The lambdas capture nothing, so they convert to plain function pointers and one table can
    // hold readers for different enumerations. Text that matches no case gives DataCorrupted, and
    // a value that is not text gives TypeMismatch.
    const struct { const char* key; Reader read; json value; JsonError::Kind kind; } cases[] = {
        {"photoCurl", [](const JsonView& v) { readLookStyle<PhotoCurlStyle>(v); }, "Subtle",
         JsonError::Kind::DataCorrupted},
        {"photoShadow", [](const JsonView& v) { readLookStyle<PhotoShadowStyle>(v); }, "SOFT",
         JsonError::Kind::DataCorrupted},
        // A stored text of another enumeration, and a label instead of a stored text.
        {"photoShadow", [](const JsonView& v) { readLookStyle<PhotoShadowStyle>(v); }, "light",
         JsonError::Kind::DataCorrupted},
        {"photoTornEdge", [](const JsonView& v) { readLookStyle<PhotoTornEdgeStyle>(v); }, "Soft",
         JsonError::Kind::DataCorrupted},
        {"lightLeak", [](const JsonView& v) { readLookStyle<LightLeakStyle>(v); }, " none",
         JsonError::Kind::DataCorrupted},
        {"entryGlow", [](const JsonView& v) { readLookStyle<EntryGlowStyle>(v); }, "",
         JsonError::Kind::DataCorrupted},
        {"windEffect", [](const JsonView& v) { readLookStyle<WindEffectStyle>(v); }, "soft",
         JsonError::Kind::DataCorrupted},
        {"windDirection", [](const JsonView& v) { readLookStyle<WindDirection>(v); }, "Horizontal",
         JsonError::Kind::DataCorrupted},
        {"photoCurl", [](const JsonView& v) { readLookStyle<PhotoCurlStyle>(v); }, 3,
         JsonError::Kind::TypeMismatch},
        {"windDirection", [](const JsonView& v) { readLookStyle<WindDirection>(v); }, false,
         JsonError::Kind::TypeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        const auto error = thrown([&] { c.read(JsonView(c.value, c.key)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->path(), c.key);
        // The message has to start with the key, a colon and a space. For "photoCurl" that is 9 +
        // 2 = 11 characters; the wording after it is left open.
        EXPECT_EQ(std::string_view(error->what()).substr(0, std::string_view(c.key).size() + 2),
                  std::string(c.key) + ": ");
    }
    EXPECT_EQ(fromRawValue<PhotoCurlStyle>("Subtle"), std::nullopt);
    // The text "light" belongs to both the curl and the wind styles, so the type argument decides
    // which case it becomes.
    EXPECT_EQ(fromRawValue<WindEffectStyle>("light"), WindEffectStyle::light);
}

}  // namespace
}  // namespace corvinelle::looks
