#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Error.h"

namespace tessaline {

// A reading failure: the reason followed by " at line {line} column {column}", with no prefix,
// as the C interface reports it. The line counts from 1; the column is the number of bytes read
// on that line up to and including the byte that revealed the fault (at the end of the text,
// every byte of the last line).
class JsonReadError : public Error {
public:
    JsonReadError(std::string reason, std::size_t line, std::size_t column);
    const std::string& reason() const noexcept { return reason_; }
    std::size_t line() const noexcept { return line_; }
    std::size_t column() const noexcept { return column_; }

private:
    std::string reason_;
    std::size_t line_, column_;
};

// A strict pull reader over one JSON text. Typed reads check the type before reading, so a
// value of the wrong type fails with "invalid type: {found}, expected {expected}" pointing at
// its first byte; a malformed scalar reports its own fault first. Arrays and objects nest at
// most kMaxDepth deep, so hostile input cannot exhaust the stack.
class JsonReader {
public:
    static constexpr std::size_t kMaxDepth = 128;

    enum class Token { Object, Array, String, Number, Boolean, Null };

    explicit JsonReader(std::string_view text) : text_(text) {}

    // Skips white space and names the next value from its first byte.
    Token peekValue();

    // Arrays: beginArray() after peekValue() gave Array; then `while (nextElement()) read…;`.
    void beginArray();
    bool nextElement();
    // Objects: beginObject(); then `while (nextKey(key)) read…;` — nextKey reads the key and
    // its colon. After the loop, closeIndex() is the offset of the closing brace.
    void beginObject();
    bool nextKey(std::string& key);
    std::size_t keyEndIndex() const noexcept { return keyEnd_; }
    std::size_t closeIndex() const noexcept { return close_; }

    // `expected` names what was wanted in a type error.
    std::string readString(std::string_view expected = "a string");
    double readF64(std::string_view expected = "f64");
    // Read as f64 and narrowed; a value beyond float's range fails with "number out of range".
    float readF32(std::string_view expected = "f32");
    // null means none.
    std::optional<float> readOptionalF32(std::string_view expected = "f32");
    void skipValue();

    // Only white space may follow the value; else "trailing characters".
    void finish();

    // Offset of the first byte of the next value (after peekValue()).
    std::size_t valueStart() const noexcept { return pos_; }

    [[noreturn]] void failAt(std::size_t index, std::string reason) const;
    [[noreturn]] void failAtEnd(std::string reason) const;
    // "invalid type: {found}, expected {expected}" at the next value's first byte.
    [[noreturn]] void failType(std::string_view expected);

private:
    bool atEnd() const noexcept { return pos_ >= text_.size(); }
    char peekByte() const noexcept { return text_[pos_]; }
    void skipSpace() noexcept;
    void enter();
    void readStringBody(std::string& out);
    void readHexEscape(std::string& out);
    unsigned readHex4();
    double readNumber();
    void readIdent(std::string_view rest);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::array<bool, kMaxDepth + 1> first_{};  // per level: no element or member read yet
    std::size_t keyEnd_ = 0;
    std::size_t close_ = 0;
};

}  // namespace tessaline
