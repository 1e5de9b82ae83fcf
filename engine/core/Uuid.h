#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline {

// A 128-bit identifier. Assets and clips get random (version 4) ones; the text form that
// crosses the C interface is the 36-character lower-case hyphenated one.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};  // the nil UUID by default

    static Uuid random();

    // Accepts only the hyphenated form (8-4-4-4-12 hexadecimal digits), in either case.
    // On failure returns nothing and, when given, sets `reason` to why.
    static std::optional<Uuid> parse(std::string_view text, std::string* reason = nullptr);

    std::string toString() const;  // lower case, hyphenated
    bool isNil() const noexcept;

    auto operator<=>(const Uuid&) const = default;
    bool operator==(const Uuid&) const = default;
};

}  // namespace tessaline

template <>
struct std::hash<tessaline::Uuid> {
    std::size_t operator()(const tessaline::Uuid& u) const noexcept {
        // Random UUIDs are uniform already; fold the halves together.
        std::uint64_t a = 0, b = 0;
        for (int i = 0; i < 8; ++i) {
            a = (a << 8) | u.bytes[i];
            b = (b << 8) | u.bytes[8 + i];
        }
        return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};
