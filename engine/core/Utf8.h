#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline {

// Where a byte string stops being UTF-8. `error_len` is the length of the maximal invalid
// subpart that starts at `valid_up_to`; none when the text ends inside a sequence that was
// valid so far.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_len;

    // "invalid utf-8 sequence of {n} bytes from index {i}" or
    // "incomplete utf-8 byte sequence from index {i}".
    std::string message() const;
    bool operator==(const Utf8Error&) const = default;
};

// The first fault of `bytes`, or none when it is valid UTF-8 (overlong forms, surrogates and
// code points above U+10FFFF are faults).
std::optional<Utf8Error> checkUtf8(std::string_view bytes) noexcept;

// Throws Error::message with the text of checkUtf8's fault, if any.
void requireUtf8(std::string_view bytes);

// `bytes` with one U+FFFD in place of each maximal invalid subpart (and of an incomplete tail).
std::string utf8Lossy(std::string_view bytes);

}  // namespace tessaline
