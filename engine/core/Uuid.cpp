/*
 * Makes random 16-byte ids and converts them to and from hyphenated hexadecimal text. Generation
 * and formatting go through libuuid, while parsing is done here character by character so that a
 * rejected text can be explained: the length is tested first, then the positions in turn for a
 * hyphen or a digit, and the first fault ends the parse.
 */
#include "engine/core/Uuid.h"

#include <uuid/uuid.h>

#include <cstdio>

namespace tessaline {

namespace {

constexpr std::size_t kTextLength = 36;
constexpr std::size_t kHyphenAt[] = {8, 13, 18, 23};

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenIndex(std::size_t i) noexcept {
    for (auto at : kHyphenAt)
        if (i == at) return true;
    return false;
}

// A byte shown in a reason text: printable ASCII as itself, anything else as its code.
std::string describeByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) return std::string("`") + c + "`";
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02x", b);
    return buf;
}

}  // namespace

Uuid Uuid::random() {
    Uuid u;
    uuid_generate_random(u.bytes.data());
    return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text, std::string* reason) {
    auto fail = [&](std::string why) -> std::optional<Uuid> {
        if (reason) *reason = std::move(why);
        return std::nullopt;
    };
    if (text.size() != kTextLength)
        return fail("invalid length: expected 36 characters in the form "
                    "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, found " + std::to_string(text.size()));
    Uuid u;
    // Counts hexadecimal digits only, so hyphens do not shift the byte position: 36 characters
    // less 4 hyphens leave 32 digits, and nibble / 2 runs from 0 to 15.
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isHyphenIndex(i)) {
            if (c != '-')
                return fail("invalid character at index " + std::to_string(i) +
                            ": expected `-`, found " + describeByte(c));
            continue;
        }
        const int v = hexValue(c);
        if (v < 0)
            return fail("invalid character at index " + std::to_string(i) +
                        ": expected a hexadecimal digit, found " + describeByte(c));
        auto& byte = u.bytes[nibble / 2];
        // The first digit of a pair sets the high half and the second is OR-ed in: for "a7" the
        // byte becomes 0xa0, then 0xa7.
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? v << 4 : byte | v);
        ++nibble;
    }
    return u;
}

std::string Uuid::toString() const {
    // 36 characters plus the NUL that uuid_unparse_lower writes; the NUL is left out of the
    // returned string.
    char buf[37];
    uuid_unparse_lower(bytes.data(), buf);
    return std::string(buf, kTextLength);
}

bool Uuid::isNil() const noexcept {
    for (auto b : bytes)
        if (b != 0) return false;
    return true;
}

}  // namespace tessaline
