#include "app/document/MediaInventory.h"

#include <system_error>

namespace corvinelle::document {

std::filesystem::path normalizedMediaPath(const std::filesystem::path& path) {
    std::error_code ec;
    auto result = std::filesystem::weakly_canonical(path, ec);
    if (ec) result = path.lexically_normal();
    // "/a/b/" and "/a/b" name the same folder; keep the root itself.
    auto text = result.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace corvinelle::document
