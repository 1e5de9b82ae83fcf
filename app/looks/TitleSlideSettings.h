#pragma once

// The look of the optional title slide: font, size, text colour, alignment, entrance animation
// and the decoration under the text. The title text, the title switch and its right-to-left flag
// are separate document keys, not part of this record.
//
// Threads: values and constant tables; any thread may call.

#include <QtCore/qnamespace.h>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/looks/Rgba.h"

namespace corvinelle::looks {

enum class TitleSlideAlignment { left, center, right };
enum class TitleSlideDecorationStyle { line, flourish };

// Declaration order, the order the pickers offer.
inline constexpr std::array<TitleSlideAlignment, 3> allTitleSlideAlignments{
    TitleSlideAlignment::left, TitleSlideAlignment::center, TitleSlideAlignment::right};
inline constexpr std::array<TitleSlideDecorationStyle, 2> allTitleSlideDecorationStyles{
    TitleSlideDecorationStyle::line, TitleSlideDecorationStyle::flourish};

// The stored text (also the picker row's identity) and the label shown in the controls. The
// flourish is labelled "Floral" but stored as "flourish".
std::string_view rawValue(TitleSlideAlignment alignment);
std::string_view label(TitleSlideAlignment alignment);
std::string_view rawValue(TitleSlideDecorationStyle style);
std::string_view label(TitleSlideDecorationStyle style);

// Exact, case-sensitive match of a stored text; anything else gives no case.
std::optional<TitleSlideAlignment> titleSlideAlignmentFromRawValue(std::string_view text);
std::optional<TitleSlideDecorationStyle> titleSlideDecorationStyleFromRawValue(std::string_view text);

// Paragraph alignment for Qt's text layout. Left and right are absolute: without
// Qt::AlignAbsolute Qt swaps them for right-to-left text, and the user's choice names a side.
Qt::Alignment qtAlignment(TitleSlideAlignment alignment);

struct TitleSlideSettings {
    std::string fontFamily = "System";  // UTF-8; "System" is the platform's UI font
    double fontSizePoints = 0.0;        // 0 picks the size automatically
    // Nominally 0...1; kept as stored, limited only by textColor().
    double textColorR = 1.0;
    double textColorG = 1.0;
    double textColorB = 1.0;
    double textColorA = 0.96;
    TitleSlideAlignment alignment = TitleSlideAlignment::center;
    bool animationEnabled = true;  // text and decoration fade and drift in
    bool decorationEnabled = true;
    TitleSlideDecorationStyle decorationStyle = TitleSlideDecorationStyle::flourish;

    // Reads the document's object. Missing keys and nulls take the defaults; other keys are
    // ignored. Throws bridge::JsonError naming the key path under `keyPath` for a value of
    // another JSON type (TypeMismatch) or an alignment or decoration text that is not exactly a
    // stored text (DataCorrupted). Numbers are kept as read, out of range or not.
    static TitleSlideSettings fromJson(const nlohmann::json& json, std::string keyPath);
    // All ten keys, always.
    nlohmann::json toJson() const;

    // The four colour fields limited to 0...1 (a NaN component counts as 0).
    Rgba textColor() const;

    // Key of the rendered title images: family|size|r,g,b,a|alignment|decoration on|style, with
    // the numbers as stored (not limited) and always a full stop as decimal separator. The
    // family goes in unescaped. Animation is not part of it: the images do not depend on it.
    std::string cacheKey() const;

    // All ten fields; the family texts compare in Unicode normal form C, so a name typed with
    // a combining accent equals the precomposed one. Numbers compare as numbers (0 == -0, NaN
    // equals nothing).
    friend bool operator==(const TitleSlideSettings& a, const TitleSlideSettings& b);
};

}  // namespace corvinelle::looks
