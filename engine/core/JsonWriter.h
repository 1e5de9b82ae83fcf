#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/Uuid.h"

namespace tessaline {

// An owned, NUL-terminated text allocated with malloc. The C interface hands it to its caller
// uncopied with release(); the caller gives it back to free().
class JsonText {
public:
    JsonText() = default;
    JsonText(char* data, std::size_t size) noexcept : data_(data), size_(size) {}
    JsonText(JsonText&& other) noexcept;
    JsonText& operator=(JsonText&& other) noexcept;
    JsonText(const JsonText&) = delete;
    JsonText& operator=(const JsonText&) = delete;
    ~JsonText();

    const char* c_str() const noexcept { return data_ ? data_ : ""; }
    std::string_view view() const noexcept { return {c_str(), size_}; }
    std::size_t size() const noexcept { return size_; }
    // Gives up ownership; the result must be released with free().
    char* release() noexcept;

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Compact JSON into a growing malloc buffer: no white space outside strings, members
// separated by commas. The caller writes keys and values in order; the writer only places
// the separators, so it needs no stack.
//
// Floats are written in the shortest form that reads back to the same value at their own
// width (f32 or f64), with ".0" added to a whole number; a non-finite value becomes null.
class JsonWriter {
public:
    explicit JsonWriter(std::size_t reserveBytes = 256);
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;
    ~JsonWriter();

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void string(std::string_view utf8);
    void f64(double value);
    void f32(float value);
    void u64(std::uint64_t value);
    void i64(std::int64_t value);
    void boolean(bool value);
    void null();
    void uuid(const Uuid& value);

    std::string_view view() const noexcept { return {buf_, size_}; }
    // Ends the text with a NUL and hands the buffer over; the writer is empty afterwards.
    JsonText finish();

private:
    void grow(std::size_t extra);
    void reserve(std::size_t extra) {
        if (capacity_ - size_ < extra) grow(extra);
    }
    void put(char c) {
        reserve(1);
        buf_[size_++] = c;
    }
    void put(std::string_view s);
    void separate() {
        if (needComma_) put(',');
    }
    void escaped(std::string_view utf8);

    char* buf_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool needComma_ = false;  // a value was just completed at the current level
};

}  // namespace tessaline
