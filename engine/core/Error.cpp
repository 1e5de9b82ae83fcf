/*
 * Builds an error's display text by joining the prefix of its kind to the carried detail, which is
 * also kept on its own.
 */
#include "engine/core/Error.h"

namespace tessaline {

Error::Error(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {
    // From here on only detail_ holds the text: the parameter has been moved from.
    const std::string_view p = prefix(kind_);
    text_.reserve(p.size() + detail_.size());
    text_.append(p).append(detail_);
}

std::string_view Error::prefix(Kind kind) noexcept {
    switch (kind) {
    case Kind::Io: return "IO error: ";
    case Kind::ImageDecode: return "Image error: ";
    case Kind::Exif: return "EXIF error: ";
    case Kind::Json: return "JSON error: ";
    case Kind::InvalidArgument: return "Invalid argument: ";
    case Kind::NotFound: return "Not found: ";
    case Kind::Message: return "";
    }
    return "";
}

}  // namespace tessaline
