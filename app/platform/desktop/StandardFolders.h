#pragma once

// The user's XDG base folders, as the rest of the application should find them.
//
// Threads: no state of its own; any thread may call.

#include <filesystem>

namespace corvinelle::platform::desktop::StandardFolders {

// $XDG_DATA_HOME, or ~/.local/share. Not created here.
std::filesystem::path dataHome();

// $XDG_CACHE_HOME, or ~/.cache. Not created here.
std::filesystem::path cacheHome();

}  // namespace corvinelle::platform::desktop::StandardFolders
