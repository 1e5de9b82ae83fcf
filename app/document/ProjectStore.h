#pragma once

#include <string_view>

namespace corvinelle::document::ProjectStore {

// Project document extensions, lower case, without the dot. Files with either one are projects;
// the legacy one names documents written under the application's earlier name.
inline constexpr std::string_view fileExtension = "corvinelle";
inline constexpr std::string_view legacyFileExtension = "tessaline";

}  // namespace corvinelle::document::ProjectStore
