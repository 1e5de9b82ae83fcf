#pragma once

#include <filesystem>

#include "app/document/ProjectDocument.h"

namespace corvinelle::document {

// The one normal form of a media path, under which the document, the intake and the model
// compare, key and store media: symbolic links resolved as far as the path exists, "." and ".."
// removed, no trailing "/". A path that cannot be resolved (a loop, a folder we may not enter)
// is normalised lexically instead. Touches the file system; never throws.
std::filesystem::path normalizedMediaPath(const std::filesystem::path& path);

// Whether `a` and `b` hold the same media, so that restoring one over the other (undo, redo) can
// keep the running engine session. Folders, single files and excluded paths compare as sets of
// normal forms (order and repeats do not count); the playlist's paths compare as a list (they
// do). Nothing else counts: order, trims, focus points, looks, the selection. Normal forms
// compare as bytes. Symmetric; resolves every path against the file system.
bool sameMediaInventory(const ProjectDocument& a, const ProjectDocument& b);

}  // namespace corvinelle::document
