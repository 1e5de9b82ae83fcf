#pragma once

#include <filesystem>

namespace corvinelle::testsupport {

// Which of the user's folders a suite moves aside.
enum class UserFolders {
    All,        // HOME and every XDG variable, system-wide XDG defaults included
    CacheOnly,  // XDG_CACHE_HOME alone; the rest of the environment is left as it is
    CacheAndData,  // XDG_CACHE_HOME and XDG_DATA_HOME; XDG_DATA_DIRS (the MIME database) stays
    AllButTypes,   // as All, but the system's MIME database still shows through XDG_DATA_DIRS
};

// Runs the suite's tests with the chosen user folders pointed into a fresh folder made under
// `scratchRoot` (its name starts with `prefix`), and removes that folder at the end. Call it from
// main before any Qt object or thread exists: QSettings and the standard folders read the
// environment once per process. Returns RUN_ALL_TESTS()'s result, or 2 when no folder was made.
int runTestsInScratchHome(int argc, char** argv, const std::filesystem::path& scratchRoot,
                          const char* prefix, UserFolders folders);

// The folder runTestsInScratchHome made for this process (empty before it runs): the place for
// a test's own scratch folders, which tests running at once in other processes never share.
const std::filesystem::path& scratchHome();

}  // namespace corvinelle::testsupport
