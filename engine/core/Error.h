#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaline {

// The engine's one failure type. what() is the display text that the C interface stores
// as the failure text, so it is composed once, at construction.
class Error : public std::exception {
public:
    enum class Kind {
        Io,               // "IO error: " + the file-system error's text
        ImageDecode,      // "Image error: " + the decoder's text
        Exif,             // "EXIF error: " + text
        Json,             // "JSON error: " + the writer's text
        InvalidArgument,  // "Invalid argument: " + text
        NotFound,         // "Not found: " + text
        Message,          // the text alone
    };

    Error(Kind kind, std::string detail);

    static Error io(std::string detail) { return {Kind::Io, std::move(detail)}; }
    static Error io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
    static Error imageDecode(std::string detail) { return {Kind::ImageDecode, std::move(detail)}; }
    static Error exif(std::string detail) { return {Kind::Exif, std::move(detail)}; }
    static Error json(std::string detail) { return {Kind::Json, std::move(detail)}; }
    static Error invalidArgument(std::string detail) { return {Kind::InvalidArgument, std::move(detail)}; }
    static Error notFound(std::string detail) { return {Kind::NotFound, std::move(detail)}; }
    static Error message(std::string text) { return {Kind::Message, std::move(text)}; }

    Kind kind() const noexcept { return kind_; }
    // The carried text without the kind's prefix.
    const std::string& detail() const noexcept { return detail_; }
    // The display text, prefix included.
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    // The prefix put before the carried text ("" for Message).
    static std::string_view prefix(Kind kind) noexcept;

private:
    Kind kind_;
    std::string detail_;
    std::string text_;
};

}  // namespace tessaline
