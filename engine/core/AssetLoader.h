#pragma once

// Turns one media file into one Asset: for a photo its decoded size, sharpness and perceptual
// hash; for both kinds the EXIF orientation and capture time and a new random id. A video's
// file is never decoded.
//
// Threads: safe to call from several threads at once for different or equal files.

#include <filesystem>

#include "engine/core/Records.h"

namespace tessaline {

class MemoryBudget;

namespace AssetLoader {

// Throws Error: InvalidArgument when the normalised path is not UTF-8 (it could name no file
// once replaced); ImageDecode when a photo cannot be opened, is not of its extension's format,
// needs more than 512 MiB decoded, or does not decode. Videos fail only for the path.
// With a budget, a photo's decoded bytes are reserved from it while it is decoded.
Asset load_asset(const std::filesystem::path& path, AssetKind kind, MemoryBudget* budget = nullptr);

}  // namespace AssetLoader

}  // namespace tessaline
