/*
 * Turns the title slide's look into and out of JSON, into a drawable colour and into a text key
 * for image caches. One table per enumeration pairs each value with its stored text and its label;
 * the same rows serve the public lookups, the JSON reader and writer, and the cache key, so the
 * texts cannot drift apart. Reading goes through JsonView, which carries the key path for errors,
 * and numbers stay as stored until textColor() limits them. Equality and the cache key are
 * separate notions of sameness: the first compares exact numbers and normalised family names, the
 * second rounded numbers and raw bytes.
 */
#include "app/looks/TitleSlideSettings.h"

#include <QString>
#include <QStringDecoder>

#include <charconv>
#include <limits>
#include <system_error>

#include "app/bridge/JsonRead.h"

namespace corvinelle::looks {

using bridge::JsonError;
using bridge::JsonView;

namespace {

// Shares the member names value, rawValue and label with DecorationRow; the lookup templates below
// rely on them.
struct AlignmentRow {
    TitleSlideAlignment value;
    std::string_view rawValue, label;
};
// An enumerator without a row here would get an empty stored text, which toJson() would write and
// fromJson() would then reject. The row order shows only in readEnum's message.
constexpr std::array<AlignmentRow, 3> kAlignmentRows{{
    {TitleSlideAlignment::left, "left", "Left"},
    {TitleSlideAlignment::center, "center", "Center"},
    {TitleSlideAlignment::right, "right", "Right"},
}};

struct DecorationRow {
    TitleSlideDecorationStyle value;
    std::string_view rawValue, label;
};
constexpr std::array<DecorationRow, 2> kDecorationRows{{
    {TitleSlideDecorationStyle::line, "line", "Line"},
    {TitleSlideDecorationStyle::flourish, "flourish", "Floral"},
}};

// Gives null for a value outside the table, such as an integer cast to the enumeration; callers
// check before dereferencing.
template <class Rows, class E>
const auto* rowOf(const Rows& rows, E value) {
    for (const auto& row : rows) {
        if (row.value == value) return &row;
    }
    // The cast gives this return the same pointer type as the one in the loop; a bare nullptr
    // would break the deduction of the return type.
    return static_cast<decltype(&rows[0])>(nullptr);
}

// E comes first because it appears only in the return type and so has to be named by the caller,
// while Rows is deduced.
template <class E, class Rows>
std::optional<E> fromText(const Rows& rows, std::string_view text) {
    for (const auto& row : rows) {
        if (row.rawValue == text) return row.value;
    }
    return std::nullopt;
}

// An enumeration stored as one of its texts; `typeName` and the stored texts go into the message.
template <class E, class Rows>
E readEnum(const JsonView& value, const Rows& rows, std::string_view typeName) {
    const std::string text = value.asString();
    if (auto e = fromText<E>(rows, text)) return *e;
    std::string expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // No separator before the first text, " or " before the last, a comma otherwise: three
        // rows read "left", "center" or "right", two rows read "line" or "flourish".
        expected += i == 0 ? "" : i + 1 == rows.size() ? " or " : ", ";
        expected += '"';
        expected += rows[i].rawValue;
        expected += '"';
    }
    // The text may not be UTF-8 (it came from a file): dumped with replacement, never throwing.
    const std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // No return follows, so this call has to leave the function by throwing.
    value.fail(JsonError::Kind::DataCorrupted,
               "unknown " + std::string(typeName) + " " + quoted + ", expected " + expected);
}

// Fixed notation for any double: the widest is -1.8e308, 309 digits plus sign, point and the
// fraction digits.
constexpr int kMaxFractionDigits = 3;
// 308 + 1 digits, 2 for sign and point, 3 fraction digits and 1 spare make 315 characters.
constexpr std::size_t kFixedBufferChars =
    std::numeric_limits<double>::max_exponent10 + 1 + 2 + kMaxFractionDigits + 1;

// std::to_chars, never printf: Qt applies the environment's locale to the C library, and a
// comma as decimal separator would change every key.
void appendFixed(std::string& out, double value, int fractionDigits) {
    // The buffer is sized for at most kMaxFractionDigits, so raise that constant before asking for
    // more digits. If the number did not fit, nothing would be appended and its place in the key
    // would stay empty.
    char buf[kFixedBufferChars];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, fractionDigits);
    if (ec == std::errc{}) out.append(buf, end);
}

// Limits a channel to 0...1: 1.5 and infinity give 1, -0.2 gives 0.
double unit(double v) {
    if (!(v > 0.0)) return 0.0;  // NaN too: a colour with a NaN channel cannot be drawn
    return v < 1.0 ? v : 1.0;
}

bool sameFamily(const std::string& a, const std::string& b) {
    // Also the only way two invalid UTF-8 names can be equal, since the decoding below refuses
    // them.
    if (a == b) return true;
    QStringDecoder decodeA(QStringDecoder::Utf8);
    QStringDecoder decodeB(QStringDecoder::Utf8);
    const QString qa = decodeA(QByteArrayView(a.data(), static_cast<qsizetype>(a.size())));
    const QString qb = decodeB(QByteArrayView(b.data(), static_cast<qsizetype>(b.size())));
    // Two different invalid byte strings would both decode to U+FFFD; only bytes decide then.
    if (decodeA.hasError() || decodeB.hasError()) return false;
    // An "e" followed by U+0301 and the single U+00E9 both become U+00E9 here, though their bytes
    // differ.
    return qa.normalized(QString::NormalizationForm_C) == qb.normalized(QString::NormalizationForm_C);
}

}  // namespace

// The view points into a string literal, so it stays valid for the whole run; a value without a
// row gives an empty view.
std::string_view rawValue(TitleSlideAlignment alignment) {
    const auto* row = rowOf(kAlignmentRows, alignment);
    return row ? row->rawValue : std::string_view{};
}

std::string_view label(TitleSlideAlignment alignment) {
    const auto* row = rowOf(kAlignmentRows, alignment);
    return row ? row->label : std::string_view{};
}

std::string_view rawValue(TitleSlideDecorationStyle style) {
    const auto* row = rowOf(kDecorationRows, style);
    return row ? row->rawValue : std::string_view{};
}

std::string_view label(TitleSlideDecorationStyle style) {
    const auto* row = rowOf(kDecorationRows, style);
    return row ? row->label : std::string_view{};
}

std::optional<TitleSlideAlignment> titleSlideAlignmentFromRawValue(std::string_view text) {
    return fromText<TitleSlideAlignment>(kAlignmentRows, text);
}

std::optional<TitleSlideDecorationStyle> titleSlideDecorationStyleFromRawValue(std::string_view text) {
    return fromText<TitleSlideDecorationStyle>(kDecorationRows, text);
}

// The switch has no default, so a compiler can warn when a new enumerator is left out. Centre
// names no side and needs no AlignAbsolute.
Qt::Alignment qtAlignment(TitleSlideAlignment alignment) {
    switch (alignment) {
    case TitleSlideAlignment::left: return Qt::AlignLeft | Qt::AlignAbsolute;
    case TitleSlideAlignment::center: return Qt::AlignHCenter;
    case TitleSlideAlignment::right: return Qt::AlignRight | Qt::AlignAbsolute;
    }
    return Qt::AlignHCenter;
}

TitleSlideSettings TitleSlideSettings::fromJson(const nlohmann::json& json, std::string keyPath) {
    const JsonView object = JsonView(json, std::move(keyPath)).asObject();
    // Starts from the field defaults, and each step below overwrites its field only when a value
    // was read. A throw on the way discards the record, so the caller never gets a half-read one.
    TitleSlideSettings s;
    // In field order, so the first bad key is the one named.
    if (auto v = object.optionalString("fontFamily")) s.fontFamily = std::move(*v);
    if (auto v = object.optionalNumber("fontSizePoints")) s.fontSizePoints = *v;
    if (auto v = object.optionalNumber("textColorR")) s.textColorR = *v;
    if (auto v = object.optionalNumber("textColorG")) s.textColorG = *v;
    if (auto v = object.optionalNumber("textColorB")) s.textColorB = *v;
    if (auto v = object.optionalNumber("textColorA")) s.textColorA = *v;
    // Fetched as a view, not as a string, so that readEnum can raise its error through it.
    if (auto v = object.optionalMember("alignment")) {
        s.alignment = readEnum<TitleSlideAlignment>(*v, kAlignmentRows, "TitleSlideAlignment");
    }
    if (auto v = object.optionalBool("animationEnabled")) s.animationEnabled = *v;
    if (auto v = object.optionalBool("decorationEnabled")) s.decorationEnabled = *v;
    if (auto v = object.optionalMember("decorationStyle")) {
        s.decorationStyle = readEnum<TitleSlideDecorationStyle>(*v, kDecorationRows, "TitleSlideDecorationStyle");
    }
    return s;
}

// NaN and infinity have no JSON form: nlohmann dumps them as null, which fromJson() reads back as
// the default.
nlohmann::json TitleSlideSettings::toJson() const {
    return nlohmann::json{
        {"fontFamily", fontFamily},
        {"fontSizePoints", fontSizePoints},
        {"textColorR", textColorR},
        {"textColorG", textColorG},
        {"textColorB", textColorB},
        {"textColorA", textColorA},
        {"alignment", std::string(rawValue(alignment))},
        {"animationEnabled", animationEnabled},
        {"decorationEnabled", decorationEnabled},
        {"decorationStyle", std::string(rawValue(decorationStyle))},
    };
}

Rgba TitleSlideSettings::textColor() const {
    return {unit(textColorR), unit(textColorG), unit(textColorB), unit(textColorA)};
}

// The default settings give System|0.00|1.000,1.000,1.000,0.960|center|1|flourish. Rounding merges
// close values: alphas of 0.9601 and 0.9604 both become 0.960. Changing the order, the separators
// or the digits changes every key.
std::string TitleSlideSettings::cacheKey() const {
    std::string key;
    key.reserve(fontFamily.size() + 64);
    key += fontFamily;
    key += '|';
    appendFixed(key, fontSizePoints, 2);
    key += '|';
    appendFixed(key, textColorR, 3);
    key += ',';
    appendFixed(key, textColorG, 3);
    key += ',';
    appendFixed(key, textColorB, 3);
    key += ',';
    appendFixed(key, textColorA, 3);
    key += '|';
    key += rawValue(alignment);
    key += '|';
    key += decorationEnabled ? '1' : '0';
    key += '|';
    key += rawValue(decorationStyle);
    return key;
}

// Finer than cacheKey() in its numbers and in counting animationEnabled, so two records that
// differ only in that switch are unequal yet share one key.
bool operator==(const TitleSlideSettings& a, const TitleSlideSettings& b) {
    return sameFamily(a.fontFamily, b.fontFamily) && a.fontSizePoints == b.fontSizePoints &&
           a.textColorR == b.textColorR && a.textColorG == b.textColorG && a.textColorB == b.textColorB &&
           a.textColorA == b.textColorA && a.alignment == b.alignment &&
           a.animationEnabled == b.animationEnabled && a.decorationEnabled == b.decorationEnabled &&
           a.decorationStyle == b.decorationStyle;
}

}  // namespace corvinelle::looks
