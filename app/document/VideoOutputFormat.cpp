#include "app/document/VideoOutputFormat.h"

#include <algorithm>

namespace corvinelle::document {

namespace {

struct FormatRow {
    VideoOutputFormat::Value value;
    std::string_view rawValue, label, detail;
    PixelSize pixels;
};

// One row per case, in case order. U+00B7 MIDDLE DOT (here and in menuLabel) and U+00D7
// MULTIPLICATION SIGN (in resolutionLabel) are spelled as their UTF-8 bytes, whatever the
// compiler's execution character set.
constexpr std::array<FormatRow, VideoOutputFormat::caseCount> kRows{{
    {VideoOutputFormat::landscape16x9, "landscape16x9", "16:9", "YouTube \xC2\xB7 TV", {1920, 1080}},
    {VideoOutputFormat::portrait9x16, "portrait9x16", "9:16", "Reels \xC2\xB7 Stories", {1080, 1920}},
    {VideoOutputFormat::square1x1, "square1x1", "1:1", "Instagram", {1080, 1080}},
    {VideoOutputFormat::portrait4x5, "portrait4x5", "4:5", "Feed", {1080, 1350}},
    {VideoOutputFormat::classic4x3, "classic4x3", "4:3", "Classic", {1440, 1080}},
    {VideoOutputFormat::ultrawide21x9, "ultrawide21x9", "21:9", "Cinema", {2560, 1080}},
    {VideoOutputFormat::photo3x2, "photo3x2", "3:2", "Photo", {1620, 1080}},
}};

constexpr bool rowsInCaseOrder() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<std::size_t>(kRows[i].value) != i) return false;
    }
    return true;
}
static_assert(rowsInCaseOrder());

const FormatRow& rowOf(VideoOutputFormat f) {
    const auto i = static_cast<std::size_t>(static_cast<VideoOutputFormat::Value>(f));
    // A value cast from outside the enumeration reads as the default shape rather than past the table.
    return kRows[i < kRows.size() ? i : 0];
}

}  // namespace

std::optional<VideoOutputFormat> VideoOutputFormat::fromRaw(std::string_view text) {
    for (const auto& row : kRows) {
        if (row.rawValue == text) return VideoOutputFormat(row.value);
    }
    return std::nullopt;
}

std::string_view VideoOutputFormat::rawValue() const { return rowOf(*this).rawValue; }
std::string_view VideoOutputFormat::label() const { return rowOf(*this).label; }
std::string_view VideoOutputFormat::detail() const { return rowOf(*this).detail; }
PixelSize VideoOutputFormat::pixelSize() const { return rowOf(*this).pixels; }

double VideoOutputFormat::aspectRatio() const {
    const PixelSize p = pixelSize();
    return static_cast<double>(p.width) / std::max(static_cast<double>(p.height), 1.0);
}

std::string VideoOutputFormat::menuLabel() const {
    std::string text(label());
    text += " \xC2\xB7 ";
    text += detail();
    return text;
}

std::string VideoOutputFormat::resolutionLabel() const {
    const PixelSize p = pixelSize();
    return std::to_string(p.width) + "\xC3\x97" + std::to_string(p.height);
}

QSizeF VideoOutputFormat::fittedSize(const QSizeF& area) const {
    const double w = area.width();
    const double h = area.height();
    // Written as !(x > 1) so that a NaN side also returns the area unchanged.
    if (!(w > 1.0) || !(h > 1.0)) return area;
    const double r = aspectRatio();
    if (r < w / h) return {h * r, h};  // the area is wider than the shape
    return {w, w / r};
}

VideoOutputFormat readVideoOutputFormat(const bridge::JsonView& value) {
    const std::string text = value.asString();
    if (auto format = VideoOutputFormat::fromRaw(text)) return *format;
    value.fail(bridge::JsonError::Kind::DataCorrupted,
               "\"" + text + "\" is not an output format (landscape16x9, portrait9x16, square1x1, "
                             "portrait4x5, classic4x3, ultrawide21x9 or photo3x2)");
}

nlohmann::json writeVideoOutputFormat(VideoOutputFormat format) { return std::string(format.rawValue()); }

}  // namespace corvinelle::document
