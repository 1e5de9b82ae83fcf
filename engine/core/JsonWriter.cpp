/*
 * Builds JSON text by appending to one malloc buffer that doubles when full, then moves that
 * buffer, uncopied, into an owning text object. Each value or key first asks for a pending comma,
 * appends its bytes, then records whether a comma is due next. That single flag carries across
 * nesting levels, so nothing checks that begins and ends match or that a key precedes a member's
 * value: the caller must keep that order.
 */
#include "engine/core/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tessaline {

JsonText::JsonText(JsonText&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

JsonText& JsonText::operator=(JsonText&& other) noexcept {
    // Without this test, moving a text onto itself would free the buffer it is about to keep.
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

JsonText::~JsonText() { std::free(data_); }

char* JsonText::release() noexcept {
    char* d = data_;
    data_ = nullptr;
    size_ = 0;
    return d;
}

JsonWriter::JsonWriter(std::size_t reserveBytes) { grow(reserveBytes ? reserveBytes : 1); }

JsonWriter::~JsonWriter() { std::free(buf_); }

// Doubles until the free space holds extra: with size 60 and capacity 64, asking for 10 gives 128.
void JsonWriter::grow(std::size_t extra) {
    std::size_t cap = capacity_ ? capacity_ : 64;
    while (cap - size_ < extra) {
        if (cap > SIZE_MAX / 2) throw std::bad_alloc();
        cap *= 2;
    }
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated; buf_ still owns it and the destructor frees it.
    void* p = std::realloc(buf_, cap);
    if (!p) throw std::bad_alloc();
    buf_ = static_cast<char*>(p);
    capacity_ = cap;
}

void JsonWriter::put(std::string_view s) {
    reserve(s.size());
    std::memcpy(buf_ + size_, s.data(), s.size());
    size_ += s.size();
}

void JsonWriter::beginObject() {
    separate();
    put('{');
    needComma_ = false;
}

void JsonWriter::endObject() {
    put('}');
    // The closed object is itself a completed value one level up, so [{},1] gets its comma without
    // a stack.
    needComma_ = true;
}

void JsonWriter::beginArray() {
    separate();
    put('[');
    needComma_ = false;
}

void JsonWriter::endArray() {
    put(']');
    needComma_ = true;
}

void JsonWriter::key(std::string_view name) {
    separate();
    escaped(name);
    put(':');
    // The value's own separate() must not put a comma after the colon.
    needComma_ = false;
}

void JsonWriter::string(std::string_view utf8) {
    separate();
    escaped(utf8);
    needComma_ = true;
}

// Copies unescaped stretches whole, from runStart up to the next byte that needs an escape. The
// first reserve fits text without escapes; later puts grow the buffer if escapes lengthen it.
void JsonWriter::escaped(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    reserve(s.size() + 2);
    buf_[size_++] = '"';
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;  // written as it is, '/' and non-ASCII too
        put(s.substr(runStart, i - runStart));
        runStart = i + 1;
        switch (c) {
        case '"': put("\\\""); break;
        case '\\': put("\\\\"); break;
        case '\b': put("\\b"); break;
        case '\t': put("\\t"); break;
        case '\n': put("\\n"); break;
        case '\f': put("\\f"); break;
        case '\r': put("\\r"); break;
        default: {
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            put(std::string_view(u, 6));
        }
        }
    }
    put(s.substr(runStart));
    put('"');
}

namespace {

// The longest shortest-form double ("-2.2250738585072014e-308") is 24 bytes, plus ".0".
constexpr std::size_t kFloatRoom = 32;

// F picks the to_chars overload, so 0.1f is written as 0.1, not with a double's extra digits. 5
// becomes 5.0, while 1e+20 already has an exponent and stays as it is.
template <class F>
char* writeFloat(char* p, F value) {
    char* end = std::to_chars(p, p + kFloatRoom - 2, value).ptr;
    for (const char* q = p; q != end; ++q)
        if (*q == '.' || *q == 'e') return end;
    end[0] = '.';
    end[1] = '0';
    return end + 2;
}

}  // namespace

void JsonWriter::f64(double value) {
    separate();
    needComma_ = true;
    if (!std::isfinite(value)) return put("null");
    reserve(kFloatRoom);
    size_ = writeFloat(buf_ + size_, value) - buf_;
}

void JsonWriter::f32(float value) {
    separate();
    needComma_ = true;
    if (!std::isfinite(value)) return put("null");
    reserve(kFloatRoom);
    size_ = writeFloat(buf_ + size_, value) - buf_;
}

void JsonWriter::u64(std::uint64_t value) {
    separate();
    needComma_ = true;
    // Both 64-bit extremes take 20 characters, the signed one including its minus, so 24 is
    // enough.
    reserve(24);
    size_ = std::to_chars(buf_ + size_, buf_ + size_ + 24, value).ptr - buf_;
}

void JsonWriter::i64(std::int64_t value) {
    separate();
    needComma_ = true;
    reserve(24);
    size_ = std::to_chars(buf_ + size_, buf_ + size_ + 24, value).ptr - buf_;
}

void JsonWriter::boolean(bool value) {
    separate();
    needComma_ = true;
    put(value ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::null() {
    separate();
    needComma_ = true;
    put("null");
}

void JsonWriter::uuid(const Uuid& value) {
    // The hyphenated hex text never needs escaping.
    string(value.toString());
}

JsonText JsonWriter::finish() {
    // The NUL goes in first, as it may move the buffer; the size passed on leaves it out.
    put('\0');
    JsonText text(buf_, size_ - 1);
    buf_ = nullptr;
    size_ = capacity_ = 0;
    needComma_ = false;
    return text;
}

}  // namespace tessaline
