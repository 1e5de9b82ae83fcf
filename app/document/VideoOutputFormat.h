#pragma once

// The frame shapes a movie can be exported in. The project stores one; the controls list all
// seven, the preview pane fits its frame to it and the export renders at its pixel size.
//
// Used like an enumeration with members: `VideoOutputFormat f = VideoOutputFormat::square1x1;`
// converts to its `Value` for a switch, and `f.label()`, `f.pixelSize()` read the case's row.
//
// Threads: constant tables only; any thread may call.

#include <QSizeF>

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge/JsonRead.h"

namespace corvinelle::document {

// Output pixels; the shorter side is 1080 in every shape.
struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    constexpr bool operator==(const PixelSize&) const = default;
};

class VideoOutputFormat {
public:
    // Declaration order is the order of allCases() and of the output menu.
    enum Value : std::uint8_t {
        landscape16x9,
        portrait9x16,
        square1x1,
        portrait4x5,
        classic4x3,
        ultrawide21x9,
        photo3x2,
    };
    static constexpr std::size_t caseCount = 7;

    constexpr VideoOutputFormat() = default;  // landscape16x9, a new project's shape
    constexpr VideoOutputFormat(Value value) : value_(value) {}  // NOLINT: cases convert implicitly
    constexpr operator Value() const { return value_; }          // NOLINT: for switch

    static constexpr std::array<VideoOutputFormat, caseCount> allCases() {
        return {landscape16x9, portrait9x16, square1x1, portrait4x5, classic4x3, ultrawide21x9, photo3x2};
    }

    // The case whose stored text is exactly `text` (case-sensitive, no trimming), else none.
    static std::optional<VideoOutputFormat> fromRaw(std::string_view text);

    // The stored text: the case name ("landscape16x9").
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view label() const;   // "16:9"
    std::string_view detail() const;  // "YouTube · TV", with U+00B7 between single spaces
    PixelSize pixelSize() const;
    // Width over max(height, 1).
    double aspectRatio() const;
    // label, " · ", detail: "16:9 · YouTube · TV".
    std::string menuLabel() const;
    // Width, U+00D7, height, no spaces: "1920×1080".
    std::string resolutionLabel() const;

    // The largest rectangle of this shape inside `area`, unrounded. An area whose width or height
    // is not greater than 1 (NaN included) comes back unchanged.
    QSizeF fittedSize(const QSizeF& area) const;

    constexpr bool operator==(const VideoOutputFormat&) const = default;
    constexpr bool operator==(Value other) const { return value_ == other; }

private:
    Value value_ = landscape16x9;
};

// Coded form: one JSON string, the stored text. Another JSON type fails as TypeMismatch (null as
// ValueNotFound); a text that names no case fails as DataCorrupted. `value` carries the key path.
VideoOutputFormat readVideoOutputFormat(const bridge::JsonView& value);
nlohmann::json writeVideoOutputFormat(VideoOutputFormat format);

}  // namespace corvinelle::document

template <>
struct std::hash<corvinelle::document::VideoOutputFormat> {
    std::size_t operator()(corvinelle::document::VideoOutputFormat f) const noexcept {
        using Value = corvinelle::document::VideoOutputFormat::Value;
        return std::hash<int>{}(static_cast<int>(static_cast<Value>(f)));
    }
};
