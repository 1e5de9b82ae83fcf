#pragma once

// Reads a fuzzer's bytes as a stream of small values. Past the end every read gives zero or
// an empty text, so a harness never has to check lengths and every prefix is a valid input.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace fuzzing {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const noexcept { return at_ >= size_; }
    std::size_t remaining() const noexcept { return size_ - at_; }

    std::uint8_t byte() noexcept { return at_ < size_ ? data_[at_++] : 0; }

    template <class T>
    T value() noexcept {
        T out{};
        const std::size_t n = remaining() < sizeof(T) ? remaining() : sizeof(T);
        if (n > 0) std::memcpy(&out, data_ + at_, n);
        at_ += n;
        return out;
    }

    // A text of up to 65535 bytes, its length in the two bytes before it.
    std::string text() {
        std::size_t n = value<std::uint16_t>();
        if (n > remaining()) n = remaining();
        std::string out(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return out;
    }

    // Everything not read yet.
    std::string_view rest() noexcept {
        const std::string_view out(reinterpret_cast<const char*>(data_ + at_), remaining());
        at_ = size_;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace fuzzing
