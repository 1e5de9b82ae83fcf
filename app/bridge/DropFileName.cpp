/*
 * Recognises generated drop names: one extension is stripped, then the prefix and the UUID's shape
 * are checked.
 */
#include "app/bridge/DropFileName.h"

#include <cstddef>

namespace corvinelle::bridge {

namespace {

constexpr std::string_view kDropPrefix = "drop-";
constexpr std::size_t kUuidTextLength = 36;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isHyphenatedUuid(std::string_view text) {
    if (text.size() != kUuidTextLength) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Digit groups of 8, 4, 4 and 4 put the hyphens at offsets 8, 13, 18 and 23.
        const bool hyphenSlot = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenSlot ? text[i] != '-' : !isHexDigit(text[i])) return false;
    }
    return true;
}

}  // namespace

bool isGeneratedDropFileName(std::string_view fileName) {
    std::string_view base = fileName;
    // A name with no dot is tested whole.
    if (auto dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
    if (!base.starts_with(kDropPrefix)) return false;
    return isHyphenatedUuid(base.substr(kDropPrefix.size()));
}

}  // namespace corvinelle::bridge
