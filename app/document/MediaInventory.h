#pragma once

#include <filesystem>

namespace corvinelle::document {

// The one normal form of a media path, under which the document, the intake and the model
// compare, key and store media: symbolic links resolved as far as the path exists, "." and ".."
// removed, no trailing "/". A path that cannot be resolved (a loop, a folder we may not enter)
// is normalised lexically instead. Touches the file system; never throws.
std::filesystem::path normalizedMediaPath(const std::filesystem::path& path);

}  // namespace corvinelle::document
