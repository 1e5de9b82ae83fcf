#pragma once

#include <string_view>

namespace corvinelle::bridge {

// True for the names the import gives copies of dropped items that brought no usable name:
// "drop-" (lower case) and a hyphenated UUID (8-4-4-4-12 hexadecimal digits of either case),
// optionally followed by one extension. Only the last extension is removed before the test, so
// "drop-<uuid>.tar.gz" is not such a name. No state; any thread may call.
bool isGeneratedDropFileName(std::string_view fileName);

}  // namespace corvinelle::bridge
