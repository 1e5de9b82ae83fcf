#include "app/looks/LookStyles.h"

#include <string>

namespace corvinelle::looks {

using bridge::JsonError;

namespace {
// The text as a JSON string literal; bytes that are not UTF-8 are shown as U+FFFD rather than
// making the error message itself throw.
std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

template <LookStyle E>
E readLookStyle(const bridge::JsonView& value) {
    const std::string text = value.asString();
    if (auto style = fromRawValue<E>(text)) return *style;
    std::string expected;
    const auto& rows = LookStyleTable<E>::rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        expected += i == 0 ? "" : i + 1 == rows.size() ? " or " : ", ";
        expected += '"';
        expected += rows[i].rawValue;
        expected += '"';
    }
    value.fail(JsonError::Kind::DataCorrupted, std::string("unknown ") + std::string(LookStyleTable<E>::typeName) +
                                                   " " + quoted(text) + ", expected " + expected);
}

template <>
PhotoBorderStyle readLookStyle<PhotoBorderStyle>(const bridge::JsonView& value) {
    // Older versions stored the border as "off", "softMatte" and "subtleShadow". A text from
    // neither generation reads as no border rather than making the whole document unreadable.
    const std::string text = value.asString();
    if (text == "white" || text == "softMatte") return PhotoBorderStyle::white;
    if (text == "black" || text == "subtleShadow") return PhotoBorderStyle::black;
    return PhotoBorderStyle::none;
}

template PhotoCurlStyle readLookStyle<PhotoCurlStyle>(const bridge::JsonView&);
template PhotoTornEdgeStyle readLookStyle<PhotoTornEdgeStyle>(const bridge::JsonView&);
template PhotoShadowStyle readLookStyle<PhotoShadowStyle>(const bridge::JsonView&);
template EntryGlowStyle readLookStyle<EntryGlowStyle>(const bridge::JsonView&);
template LightLeakStyle readLookStyle<LightLeakStyle>(const bridge::JsonView&);
template WindEffectStyle readLookStyle<WindEffectStyle>(const bridge::JsonView&);
template WindDirection readLookStyle<WindDirection>(const bridge::JsonView&);

}  // namespace corvinelle::looks
