#pragma once

// The user's look choices for the photo plates and the ambience of the slideshow: eight closed
// enumerations of three cases each. Every case is one constexpr table row holding its stored text
// (the case name, written to the document), its label for the controls and its parameters; the
// generic accessors below read those rows, so a case cannot have a label without a stored text.
//
// Lengths named ...Points are layout points; fractions are parts of the plate's size; opacities,
// intensities and strengths lie in 0...1.
//
// Threads: constant tables only; any thread may call.

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge/JsonRead.h"

namespace corvinelle::looks {

enum class PhotoBorderStyle { none, white, black };
enum class PhotoCurlStyle { none, subtle, light };
enum class PhotoTornEdgeStyle { none, delicate, rough };
enum class PhotoShadowStyle { none, soft, strong };
enum class EntryGlowStyle { none, soft, strong };
enum class LightLeakStyle { none, subtleWarm, softColored };
enum class WindEffectStyle { none, gentle, light };
enum class WindDirection { horizontal, diagonalUp, diagonalDown };

// A closed range of seconds, lower bound first.
struct PeriodRange {
    double lower = 0.0;
    double upper = 0.0;
    constexpr bool operator==(const PeriodRange&) const = default;
};

// A direction as (x, y), y up. Deliberately not of length 1: the wind sway divides by the length.
struct WindUnit {
    double x = 0.0;
    double y = 0.0;
    constexpr bool operator==(const WindUnit&) const = default;
};

// ---- The tables: one row per case, in case order ----

template <class E>
struct LookStyleTable;

struct PhotoBorderRow {
    PhotoBorderStyle value;
    std::string_view rawValue, label;
};
template <>
struct LookStyleTable<PhotoBorderStyle> {
    static constexpr std::string_view typeName = "PhotoBorderStyle";
    static constexpr std::array<PhotoBorderRow, 3> rows{{
        {PhotoBorderStyle::none, "none", "None"},
        {PhotoBorderStyle::white, "white", "White"},
        {PhotoBorderStyle::black, "black", "Black"},
    }};
    // The border picker offers no "none": no border is a width of 0, a separate setting.
    static constexpr std::array<PhotoBorderStyle, 2> pickerCases{PhotoBorderStyle::white,
                                                                 PhotoBorderStyle::black};
};

struct PhotoCurlRow {
    PhotoCurlStyle value;
    std::string_view rawValue, label;
    double liftFraction, edgeFalloffFraction, shadeStrength;
};
template <>
struct LookStyleTable<PhotoCurlStyle> {
    static constexpr std::string_view typeName = "PhotoCurlStyle";
    static constexpr std::array<PhotoCurlRow, 3> rows{{
        {PhotoCurlStyle::none, "none", "None", 0.0, 0.0, 0.0},
        {PhotoCurlStyle::subtle, "subtle", "Subtle Curl", 0.012, 0.14, 0.1},
        {PhotoCurlStyle::light, "light", "Light Curl", 0.022, 0.18, 0.16},
    }};
};

struct PhotoTornEdgeRow {
    PhotoTornEdgeStyle value;
    std::string_view rawValue, label;
    double amplitudePoints, softFalloffPoints, rimRadiusPoints, highlightOpacity, shadowOpacity;
};
template <>
struct LookStyleTable<PhotoTornEdgeStyle> {
    static constexpr std::string_view typeName = "PhotoTornEdgeStyle";
    // "delicate" is labelled "Soft"; the rough edge has the smaller soft fall-off.
    static constexpr std::array<PhotoTornEdgeRow, 3> rows{{
        {PhotoTornEdgeStyle::none, "none", "None", 0.0, 0.0, 0.0, 0.0, 0.0},
        {PhotoTornEdgeStyle::delicate, "delicate", "Soft", 4.5, 1.25, 1.35, 0.22, 0.18},
        {PhotoTornEdgeStyle::rough, "rough", "Rough", 16.0, 0.72, 3.1, 0.34, 0.4},
    }};
};

struct PhotoShadowRow {
    PhotoShadowStyle value;
    std::string_view rawValue, label;
    double opacity, blurRadius, offsetX, offsetY;  // blur and offsets in points
};
template <>
struct LookStyleTable<PhotoShadowStyle> {
    static constexpr std::string_view typeName = "PhotoShadowStyle";
    static constexpr std::array<PhotoShadowRow, 3> rows{{
        {PhotoShadowStyle::none, "none", "None", 0.0, 0.0, 0.0, 0.0},
        {PhotoShadowStyle::soft, "soft", "Soft Shadow", 0.2, 18.0, 2.0, 10.0},
        {PhotoShadowStyle::strong, "strong", "Strong Shadow", 0.34, 32.0, 4.0, 16.0},
    }};
};

struct EntryGlowRow {
    EntryGlowStyle value;
    std::string_view rawValue, label;
    double peakIntensity;
};
template <>
struct LookStyleTable<EntryGlowStyle> {
    static constexpr std::string_view typeName = "EntryGlowStyle";
    static constexpr std::array<EntryGlowRow, 3> rows{{
        {EntryGlowStyle::none, "none", "None", 0.0},
        {EntryGlowStyle::soft, "soft", "Soft Glow", 0.2},
        {EntryGlowStyle::strong, "strong", "Strong Glow", 0.42},
    }};
};

struct LightLeakRow {
    LightLeakStyle value;
    std::string_view rawValue, label;
    double peakOpacity, falloffPoints;
    bool usesTealAccent;
};
template <>
struct LookStyleTable<LightLeakStyle> {
    static constexpr std::string_view typeName = "LightLeakStyle";
    static constexpr std::array<LightLeakRow, 3> rows{{
        {LightLeakStyle::none, "none", "None", 0.0, 0.0, false},
        {LightLeakStyle::subtleWarm, "subtleWarm", "Subtle Warm Leak", 0.12, 18.0, false},
        {LightLeakStyle::softColored, "softColored", "Soft Colored Leak", 0.32, 30.0, true},
    }};
};

struct WindEffectRow {
    WindEffectStyle value;
    std::string_view rawValue, label;
    double amplitudePoints;
    PeriodRange periodRange;  // seconds
};
template <>
struct LookStyleTable<WindEffectStyle> {
    static constexpr std::string_view typeName = "WindEffectStyle";
    // none keeps a real (degenerate) period so callers never divide by a zero period.
    static constexpr std::array<WindEffectRow, 3> rows{{
        {WindEffectStyle::none, "none", "None", 0.0, {5.0, 5.0}},
        {WindEffectStyle::gentle, "gentle", "Gentle Wind", 7.0, {5.0, 6.0}},
        {WindEffectStyle::light, "light", "Light Wind", 13.0, {4.0, 5.2}},
    }};
};

struct WindDirectionRow {
    WindDirection value;
    std::string_view rawValue, label;
    WindUnit unit;
};
template <>
struct LookStyleTable<WindDirection> {
    static constexpr std::string_view typeName = "WindDirection";
    // The arrows are U+2197 and U+2198, three UTF-8 bytes each. Horizontal rises slightly.
    static constexpr std::array<WindDirectionRow, 3> rows{{
        {WindDirection::horizontal, "horizontal", "Horizontal", {1.0, 0.12}},
        {WindDirection::diagonalUp, "diagonalUp", "Diagonal \u2197", {0.82, 0.57}},
        {WindDirection::diagonalDown, "diagonalDown", "Diagonal \u2198", {0.82, -0.57}},
    }};
};

template <class E>
concept LookStyle = requires {
    LookStyleTable<E>::rows;
    LookStyleTable<E>::typeName;
};

// ---- Generic accessors ----

// Row i describes case i: the accessors index the table by the case.
template <LookStyle E>
constexpr bool rowsInCaseOrder() {
    const auto& rows = LookStyleTable<E>::rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (static_cast<std::size_t>(rows[i].value) != i) return false;
    }
    return rows.size() == 3;
}
static_assert(rowsInCaseOrder<PhotoBorderStyle>() && rowsInCaseOrder<PhotoCurlStyle>() &&
              rowsInCaseOrder<PhotoTornEdgeStyle>() && rowsInCaseOrder<PhotoShadowStyle>() &&
              rowsInCaseOrder<EntryGlowStyle>() && rowsInCaseOrder<LightLeakStyle>() &&
              rowsInCaseOrder<WindEffectStyle>() && rowsInCaseOrder<WindDirection>());

template <LookStyle E>
constexpr const auto& styleRow(E style) {
    return LookStyleTable<E>::rows[static_cast<std::size_t>(style)];
}

// The three cases in declaration order: the order of the controls and the case index.
template <LookStyle E>
constexpr std::array<E, 3> allCases() {
    const auto& rows = LookStyleTable<E>::rows;
    return {rows[0].value, rows[1].value, rows[2].value};
}

// PhotoBorderStyle only: white, black.
template <LookStyle E>
    requires requires { LookStyleTable<E>::pickerCases; }
constexpr auto pickerCases() {
    return LookStyleTable<E>::pickerCases;
}

// The stored text: the case name, ASCII, case-sensitive.
template <LookStyle E>
constexpr std::string_view rawValue(E style) {
    return styleRow(style).rawValue;
}

// The identity of a picker row: the stored text again.
template <LookStyle E>
constexpr std::string_view id(E style) {
    return styleRow(style).rawValue;
}

template <LookStyle E>
constexpr std::string_view label(E style) {
    return styleRow(style).label;
}

// Exact match of one of the three stored texts; anything else gives no case. For the border
// this knows only "none", "white" and "black": the older border texts are the document
// reader's business.
template <LookStyle E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& row : LookStyleTable<E>::rows) {
        if (row.rawValue == text) return row.value;
    }
    return std::nullopt;
}

// ---- Parameters ----

constexpr double liftFraction(PhotoCurlStyle s) { return styleRow(s).liftFraction; }
constexpr double edgeFalloffFraction(PhotoCurlStyle s) { return styleRow(s).edgeFalloffFraction; }
constexpr double shadeStrength(PhotoCurlStyle s) { return styleRow(s).shadeStrength; }

constexpr double amplitudePoints(PhotoTornEdgeStyle s) { return styleRow(s).amplitudePoints; }
constexpr double softFalloffPoints(PhotoTornEdgeStyle s) { return styleRow(s).softFalloffPoints; }
constexpr double rimRadiusPoints(PhotoTornEdgeStyle s) { return styleRow(s).rimRadiusPoints; }
constexpr double highlightOpacity(PhotoTornEdgeStyle s) { return styleRow(s).highlightOpacity; }
constexpr double shadowOpacity(PhotoTornEdgeStyle s) { return styleRow(s).shadowOpacity; }

constexpr double opacity(PhotoShadowStyle s) { return styleRow(s).opacity; }
constexpr double blurRadius(PhotoShadowStyle s) { return styleRow(s).blurRadius; }
constexpr double offsetX(PhotoShadowStyle s) { return styleRow(s).offsetX; }
constexpr double offsetY(PhotoShadowStyle s) { return styleRow(s).offsetY; }

constexpr double peakIntensity(EntryGlowStyle s) { return styleRow(s).peakIntensity; }

constexpr double peakOpacity(LightLeakStyle s) { return styleRow(s).peakOpacity; }
constexpr double falloffPoints(LightLeakStyle s) { return styleRow(s).falloffPoints; }
constexpr bool usesTealAccent(LightLeakStyle s) { return styleRow(s).usesTealAccent; }

constexpr double amplitudePoints(WindEffectStyle s) { return styleRow(s).amplitudePoints; }
constexpr PeriodRange periodRange(WindEffectStyle s) { return styleRow(s).periodRange; }

constexpr WindUnit unit(WindDirection d) { return styleRow(d).unit; }

// ---- Coded form: one JSON string, the stored text ----

// Reads a style from one JSON value; `value` carries the key path used in messages. Another JSON
// type fails as TypeMismatch (null as ValueNotFound: a missing key's default is the document's
// choice, not this reader's). A text that is not exactly one of the three stored texts fails as
// DataCorrupted, letter case included.
//
// The border is lenient, for documents written by older versions: "none"/"off" read as none,
// "white"/"softMatte" as white, "black"/"subtleShadow" as black, and any other text as none
// without an error. Only its JSON type can fail.
template <LookStyle E>
E readLookStyle(const bridge::JsonView& value);
template <>
PhotoBorderStyle readLookStyle<PhotoBorderStyle>(const bridge::JsonView& value);

// The stored text as a JSON string (the older border texts are never written).
template <LookStyle E>
nlohmann::json writeLookStyle(E style) {
    return std::string(rawValue(style));
}

}  // namespace corvinelle::looks
